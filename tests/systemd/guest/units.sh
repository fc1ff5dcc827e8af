# This build's packages freshly installed, and both unit kinds run under the guest's systemd.
LOCAL=tarrowin-check@COM2:
NET=tarrowin-check-net@COM4:

# ExecMainExitTimestampMonotonic is 0 until a run of the unit has ended.
ran() {
    [ "$(systemctl show -p ActiveState --value "$1")" != activating ] &&
        [ "$(systemctl show -p ExecMainExitTimestampMonotonic --value "$1")" != 0 ]
}

apt_install install /payload/debs/new/*.deb
setup_ports

# The lock folder as the package's postinst made it, then as systemd-tmpfiles-setup.service
# makes it at boot (a service that refuses a manual start: its command).
step lock-folder-installed stat -c '%a %U %G' /run/lock/tarrowin
rm -rf /run/lock/tarrowin
step tmpfiles-at-boot systemd-tmpfiles --create --remove --boot --exclude-prefix=/dev
step lock-folder stat -c '%a %U %G' /run/lock/tarrowin

# The exporter, enabled as an operator enables it. Its start first opens what the device rules
# must keep from it: nodes of a disk and of the kernel log that anyone may write, which the same
# probe opens as nobody outside the unit. The silent port's test runs its time-outs out while
# the timers run.
EXPORTER=tarrowin-exporter.service
EXPORTER_PORT=9977
disk=/dev/tarrowin-disk kmsg=/dev/tarrowin-kmsg
mknod -m 666 $disk b $((0x$(stat -c %t /dev/vda))) $((0x$(stat -c %T /dev/vda)))
mknod -m 666 $kmsg c 1 11
install -m 755 /payload/guest/device-probe.sh /run/tarrowin-device-probe.sh
step exporter-devices-outside setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /run/tarrowin-device-probe.sh $disk $kmsg
drop_in $EXPORTER probe "[Service]" \
    "ExecStartPre=/run/tarrowin-device-probe.sh /dev/ttyS1 /dev/null $disk $kmsg"
mark exporter
step exporter-enable systemctl enable --now $EXPORTER
await 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/$EXPORTER_PORT"
step exporter-enabled systemctl is-enabled $EXPORTER
step exporter-process bash -c 'grep -E "^(Uid|Gid|Groups):" \
    "/proc/$(systemctl show -p MainPID --value tarrowin-exporter.service)/status" &&
    getent group dialout'
http_get exporter-silent $EXPORTER_PORT '/probe?target=COM3:&module=link' &
silent=$!

# Each timer, enabled, starts its own service; a drop-in makes the first run come at once.
for unit in $LOCAL $NET; do
    drop_in "$unit.timer" soon "[Timer]" "OnActiveSec=1" "RandomizedDelaySec=0"
done
mark timer-local
mark timer-net
step enable systemctl enable --now $LOCAL.timer $NET.timer
step timers systemctl list-timers --all --no-pager 'tarrowin-check*'
for pair in "timer-local $LOCAL" "timer-net $NET"; do
    set -- $pair
    await 120 ran "$2.service"
    show "$1" "$2.service"
    journal "$1" "$2.service"
    step "$1-enabled" systemctl is-enabled "$2.timer"
done
systemctl disable --now $LOCAL.timer $NET.timer
rm -r /etc/systemd/system/$LOCAL.timer.d /etc/systemd/system/$NET.timer.d
systemctl daemon-reload

# The exporter's other probes; then a stop while the silent port's status query runs.
http_get exporter-healthy $EXPORTER_PORT '/probe?target=COM2:&module=link'
http_get exporter-network $EXPORTER_PORT '/probe?target=COM4:&module=link'
http_get exporter-path $EXPORTER_PORT '/probe?target=/dev/ttyS1&module=link'
wait $silent
http_get exporter-stopped-probe $EXPORTER_PORT '/probe?target=COM3:&module=status' &
stopped=$!
await 30 device_users /dev/ttyS2
http_get exporter-metrics $EXPORTER_PORT /metrics
step exporter-stop systemctl stop $EXPORTER
wait $stopped
show exporter $EXPORTER
journal exporter $EXPORTER
step exporter-port-free unheld /dev/ttyS2
rm $disk $kmsg

# Runs on each kind of port, and what node exporter serves of them.
unit_run run-local $LOCAL.service
unit_run run-silent tarrowin-check@COM3:.service
unit_run run-net-raw $NET.service
unit_run run-net-rfc2217 tarrowin-check-net@COM5:.service
step textfiles ls /var/lib/prometheus/node-exporter
http_get metrics 9100 /metrics

# Each kind on the other kind's port: no network for the one, no device for the other.
unit_run local-on-network tarrowin-check@COM4:.service
unit_run net-on-device tarrowin-check-net@COM2:.service

# The lock files that a dialog user's runs leave do not keep either kind out.
dialog_user_run user-local COM2:
unit_run locked-local $LOCAL.service
dialog_user_run user-net COM4:
unit_run locked-net $NET.service

# The device rules, seen from inside each service; then the local one narrowed to its port.
probe="ExecStartPre=/payload/guest/device-probe.sh"
drop_in $LOCAL.service probe "[Service]" "$probe /dev/ttyS1 /dev/ttyS2 /dev/tty1 /dev/null /dev/vda"
unit_run devices-local $LOCAL.service
drop_in $LOCAL.service narrow "[Service]" "DeviceAllow=" "DeviceAllow=/dev/ttyS1 rw"
unit_run devices-narrowed $LOCAL.service
rm -r /etc/systemd/system/$LOCAL.service.d
drop_in $NET.service probe "[Service]" "$probe /dev/ttyS3 /dev/tty1 /dev/null"
unit_run devices-net $NET.service
rm -r /etc/systemd/system/$NET.service.d
systemctl daemon-reload

# Without node exporter's folder the service still starts, and says why its metrics are lost.
mv /var/lib/prometheus/node-exporter /var/lib/prometheus/node-exporter.away
unit_run no-metrics-folder $LOCAL.service
mv /var/lib/prometheus/node-exporter.away /var/lib/prometheus/node-exporter

# The instance's spelling: systemd-escape's, which systemd-analyze verify takes as FILE:NAME;
# the escaped one is a unit of its own.
step escape systemd-escape --template=tarrowin-check@.timer COM2:
step verify systemd-analyze verify --man=no \
    "/usr/lib/systemd/system/tarrowin-check@.service:$LOCAL.service"
step enable-both systemctl enable "$LOCAL.timer" 'tarrowin-check@COM2\x3a.timer'
step wants ls /etc/systemd/system/timers.target.wants
show spelled-plain "$LOCAL.service"
show spelled-escaped 'tarrowin-check@COM2\x3a.service'
systemctl disable "$LOCAL.timer" 'tarrowin-check@COM2\x3a.timer'

step security systemd-analyze security --no-pager $LOCAL.service $NET.service
