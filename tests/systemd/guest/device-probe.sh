#!/bin/bash
# Opens each device named for writing, without blocking and without writing, and says whether
# the unit's device rules let it: "probe open DEVICE" or "probe refused DEVICE: REASON".
for device in "$@"; do
    if error=$(dd if=/dev/null of="$device" oflag=nonblock conv=notrunc status=none 2>&1); then
        echo "probe open $device"
    else
        echo "probe refused $device: ${error##*: }"
    fi
done
