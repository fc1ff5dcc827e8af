#!/usr/bin/env bash
# Makes docs/screenshot.png: the dialog after a confirmed link check against the simulator,
# on a private X server. Usage: screenshot.sh BUILD_DIR [OUTPUT]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: screenshot.sh BUILD_DIR [OUTPUT]}" && pwd)
output=$(realpath -m "${2:-$root/docs/screenshot.png}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

env -u DISPLAY \
    TARROWIN_TEST_PROGRAM="$build/app/wx/tarrowin-test" \
    TARROWIN_MODEM_SIM="$build/programs/modem-sim/tarrowin-modem-sim" \
    TARROWIN_GUI_ARTIFACTS="$scratch" \
    PYTHONPATH="$root/tests/support" PYTHONDONTWRITEBYTECODE=1 \
    dbus-run-session -- /usr/bin/python3 "$root/tools/demo/screenshot.py" "$output" \
    2>"$scratch/log" || { cat "$scratch/log" >&2; exit 1; }
echo "screenshot: $output"
