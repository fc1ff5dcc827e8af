#!/usr/bin/env bash
# Runs COMMAND in a Wine session of its own: a fresh prefix inside the Windows build folder,
# one warm wineserver for every .exe that COMMAND starts (each then starts in tens of
# milliseconds instead of most of a second), and at the end, whatever happens, the server
# stopped and the prefix removed. COMMAND finds the prefix in WINEPREFIX; COM<n> is
# $WINEPREFIX/dosdevices/com<n>.
#   wine-session.sh WINDOWS_BUILD COMMAND [ARGS...]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: tools/wine/wine-session.sh WINDOWS_BUILD COMMAND [ARGS...]" >&2
    exit 2
fi
windows_build=$(realpath "$1")
shift

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
WINEPREFIX=$(mktemp -d "$windows_build/wineprefix.XXXXXX")
export WINEPREFIX

stop_wine() {
    wineserver -k 2>/dev/null || true
    wait
    rm -rf "$WINEPREFIX" "$WINEPREFIX.server.log"
}
trap stop_wine EXIT

# The server runs in the foreground (-f) under a shell of its own session (setsid): a process
# that leads a session makes the first pseudo-terminal it opens its controlling terminal, and
# that terminal's hang-up would send it SIGHUP. Daemonised, the server would lead a session of
# its own; as the shell's child it leads none and the session has no terminal. Its own
# messages go to a log file in the build folder.
setsid sh -c 'wineserver -f -p' </dev/null >"$WINEPREFIX.server.log" 2>&1 &
server_shell=$!
server_ready() {
    local server
    server=$(pgrep -P "$server_shell" wineserver) && [ -S "/proc/$server/cwd/socket" ]
}
for _ in $(seq 100); do
    server_ready && break
    sleep 0.1
done
server_ready || { echo "the wineserver did not start" >&2; exit 1; }
TARROWIN_WINESERVER_PID=$(pgrep -P "$server_shell" wineserver)
export TARROWIN_WINESERVER_PID

echo "Creating the Wine prefix $WINEPREFIX"
wine wineboot --init >/dev/null 2>&1

"$@"
