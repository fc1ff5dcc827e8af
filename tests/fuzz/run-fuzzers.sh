#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into BUILD_DIR and runs each for SECONDS, starting
# from the checked-in seeds. Any finding (a crash, a sanitizer report, a leak, a failed
# check, an input that runs longer than 10 s) fails the run; its input is kept in
# BUILD_DIR/fuzz-findings. Prints executions per second per target. A target written
# NAME:DIVISOR runs for SECONDS/DIVISOR: the telnet layer is small and fast, a share does.
set -euo pipefail

usage="usage: $0 BUILD_DIR SECONDS"
build=${1:?$usage}
seconds=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
plan=(tokenizer_fuzzer link_reply_fuzzer status_reply_fuzzer ports_file_fuzzer telnet_fuzzer:3)
targets=("${plan[@]%%:*}")

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARROWIN_FUZZ=ON -DTARROWIN_GUI=OFF -DTARROWIN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$build/fuzz-findings"
failed=0
for entry in "${plan[@]}"; do
    target=${entry%%:*}
    divisor=1
    [ "$target" = "$entry" ] || divisor=${entry#*:}
    corpus="$build/fuzz-corpus/$target"
    log="$build/fuzz-findings/$target.log"
    mkdir -p "$corpus"
    cp -n "$here/seeds/$target"/* "$corpus"/
    status=0
    share=$(((seconds + divisor - 1) / divisor))
    "$build/tests/fuzz/$target" -max_total_time="$share" -timeout=10 \
        -artifact_prefix="$build/fuzz-findings/$target-" "$corpus" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 \2/p' "$log" | tail -1)
    if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
        echo "$target: FINDING (exit $status), see $log" >&2
        tail -30 "$log" >&2
        failed=1
        continue
    fi
    read -r count elapsed <<<"$runs"
    echo "$target: $count runs in ${elapsed} s, $((count / (elapsed > 0 ? elapsed : 1))) exec/s"
done
exit "$failed"
