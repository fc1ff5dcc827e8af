#!/usr/bin/env bash
# Runs every benchmark built in BUILD_DIR/bench, the whole-exchange one beside its pyserial peer,
# one check and one listing per process beside pyserial and a plain C reader,
# the dialog's start-up beside gtkterm and its answers to the desktop during a test when the
# dialog program was built, the paced reply time on the kernel's serial driver in a QEMU guest
# beside a pseudo-terminal, network ports through ser2net beside the direct line and pyserial,
# and, as root, how soon a signalled tarrowin-check leaves its port
# usable. With a Windows build as well (run inside tools/wine/wine-session.sh, which provides
# WINEPREFIX), the whole-exchange benchmark runs the Windows build under Wine beside them too,
# the Windows dialog's start-up joins the Linux one's, and the sizes of the .exe files, the
# installer and the .zip are shown.
set -euo pipefail

if [ $# -ne 1 ] && [ $# -ne 2 ]; then
    echo "usage: bench/run-all.sh BUILD_DIR [WINDOWS_BUILD_DIR]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
windows_build=${2:+$(cd "$2" && pwd)}

status=0
found=0
for exe in "$build"/bench/*_bench; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    found=1
    name=$(basename "$exe")
    echo "== $name"
    args=()
    if [ "$name" = exchange_bench ]; then
        args=(--peer "$here/pyserial_exchange.py")
        if [ -n "$windows_build" ]; then
            args+=(--windows-peer "$windows_build/bench/windows_exchange.exe")
        fi
    fi
    "$exe" "${args[@]}" || status=1
done
if [ -x "$build/bench/paced_peer" ]; then
    echo "== oneshot-link"
    /usr/bin/python3 "$here/oneshot-link.py" "$build" || status=1
    echo "== list-ports"
    /usr/bin/python3 "$here/list-ports.py" "$build" || status=1
fi
if [ -x "$build/app/wx/tarrowin-test" ]; then
    echo "== gui-startup"
    "$here/gui-startup.sh" "$build" 20 ${windows_build:+"$windows_build"} || status=1
    echo "== gui-busy"
    "$here/gui-busy.py" "$build" || status=1
fi
if command -v ser2net >/dev/null 2>&1 || [ -x /usr/sbin/ser2net ]; then
    echo "== network-ports"
    /usr/bin/python3 "$here/network-ports.py" "$build" || status=1
fi
if [ -x "$build/programs/exporter/tarrowin-exporter" ] && command -v curl >/dev/null 2>&1; then
    echo "== exporter-scale"
    /usr/bin/python3 "$here/exporter-scale.py" "$build" || status=1
fi
echo "== uart-paced-reply"
"$here/uart-paced-reply.sh" "$build" || status=1
if [ "$(id -u)" -eq 0 ]; then
    echo "== signal-recovery"
    "$here/signal-recovery.py" "$build" || status=1
fi
if [ -n "$windows_build" ]; then
    echo "== Windows programs, installer and .zip, bytes"
    find "$windows_build" \( -name '*.exe' -o -name '*.zip' \) -not -path '*/wineprefix.*' \
        -not -path '*/CMakeFiles/*' -printf '%s\t%P\n' | sort -k2
fi
if [ "$found" -eq 0 ]; then
    echo "no benchmarks in $build/bench: build with -DTARROWIN_BENCH=ON first" >&2
    exit 1
fi
exit "$status"
