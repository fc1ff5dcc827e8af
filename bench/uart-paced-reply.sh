#!/usr/bin/env bash
# reply_ms of a paced link check (the simulator sends at 9600 baud 8N1) on the kernel's 8250
# driver in a QEMU guest, beside the same on a pseudo-terminal, three runs each; and the
# guest's boot time. Usage: bench/uart-paced-reply.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
harness="$here/../tests/support/uart_harness.py"
check="$build/programs/check/tarrowin-check"
sim="$build/programs/modem-sim/tarrowin-modem-sim"
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

reply_ms() { /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["reply_ms"])'; }

status=0
/usr/bin/python3 "$harness" prepare --image "$work/image" --check "$check" \
    --probe "$build/tests/uart/uart_probe" || status=$?
if [ "$status" -eq 77 ]; then
    exit 0
fi
[ "$status" -eq 0 ]
/usr/bin/python3 "$harness" boot --image "$work/image" --sim "$sim" --results "$work/results" paced
guest=$(for n in 1 2 3; do reply_ms < "$work/results/paced/link-$n/out"; done | tr '\n' ' ')

mkdir "$work/ports"
"$sim" --paced "$work/ports/com2" > "$work/sim.out" &
sim_pid=$!
until grep -q '^ready' "$work/sim.out" 2>/dev/null; do sleep 0.05; done
pty=$(for n in 1 2 3; do
    TARROWIN_DEVICE_DIR="$work/ports" "$check" --json --port COM2: link 2>/dev/null | reply_ms
done | tr '\n' ' ')

echo "paced link check reply_ms, 8250 in the guest: $guest"
echo "paced link check reply_ms, pseudo-terminal:   $pty"
