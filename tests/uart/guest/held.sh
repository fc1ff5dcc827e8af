# The modem answers 4 s after each command, so that a run holds the port while others try it.
start holder tarrowin-check --json --port COM2: link
await grep -q 'Sending command' $r/holder/err
lines holder
run unprivileged uart_probe open-as 1000 /dev/ttyS1
run flock-try uart_probe flock /dev/ttyS1 --try
run microcom microcom -t 300 /dev/ttyS1
run second tarrowin-check --json --port COM2: link
finish holder

start flock-holder uart_probe flock /dev/ttyS1
await grep -q locked $r/flock-holder/out
run refused-by-flock tarrowin-check --json --port COM2: link
stop flock-holder

# microcom leaves after 3 s without traffic.
start microcom-holder microcom -t 3000 /dev/ttyS1
await test -e /var/lock/LCK..ttyS1
run refused-by-microcom tarrowin-check --json --port COM2: link
finish microcom-holder

# Killed while it waits for the reply. QEMU keeps the simulator's side open, so the simulator
# never sees the close and answers anyway: the next run meets the reply to the killed command.
start victim tarrowin-check --json --port COM2: link
await grep -q 'Sending command' $r/victim/err
usleep 300000
kill9 victim
run after-kill tarrowin-check --json --port COM2: link

run locks-left ls /var/lock
