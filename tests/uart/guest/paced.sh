# The modem sends at the line rate of 9600 baud.
for n in 1 2 3; do
    run link-$n tarrowin-check --json --port COM2: link
done
