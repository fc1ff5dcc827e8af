#!/usr/bin/env bash
# Start-up time (start to dialog mapped, polled every millisecond) and idle memory (resident and
# proportional: PSS divides the shared libraries among their users) of tarrowin-test, beside
# gtkterm (a light GUI serial terminal in Debian) measured the same way. The dialog opens no
# port at start; gtkterm always opens the one its configuration names, so it gets /dev/null,
# which it opens as a file and configures as no line.
# One Xvfb and one D-Bus session serve all runs, as a desktop would: the first GTK client of a
# fresh X server pays a one-time GL probe and the first one on a bus starts the accessibility
# services, so each program gets a warm-up run that is not counted.
# With a Windows build, its native dialog (tarrowin-test.exe) takes its turns too, under Wine
# on the same Xvfb, in a Wine session of its own whose wineserver stays warm for all runs; its
# memory is the dialog's process alone (the wineserver and Wine's desktop process serve every
# Windows program).
# The last column counts the runs that the window manager's close request ended; the others
# the probe ended by force, with every process the run started.
# Usage: gui-startup.sh BUILD_DIR [RUNS [WINDOWS_BUILD_DIR]]   (default 20 runs each)
set -euo pipefail

usage="usage: gui-startup.sh BUILD_DIR [RUNS [WINDOWS_BUILD_DIR]]"
build=$(cd "${1:?$usage}" && pwd)
runs=${2:-20}
windows_build=${3:+$(cd "$3" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
program=$build/app/wx/tarrowin-test
simulator=$build/programs/modem-sim/tarrowin-modem-sim
probe=$build/bench/gui_startup_probe
settle_ms=1500

# The accessibility services chat on the bus's output, gtkterm about the modem lines that
# /dev/null lacks; keep the table readable.
if [ -z "${GUI_STARTUP_INNER:-}" ]; then
    GUI_STARTUP_INNER=1 dbus-run-session -- "$0" "$@" \
        2> >(grep -v -e '^dbus-daemon' -e 'fd limit' -e '^X connection' \
            -e '^Control signals read' >&2) |
        grep -v '^SpiRegistry'
    exit "${PIPESTATUS[0]}"
fi

for file in "$program" "$simulator"; do
    [ -x "$file" ] || { echo "gui-startup: $file is missing; build first" >&2; exit 1; }
done
command -v gtkterm >/dev/null || { echo "gui-startup: gtkterm is not installed" >&2; exit 1; }
mkdir -p "$(dirname "$probe")"
if [ ! -x "$probe" ] || [ "$here/gui_startup_probe.cpp" -nt "$probe" ]; then
    c++ -std=c++17 -O2 -Wall -Wextra -Werror "$here/gui_startup_probe.cpp" -lX11 -o "$probe"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
pids+=("$xvfb_pid")
read -r display <&3 || { echo "gui-startup: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
dbus-update-activation-environment "DISPLAY=$DISPLAY"

# A configuration file, so that gtkterm does not stop at its first-run message.
mkdir -p "$work/devices" "$work/config"
"$simulator" "$work/devices/com2" >"$work/simulator.out" &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^ready' "$work/simulator.out" && break
    sleep 0.05
done
sed "s|@PORT@|/dev/null|" "$here/gui_gtkterm.rc" >"$work/config/.gtktermrc"

programs=(tarrowin-test gtkterm)
[ -n "$windows_build" ] && programs+=(tarrowin-test.exe)

# One start of program $1 under the probe.
probe_run() {
    case $1 in
    tarrowin-test) "$probe" "$settle_ms" env TARROWIN_DEVICE_DIR="$work/devices" "$program" ;;
    gtkterm) "$probe" "$settle_ms" env XDG_CONFIG_HOME="$work/config" gtkterm ;;
    tarrowin-test.exe) "$probe" "$settle_ms" wine "$windows_build/app/win32/tarrowin-test.exe" ;;
    esac
}

# Warm-up runs first; then the programs take turns, so that load on the machine falls on all
# alike.
measure() {
    local name
    for name in "${programs[@]}"; do
        probe_run "$name" >/dev/null
    done
    for _ in $(seq "$runs"); do
        for name in "${programs[@]}"; do
            echo "$name $(probe_run "$name")"
        done
    done
}

results=$work/results
if [ -n "$windows_build" ]; then
    # The Wine session starts its desktop on this display; COM2 is the simulator.
    export work program probe settle_ms runs windows_build
    export -f probe_run measure
    export programs_list="${programs[*]}"
    # Wine closes its desktop process a moment after its last program has ended, and the next
    # program's start waits 3 to 10 s for a new one; a Windows desktop is always there. A
    # console program that waits on a pipe holds the desktop open for the whole session.
    "$here/../tools/wine/wine-session.sh" "$windows_build" bash -c '
        programs=($programs_list)
        ln -s "$work/devices/com2" "$WINEPREFIX/dosdevices/com2"
        mkfifo "$work/hold"
        wine cmd.exe /c pause <"$work/hold" >/dev/null 2>&1 &
        holder=$!
        exec 4>"$work/hold"
        measure
        exec 4>&-
        wait "$holder"' >"$results"
else
    measure >"$results"
fi

# median, min and max of one field for one program, divided by SCALE
summary() {
    grep "^$1 " "$results" | sed "s/.*$2=\([0-9.]*\).*/\1/" | sort -n |
        awk -v scale="$3" '{ v[NR] = $1 / scale } END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%8.1f %8.1f %8.1f", m, v[1], v[NR] }'
}

printf 'GUI start-up, %d runs each in turns after one warm-up, one Xvfb, polled every 1 ms\n' \
    "$runs"
printf '%-18s %26s   %26s   %26s   %s\n' '' 'start to mapped, ms' 'idle RSS, MB' 'idle PSS, MB' \
    'ended by'
printf '%-18s %8s %8s %8s   %8s %8s %8s   %8s %8s %8s   %s\n' program median min max median min \
    max median min max 'its close request'
for name in "${programs[@]}"; do
    printf '%-18s %s   %s   %s   %d of %d\n' "$name" "$(summary "$name" mapped_ms 1)" \
        "$(summary "$name" rss_kb 1024)" "$(summary "$name" pss_kb 1024)" \
        "$(grep -c "^$name .*ended_by=close" "$results")" "$(grep -c "^$name " "$results")"
done
