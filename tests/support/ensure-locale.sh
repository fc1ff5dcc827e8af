#!/usr/bin/env bash
# Makes sure the de_DE.UTF-8 locale exists: the status report tests run under it to show that
# the report's numbers keep their decimal point whatever the user's locale. Generating it
# system-wide needs root and the locales package (tools/deps/status.txt); without root the
# tests generate a private copy themselves, so this only says how and succeeds.
set -euo pipefail

if locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "de_DE.UTF-8 is missing; to add it system-wide run as root:" >&2
    echo "  localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
    exit 0
fi
echo "Generating the de_DE.UTF-8 locale"
# Listed in locale.gen too, so that a later locale-gen (a package's trigger) keeps it.
if [ -f /etc/locale.gen ] && ! grep -qE '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    echo "de_DE.UTF-8 UTF-8" >>/etc/locale.gen
fi
localedef -i de_DE -f UTF-8 de_DE.UTF-8
