#!/bin/bash
# The scenario service's program: the group that the kernel command line names, with its
# steps' results in /payload/results. The markers go to the console on lines of their own,
# for the host.
group=$(sed -n 's/.*tarrowin_group=\([a-z0-9-]*\).*/\1/p' /proc/cmdline)
here=$(dirname "$0")
. "$here/lib.sh"
printf "\n@@scenario %s %s\n" "$group" "$(cut -d" " -f1 /proc/uptime)" > /dev/console
if [ -f "$here/$group.sh" ]; then
    . "$here/$group.sh"
else
    note "no scenario group '$group'"
fi
journalctl -b --no-pager > "$r/journal.txt" 2>&1
sync
printf "\n@@done %s\n" "$(cut -d" " -f1 /proc/uptime)" > /dev/console
