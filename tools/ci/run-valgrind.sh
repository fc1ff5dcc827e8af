#!/usr/bin/env bash
# The core integration tests under valgrind memcheck: any memory error, any leaked block
# (definite, indirect or possible) and any descriptor left open at exit fails the run.
# Usage: tools/ci/run-valgrind.sh BUILD_DIR [GTEST_FILTER]
# The tests run in parallel shards, one valgrind process each, to keep the step short.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [GTEST_FILTER]}" && pwd)
binary="$build/tests/integration/integration_tests"
[ -x "$binary" ] || { echo "no $binary: build first" >&2; exit 2; }
# Left out: the whole read time-outs (10 s and 25 s of waiting prove nothing more about
# memory), and the read timings whose far side is a thread of the test itself: valgrind runs
# one thread at a time, so their millisecond bounds measure its scheduler.
filter=${2:-"-*FullTimeOut*:*FullTimeout*:Timeouts/PlatformPortRead.*"}
shards=${VALGRIND_SHARDS:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The port locks in a folder of the run's own, as in the suite, not in the system's.
if [ -z "${TARROWIN_LOCK_DIR:-}" ]; then
    export TARROWIN_LOCK_DIR=$logs/locks
    mkdir "$TARROWIN_LOCK_DIR"
fi

# glibc's AVX2 wmemcmp loads 32 bytes at a time past the end of short strings (never across a
# page, so harmlessly), which valgrind 3.19 reports as invalid reads; the tunable makes glibc
# pick its SSE variant instead, so nothing needs suppressing.
run_shard() {
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$1 GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 \
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect,possible \
        --show-leak-kinds=definite,indirect,possible --track-fds=yes \
        --child-silent-after-fork=yes \
        --suppressions="$root/tools/ci/valgrind.supp" --num-callers=30 \
        --log-file="$logs/valgrind.$1.log" \
        "$binary" --gtest_filter="$filter" >"$logs/test.$1.log" 2>&1
}

# A descriptor open at exit that the process did not inherit is a leak; valgrind 3.19 only
# reports those, so the log is read for them.
leaked_fds() {
    awk '/Open (file descriptor|AF_UNIX socket|AF_INET socket)/ { fd = $0; getline next_line;
             if (next_line !~ /inherited from parent/) print fd }' "$1"
}

pids=()
for ((i = 0; i < shards; i++)); do
    run_shard "$i" &
    pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
    status=0
    wait "${pids[$i]}" || status=$?
    leaks=$(leaked_fds "$logs/valgrind.$i.log")
    if [ "$status" -ne 0 ] || [ -n "$leaks" ]; then
        failed=1
        echo "=== shard $i: exit status $status" >&2
        cat "$logs/test.$i.log" >&2
        cat "$logs/valgrind.$i.log" >&2
        [ -z "$leaks" ] || printf 'descriptor left open: %s\n' "$leaks" >&2
    fi
done
ran=$(cat "$logs"/test.*.log | grep -c '^\[       OK \]' || true)
echo "valgrind: $ran tests in $shards shards"
[ "$failed" -eq 0 ] || { echo "valgrind: findings above" >&2; exit 1; }
echo "valgrind: no errors, no leaks"
