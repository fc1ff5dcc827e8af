# Helpers of the scenario scripts. A step keeps what it saw under /results/STEP: out, err
# (each line after the time it came, in seconds), rc, start and end.
r=/results
mkdir -p $r

stamp() {
    while IFS= read -r line || [ -n "$line" ]; do
        echo "$EPOCHREALTIME $line"
    done
}

# start STEP CMD...: CMD in the background; finish STEP waits for it, kill9 STEP kills it,
# stop STEP ends it with SIGTERM.
start() {
    step=$1
    shift
    mkdir -p "$r/$step"
    rm -f "/tmp/$step.pid"
    echo "$EPOCHREALTIME" > "$r/$step/start"
    {
        "$@" 2>&1 > "$r/$step/out" < /dev/null &
        echo $! > "/tmp/$step.pid"
        wait $!
        echo $? > "$r/$step/rc"
    } | stamp > "$r/$step/err" &
    echo $! > "/tmp/$step.job"
    until [ -s "/tmp/$step.pid" ]; do usleep 10000; done
}
finish() {
    wait "$(cat "/tmp/$1.job")"
    echo "$EPOCHREALTIME" > "$r/$1/end"
}
stop() {
    kill -TERM "$(cat "/tmp/$1.pid")"
    finish "$1"
}
kill9() {
    kill -KILL "$(cat "/tmp/$1.pid")"
    finish "$1"
}
run() {
    start "$@"
    finish "$1"
}

# await CMD...: until CMD succeeds, at most 10 s; a miss is noted.
await() {
    tries=0
    until "$@" 2> /dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 500 ]; then
            echo "not within 10 s: $*" >> $r/harness-errors
            return 1
        fi
        usleep 20000
    done
}

# lines STEP: ttyS1's modem lines as the driver keeps them. Read from /proc, not by TIOCMGET
# from a second opener, because every open at a non-zero rate raises DTR and RTS again.
lines() {
    mkdir -p "$r/$1"
    grep '^1:' /proc/tty/driver/serial > "$r/$1/lines"
}

# settings STEP: ttyS1's termios, in full and as stty's restorable form. Run after lines,
# since stty's open raises DTR and RTS too.
settings() {
    mkdir -p "$r/$1"
    stty -a -F /dev/ttyS1 > "$r/$1/stty" 2> /dev/null
    stty -g -F /dev/ttyS1 > "$r/$1/stty-g" 2> /dev/null
}
