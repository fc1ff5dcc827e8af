#!/usr/bin/env bash
# `make demo`: the dialog on your display against simulated modems, linked in a temporary
# folder that TARROWIN_DEVICE_DIR points at:
#   COM2:  a healthy modem            COM3:  a silent one (no reply)
#   COM4:  a modem that ends its lines with CR LF (the link check then fails)
# The simulators stop when the dialog closes. Usage: run-demo.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: run-demo.sh BUILD_DIR}
program=$build/app/wx/tarrowin-test
simulator=$build/programs/modem-sim/tarrowin-modem-sim
for file in "$program" "$simulator"; do
    [ -x "$file" ] || { echo "run-demo: $file is missing; run 'make demo'" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-demo: no display. The demo shows a window: run it in a desktop session," >&2
    echo "or set DISPLAY (for example: ssh -X, or xvfb-run make demo to try it headless)." >&2
    exit 1
fi
if [ -z "${WAYLAND_DISPLAY:-}" ] && ! xdpyinfo >/dev/null 2>&1; then
    echo "run-demo: cannot open the display '$DISPLAY'." >&2
    exit 1
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/tarrowin-demo.XXXXXX")
devices=$folder/devices
# The simulated ports' locks stay with them: any user can run the demo, and the system's lock
# folder is left alone.
locks=$folder/locks
mkdir "$devices" "$locks"
pids=()
stop_simulators() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$folder"
}
trap stop_simulators EXIT
trap 'exit 130' INT TERM

# Starts a simulator and waits for its ready line, so that the link exists before the dialog.
start_simulator() {
    local link=$1 output=$folder/$1.out
    shift
    "$simulator" "$@" "$devices/$link" >"$output" &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q '^ready' "$output" && return
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    echo "run-demo: the simulator for $link did not start" >&2
    exit 1
}

# A modem in good health: strong signal, no error, no communication failure. The simulator's
# own default is a worked example that reports a failure, which the tests rely on.
start_simulator com2 --status '1095 0 5 6 7 0000 0 8 9 10 4520\r\n'
start_simulator com3 --silent
start_simulator com4 --crlf
echo "Simulated modems: COM2: healthy, COM3: silent, COM4: CR LF line ends."
TARROWIN_DEVICE_DIR=$devices TARROWIN_LOCK_DIR=$locks "$program"
