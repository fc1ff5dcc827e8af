# Helpers of the scenario scripts. A step keeps what it saw under /payload/results/STEP: out,
# err (each line after the time it came, in seconds), rc; the unit steps add show (the unit's
# properties) and journal (what that start of the unit logged).
r=/payload/results
mkdir -p "$r"
# The ports of the scenarios: COM2: and COM3: are the UARTs ttyS1 and ttyS2 by the default
# rule; COM4: and COM5: lead through ser2net to ttyS3, raw and with RFC 2217.
RAW_PORT=3001
RFC2217_PORT=3002

# apt_install STEP DEBS...: as the README has a user install them, by apt, which upgrades what
# they replace; their dependencies are all in the image.
apt_install() {
    local name=$1
    shift
    step "$name" env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@"
}

note() {
    echo "$*" >> "$r/harness-errors"
}

stamp() {
    while IFS= read -r line || [ -n "$line" ]; do
        echo "$EPOCHREALTIME $line"
    done
}

# step STEP CMD...: runs CMD, keeping its output and exit status.
step() {
    local name=$1
    shift
    mkdir -p "$r/$name"
    { "$@" 2>&1 > "$r/$name/out" < /dev/null; echo $? > "$r/$name/rc"; } | stamp > "$r/$name/err"
}

# show STEP UNIT: the unit's properties that the checks read, as the manager has them now.
show() {
    mkdir -p "$r/$1"
    systemctl show -p Id -p Result -p ExecMainStatus -p ExecMainCode -p ActiveState \
        -p NeedDaemonReload -p UnitFileState -p SupplementaryGroups \
        -p DeviceAllow -p ReadWritePaths -p ExecStart -p User -p DynamicUser "$2" > "$r/$1/show"
}

# mark STEP: where the journal is now, for journal STEP UNIT.
mark() {
    mkdir -p "$r/$1"
    journalctl --show-cursor -n 0 -q | sed -n 's/^-- cursor: //p' > "$r/$1/cursor"
}

# journal STEP UNIT: what UNIT logged since mark STEP, its own lines and the manager's on it.
journal() {
    journalctl --sync
    journalctl -o cat --no-pager -u "$2" --after-cursor="$(cat "$r/$1/cursor")" > "$r/$1/journal"
}

# unit_run STEP UNIT: starts UNIT and waits for it (a oneshot service's run); its status,
# properties and journal.
unit_run() {
    mark "$1"
    step "$1" systemctl start "$2"
    show "$1" "$2"
    journal "$1" "$2"
}

# http_get STEP PORT PATH: a plain HTTP/1.0 request to the guest's own PORT, by bash alone.
http_get() {
    step "$1" bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$0" &&
        printf "GET %s HTTP/1.0\r\nHost: localhost\r\n\r\n" "$1" >&3 && cat <&3' "$2" "$3"
}

# device_users DEVICE: the descriptors that have DEVICE open, as /proc/PID/fd/N; fails when
# none has. One find: a readlink a descriptor is slow in the emulated guest.
device_users() {
    find /proc/[0-9]*/fd -maxdepth 1 -lname "$1" 2>/dev/null | grep .
}

# unheld DEVICE: no process has DEVICE open and no one holds a port lock; each lock file said.
unheld() {
    local lock
    ! device_users "$1" || return 1
    for lock in /run/lock/tarrowin/mutex-*; do
        flock -n "$lock" echo "free $lock" || return 1
    done
}

# await SECONDS CMD...: until CMD succeeds; a miss is noted.
await() {
    local bound=$(( $1 * 10 ))
    shift
    until "$@" > /dev/null 2>&1; do
        bound=$((bound - 1))
        if [ $bound -le 0 ]; then
            note "not in time: $*"
            return 1
        fi
        sleep 0.1
    done
}

# The guest's ports file and ser2net's two accepters in front of ttyS3 (the image leaves
# ser2net off until it has them); node exporter ready.
setup_ports() {
    mkdir -p /etc/tarrowin
    printf '%s\n' "COM4: socket://127.0.0.1:$RAW_PORT" "COM5: rfc2217://127.0.0.1:$RFC2217_PORT" \
        > /etc/tarrowin/ports.conf
    cat > /etc/ser2net.yaml <<YAML
connection: &modem-raw
  accepter: tcp,127.0.0.1,$RAW_PORT
  connector: serialdev,/dev/ttyS3,9600n81,local
  options:
    kickolduser: true
connection: &modem-rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$RFC2217_PORT
  connector: serialdev,/dev/ttyS3,9600n81,local
  options:
    kickolduser: true
YAML
    systemctl start ser2net.service
    await 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/$RAW_PORT"
    await 60 bash -c 'exec 3<>/dev/tcp/127.0.0.1/9100'
}

# dialog_user_run STEP PORT: a link check as a member of dialout who is not root, as the
# dialog's users run it, on ports that no one has used since the boot; its lock files stay
# behind, theirs.
dialog_user_run() {
    rm -f /run/lock/tarrowin/mutex-*
    step "$1" setpriv --reuid=nobody --regid=dialout --clear-groups \
        /usr/bin/tarrowin-check --port "$2" link
    stat -c '%U %G %a %n' /run/lock/tarrowin/mutex-* > "$r/$1/locks" 2>&1
}

# drop_in UNIT NAME LINES...: a drop-in of UNIT, the manager reloaded.
drop_in() {
    local unit=$1 name=$2
    shift 2
    mkdir -p "/etc/systemd/system/$unit.d"
    printf '%s\n' "$@" > "/etc/systemd/system/$unit.d/$name.conf"
    systemctl daemon-reload
}
