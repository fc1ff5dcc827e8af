#!/usr/bin/env bash
# Makes docs/screenshot-windows.png: the Windows dialog under Wine after a confirmed link check
# against the Linux simulator, on a private X server.
# Usage: screenshot-windows.sh WINDOWS_BUILD LINUX_BUILD [OUTPUT]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
usage="usage: screenshot-windows.sh WINDOWS_BUILD LINUX_BUILD [OUTPUT]"
windows_build=$(cd "${1:?$usage}" && pwd)
linux_build=$(cd "${2:?$usage}" && pwd)
output=$(realpath -m "${3:-$root/docs/screenshot-windows.png}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

env -u DISPLAY \
    TARROWIN_TEST_EXE="$windows_build/app/win32/tarrowin-test.exe" \
    TARROWIN_DIALOG_DRIVER_EXE="$windows_build/tests/windows/dialog/dialog_driver.exe" \
    TARROWIN_LINUX_BUILD="$linux_build" TARROWIN_WINE_SCRATCH="$scratch" \
    PYTHONPATH="$root/tests/windows/dialog" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 "$root/tools/demo/screenshot-windows.py" "$output" \
    2>"$scratch/log" || { cat "$scratch/log" >&2; exit 1; }
echo "screenshot: $output"
