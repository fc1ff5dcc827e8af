# A healthy modem on ttyS1, named COM2: by the default mapping (no TARROWIN_DEVICE_DIR).
lines before
settings before
run link tarrowin-check --port COM2: link
lines after-link
settings after-link
run link-json tarrowin-check --json --port COM2: link
run status-json tarrowin-check --json --port COM2: status

# /dev/ttyS2 and /dev/ttyS3 exist without a UART behind them; /dev/ttyS4 does not exist.
for n in 3 4 5; do
    run com$n tarrowin-check --port COM$n: link
done

# Each record of records.txt applied by the platform layer and held while the driver's view
# of it is read.
while read -r name record; do
    settings "record-$name-before"
    start "record-$name" uart_probe hold COM2: $record
    await grep -q '^[a-z]' "$r/record-$name/out"
    lines "record-$name"
    settings "record-$name"
    stop "record-$name"
done < /scenarios/records.txt

run locks-left ls /var/lock
