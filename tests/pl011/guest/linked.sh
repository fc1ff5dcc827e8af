# A healthy modem sending at the line rate, through the ports file's line for ttyAMA0.
run link tarrowin-check --port COM1: link
for n in 1 2 3; do
    run link-json-$n tarrowin-check --json --port COM1: link
done
run status-json tarrowin-check --json --port COM1: status
