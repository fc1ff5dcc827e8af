# The modem behind QEMU's FTDI adapter on the xHCI bus, driven by the kernel's own usbserial
# and ftdi_sio. The modem answers 2.5 s after each command, so that a read is under way when
# the adapter is pulled. Host requests go out on the console as "@@unplug" and "@@replug".
echo "$EPOCHREALTIME" > $r/modules-start
while read -r module; do
    insmod "/modules/$module" 2>> $r/harness-errors
done < /modules/order.txt
await test -c /dev/ttyUSB0
echo "$EPOCHREALTIME" > $r/modules-end

# What the kernel says of the adapter, for the listing to be held against; udev would make
# the by-path link from the same path (the interface 1-1:1.0 on bus 1 gives usb-0:1:1.0).
sysfs=$(readlink -f /sys/class/tty/ttyUSB0/device)
usb_device=$(readlink -f "$sysfs/../..")
mkdir -p $r/sysfs /dev/serial/by-path
basename "$(readlink -f "$sysfs/driver")" > $r/sysfs/driver
for attribute in idVendor idProduct serial manufacturer product; do
    cat "$usb_device/$attribute" > "$r/sysfs/$attribute" 2> /dev/null
done
interface=$(basename "$(readlink -f "$sysfs/..")")
pci=$(basename "$(readlink -f "$usb_device/../..")")
by_path="/dev/serial/by-path/pci-$pci-usb-0:${interface#*-}-port$(cat "$sysfs/port_number")"
ln -s ../../ttyUSB0 "$by_path"
echo "$by_path" > $r/sysfs/by-path

mkdir -p /etc/tarrowin
echo "COM2: /dev/ttyUSB0" > /etc/tarrowin/ports.conf

run link-json tarrowin-check --json --port COM2: link
run status-json tarrowin-check --json --port COM2: status
run list-ports tarrowin-check --list-ports --json
if command -v strace > /dev/null; then
    run list-traced strace -f -qq --seccomp-bpf -o $r/list-traced/trace \
        -e trace=open,openat,openat2,creat \
        tarrowin-check --list-ports --json
fi

# Pulled 0.5 s into the read: the reply is 2 s away still.
start pulled tarrowin-check --json --port COM2: link
await grep -q 'Sending command' $r/pulled/err
usleep 500000
echo "$EPOCHREALTIME" > $r/pulled/unplug
echo "@@unplug"
finish pulled
await test ! -e /dev/ttyUSB0
echo "$EPOCHREALTIME" > $r/pulled/node-gone
run after-unplug tarrowin-check --json --port COM2: link

echo "$EPOCHREALTIME" > $r/replug-start
echo "@@replug"
until ls /dev/ttyUSB* > /dev/null 2>&1; do
    usleep 20000
    [ $(( ${EPOCHREALTIME%.*} - $(cut -d. -f1 $r/replug-start) )) -gt 10 ] && break
done
echo "$EPOCHREALTIME" > $r/replug-end
node=$(ls /dev/ttyUSB* 2> /dev/null | head -n 1)
echo "$node" > $r/replug-node
echo "COM2: $node" > /etc/tarrowin/ports.conf
run replugged tarrowin-check --json --port COM2: link

run locks-left ls /var/lock
