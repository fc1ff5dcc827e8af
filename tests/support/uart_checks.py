#!/usr/bin/python3
"""The checks on the kernel's 8250 driver and its USB serial drivers, read from what one boot
of the guest saw.

uart_harness.py boots the guest once per group (a class here) and leaves each step's output
under RESULTS/<group>/<step>. This file runs one check of it, so that CTest reports every
check on its own:

    uart_checks.py --results RESULTS Held.test_unprivileged_opener_gets_ebusy
    uart_checks.py --list        # the checks as "<group> <Class.test>", one a line

Exit status 0 passed, 1 failed, 77 skipped (the guest could not be booted here).

What QEMU's 16550 does not model, so that no check here relies on it: transmit is not paced
at the baud rate; QEMU keeps the simulator's pseudo-terminal open for the guest's whole life,
so hang-ups and a client's close never reach the simulator (those cases run on ptys only);
CTS, DSR and CD read 0, so a hardware-handshake record is applied and read back but nothing
is sent under it. The guest has no udev: its by-path link is made as udev would make it.
"""

import argparse
import json
import os
import sys
import unittest

PATTERN = b"".join(format(k, "016b").encode() + b"x\n" for k in range(20))
CONFIRMED = "Communication confirmed!\n"
OPEN_FAILED = "Failed opening port. Be sure the Morvane has the port closed!\n"
WORKED_EXAMPLE_FIELDS = {"signal_strength": 1095, "error_number": 0, "range_m": 12.3,
                         "comm_failure": True, "modem_baud": 300}
KILLED = 128 + 9
SKIPPED = 77

# The modem's record, as the tool applies it: 9600 8N1, DTR on, RTS off without handshake.
MODEM_LINES = {"DTR"}
# What every applied record leaves in termios: raw, no hang-up at close, no waiting for CD.
RAW = {"-hupcl", "clocal", "cread", "-icanon", "-echo", "-isig", "-iexten", "-opost",
       "-ixon", "-ixoff", "-ixany", "-icrnl", "-istrip"}


class Record:
    """A line-settings record for the probe and what the driver must show while it holds it;
    expect None: the record is refused and the line left as it was."""

    def __init__(self, name, probe_args, speed=None, flags=(), lines=()):
        self.name, self.probe_args = name, probe_args
        self.speed, self.flags, self.lines = speed, set(flags), set(lines)

    @property
    def refused(self):
        return self.speed is None


NO_PARITY = ("-parenb", "-inpck")
RECORDS = [
    Record("9600-8N1", "9600 8 none 1 on off", 9600,
           ("cs8", "-cstopb", "-crtscts") + NO_PARITY, {"DTR"}),
    Record("19200-7E1", "19200 7 even 1 on on", 19200,
           ("cs7", "parenb", "-parodd", "-cmspar", "inpck", "-crtscts"), {"DTR", "RTS"}),
    Record("4800-8O1", "4800 8 odd 1 on off", 4800,
           ("cs8", "parenb", "parodd", "-cmspar", "inpck"), {"DTR"}),
    Record("1200-8M1", "1200 8 mark 1 off on", 1200,
           ("cs8", "parenb", "parodd", "cmspar", "inpck"), {"RTS"}),
    Record("2400-8S1", "2400 8 space 1 on off", 2400,
           ("cs8", "parenb", "-parodd", "cmspar", "inpck"), {"DTR"}),
    Record("115200-8N2", "115200 8 none 2 off off", 115200,
           ("cs8", "cstopb", "-crtscts") + NO_PARITY, set()),
    Record("38400-8N1-rtscts", "38400 8 none 1 on handshake", 38400,
           ("cs8", "-cstopb", "crtscts") + NO_PARITY, {"DTR", "RTS"}),
    # Above the UART's 115200 clock the driver keeps the old rate: the read-back differs.
    Record("230400-8N1", "230400 8 none 1 on off"),
]


class Step:
    """What one step of a scenario left: its output, exit status and times."""

    def __init__(self, group_dir, name):
        self.name = name
        self.dir = os.path.join(group_dir, name)
        if not os.path.isdir(self.dir):
            raise AssertionError("the guest left no step %s" % name)

    def _read(self, part, default=None):
        path = os.path.join(self.dir, part)
        if not os.path.exists(path):
            if default is None:
                raise AssertionError("step %s left no %s" % (self.name, part))
            return default
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()

    @property
    def out(self):
        return self._read("out")

    @property
    def rc(self):
        return int(self._read("rc"))

    @property
    def err_lines(self):
        """(time, text) of each line the step wrote to stderr."""
        stamped = []
        for line in self._read("err", "").splitlines():
            when, _, text = line.partition(" ")
            stamped.append((float(when), text))
        return stamped

    @property
    def start(self):
        return float(self._read("start"))

    def json(self):
        return json.loads(self.out)

    def lines(self):
        """The modem lines that /proc/tty/driver/serial shows set, as {"DTR", "RTS", ...}."""
        fields = self._read("lines").split()
        shown = [field for field in fields if ":" not in field]
        return set("|".join(shown).split("|")) - {""}

    def stty(self):
        """(speed, set of flags, {control character: value}) from `stty -a`."""
        text = self._read("stty")
        speed = int(text.split("speed ", 1)[1].split()[0])
        words = text.replace(";", " ").split()
        controls = {words[i - 1]: words[i + 1] for i, word in enumerate(words)
                    if word == "=" and 0 < i < len(words) - 1}
        return speed, set(words), controls

    def stty_g(self):
        return self._read("stty-g").strip()


class GroupChecks(unittest.TestCase):
    suite = "uart"
    group = None
    sim_args = []
    results = None

    def setUp(self):
        group_dir = os.path.join(self.results, self.group)
        skip_note = os.path.join(group_dir, "skip")
        if os.path.exists(skip_note):
            with open(skip_note, encoding="utf-8") as note:
                self.skipTest(note.read().strip())
        if not os.path.isdir(group_dir):
            self.fail("no results for group %s: see the test %s.boot.%s"
                      % (self.group, self.suite, self.group))
        self.group_dir = group_dir
        errors = os.path.join(group_dir, "harness-errors")
        if os.path.exists(errors):
            with open(errors, encoding="utf-8") as note:
                print("the scenario noted: " + note.read().strip())

    def step(self, name):
        return Step(self.group_dir, name)

    def assertVerdict(self, step, verdict, status):
        report = step.json()
        self.assertEqual((report["verdict"], report["exit_status"], step.rc),
                         (verdict, status, status), step.out)
        return report


def check_no_lock_file_left(checks):
    # A UUCP lock file left behind makes minicom and microcom refuse the port.
    left = checks.step("locks-left").out.split()
    checks.assertEqual([name for name in left if name.startswith("LCK..")], [])


class Verdicts(GroupChecks):
    """A healthy modem; the tool's verdicts, the records the driver took, names without a UART."""

    group = "verdicts"

    def test_link_confirmed_through_com2(self):
        text = self.step("link")
        self.assertEqual((text.rc, text.out), (0, CONFIRMED))
        report = self.assertVerdict(self.step("link-json"), "confirmed", 0)
        self.assertEqual(report["port"], "COM2:")
        self.assertEqual(bytes.fromhex(report["reply_hex"]), PATTERN)

    def test_status_reported_through_com2(self):
        report = self.assertVerdict(self.step("status-json"), "reported", 0)
        self.assertEqual(report["status"], WORKED_EXAMPLE_FIELDS)

    def test_names_without_a_uart_fail_to_open(self):
        # COM3: and COM4: name device nodes the driver made without a UART; COM5: no node.
        for number in (3, 4, 5):
            with self.subTest("COM%d:" % number):
                run = self.step("com%d" % number)
                self.assertEqual((run.rc, run.out), (2, OPEN_FAILED))

    def test_list_ports_shows_the_uarts_and_not_the_empty_slots(self):
        run = self.step("list-ports")
        self.assertEqual(run.rc, 0, run.err_lines)
        listed = {port["device"]: port for port in run.json()}
        self.assertEqual(sorted(listed), ["/dev/ttyS0", "/dev/ttyS1"])
        modem = listed["/dev/ttyS1"]
        self.assertEqual((modem["com"], modem["rule"], modem["usb"], modem["busy"]),
                         ("COM2:", "default (/dev/ttyS<n-1>)", None, False))
        # QEMU's UARTs come as PnP devices, whose 8250 driver is "serial".
        self.assertEqual([port["driver"] for port in listed.values()], ["serial", "serial"])

    def test_settings_restored_at_close(self):
        # As before the run: the termios (HUPCL among them) and so DTR down after the close.
        before, after = self.step("before"), self.step("after-link")
        found = (after.stty_g(), sorted(after.lines()))
        expected = (before.stty_g(), sorted(before.lines()))
        self.assertEqual(found, expected)

    def check_record(self, record):
        held = self.step("record-" + record.name)
        if record.refused:
            self.assertEqual(held.out.strip(), "refused-settings")
            self.assertEqual(held.stty_g(), self.step("record-%s-before" % record.name).stty_g(),
                             "a refused record changed the line")
            return
        self.assertEqual(held.out.strip(), "held")
        speed, flags, controls = held.stty()
        self.assertEqual(speed, record.speed)
        self.assertEqual(sorted((record.flags | RAW) - flags), [], "missing from stty -a")
        self.assertEqual((controls.get("min"), controls.get("time")), ("0", "0"))
        self.assertEqual(held.lines() & {"DTR", "RTS"}, record.lines)

    def test_no_lock_file_left(self):
        check_no_lock_file_left(self)


def add_record_checks():
    for record in RECORDS:
        name = "test_record_" + record.name.replace("-", "_").replace(".", "_")
        setattr(Verdicts, name, lambda self, record=record: self.check_record(record))


add_record_checks()


class Held(GroupChecks):
    """The modem answers after 4 s: while one run holds the port, the others are refused."""

    group = "held"
    sim_args = ["--delay", "4000"]

    def test_lines_while_the_tool_holds_the_port(self):
        self.assertEqual(self.step("holder").lines() & {"DTR", "RTS"}, MODEM_LINES)

    def test_holding_run_confirmed(self):
        self.assertVerdict(self.step("holder"), "confirmed", 0)

    def test_unprivileged_opener_gets_ebusy(self):
        self.assertEqual(self.step("unprivileged").out.strip(), "EBUSY")

    def test_flock_refused_while_the_tool_holds(self):
        self.assertEqual(self.step("flock-try").out.strip(), "busy")

    def test_microcom_refused_while_the_tool_holds(self):
        microcom = self.step("microcom")
        self.assertNotEqual(microcom.rc, 0)
        self.assertIn("LCK..ttyS1", " ".join(text for _, text in microcom.err_lines))

    def test_second_check_refused_while_the_tool_holds(self):
        self.assertVerdict(self.step("second"), "open-failed", 2)

    def test_tool_refused_while_root_holds_flock(self):
        self.assertVerdict(self.step("refused-by-flock"), "open-failed", 2)

    def test_tool_refused_while_microcom_holds(self):
        self.assertVerdict(self.step("refused-by-microcom"), "open-failed", 2)

    def test_run_after_kill_9_mid_read_succeeds(self):
        victim = self.step("victim")
        self.assertEqual((victim.rc, victim.out), (KILLED, ""))
        after = self.step("after-kill")
        self.assertVerdict(after, "confirmed", 0)
        sent = [when for when, text in after.err_lines if text.startswith("Sending command")]
        print("after kill -9: command sent %.3f s after the next run started"
              % (sent[0] - after.start))

    def test_no_lock_file_left(self):
        # The killed run's lock file is stale; the run after it takes it over and removes it.
        check_no_lock_file_left(self)


class Paced(GroupChecks):
    """The modem sends at the line rate; the reply time as the tool measures it."""

    group = "paced"
    sim_args = ["--paced"]

    def test_paced_link_confirmed(self):
        times = []
        for n in (1, 2, 3):
            report = self.assertVerdict(self.step("link-%d" % n), "confirmed", 0)
            times.append(report["reply_ms"])
        print("reply_ms of a paced link check in the guest: %s" % times)


class Usb(GroupChecks):
    """QEMU's FTDI adapter on an xHCI bus, on the kernel's usbserial and ftdi_sio: the port
    through a ports-file line, the listing beside what sysfs says, the adapter pulled in the
    middle of a read and put back."""

    group = "usb"
    usb = True
    # The reply comes 2.5 s after the command; the adapter is pulled 0.5 s into the read.
    sim_args = ["--delay", "2500"]
    REPLY_DELAY_S = 2.5
    PULLED_INTO_READ_S = 0.5

    def sysfs(self, name):
        return self.text("sysfs/" + name)

    def text(self, name):
        with open(os.path.join(self.group_dir, name), encoding="utf-8") as file:
            return file.read().strip()

    def seconds(self, name):
        return float(self.text(name))

    def plugged(self, request):
        """What the harness did on the guest's request: {"request", "tries", "done"}."""
        with open(os.path.join(self.group_dir, "monitor.json"), encoding="utf-8") as events:
            return next(event for event in json.load(events) if event["request"] == request)

    def test_link_and_status_through_a_ports_file_line(self):
        report = self.assertVerdict(self.step("link-json"), "confirmed", 0)
        self.assertEqual((report["port"], bytes.fromhex(report["reply_hex"])), ("COM2:", PATTERN))
        report = self.assertVerdict(self.step("status-json"), "reported", 0)
        self.assertEqual(report["status"], WORKED_EXAMPLE_FIELDS)
        print("modules loaded and ttyUSB0 there %.2f s after init"
              % (self.seconds("modules-end") - self.seconds("modules-start")))

    def test_listing_says_what_the_kernel_says(self):
        run = self.step("list-ports")
        self.assertEqual(run.rc, 0, run.err_lines)
        adapter = {port["device"]: port for port in run.json()}["/dev/ttyUSB0"]
        kernel = {"driver": self.sysfs("driver"), "by_path": [self.sysfs("by-path")],
                  "usb": {"vendor_id": self.sysfs("idVendor"),
                          "product_id": self.sysfs("idProduct"),
                          "manufacturer": self.sysfs("manufacturer"),
                          "product": self.sysfs("product"), "serial": self.sysfs("serial")}}
        self.assertEqual({key: adapter[key] for key in kernel}, kernel)
        # The driver and ids of the FT232R that QEMU models, the serial given to QEMU.
        self.assertEqual((adapter["driver"], adapter["usb"]["vendor_id"],
                          adapter["usb"]["product_id"], adapter["usb"]["serial"]),
                         ("ftdi_sio", "0403", "6001", "TM0042"))
        self.assertEqual((adapter["com"], adapter["rule"], adapter["busy"]),
                         ("COM2:", "/etc/tarrowin/ports.conf:1", False))

    def test_listing_opens_no_device_node(self):
        traced = os.path.join(self.group_dir, "list-traced")
        if not os.path.isdir(traced):
            self.skipTest("no strace in the guest: the host has none (package strace)")
        run = self.step("list-traced")
        self.assertEqual(run.rc, 0, run.err_lines)
        self.assertIn("/dev/ttyUSB0", [port["device"] for port in run.json()])
        with open(os.path.join(traced, "trace"), encoding="utf-8", errors="replace") as calls:
            opens = [line for line in calls if '"' in line]
        self.assertTrue(opens, "strace saw no open at all")
        # udev's folder of links is read; nothing under /dev is opened otherwise.
        under_dev = [line.split('"')[1] for line in opens
                     if line.split('"')[1].startswith("/dev/") and "O_DIRECTORY" not in line]
        self.assertEqual(under_dev, [])

    def test_a_pulled_adapter_ends_the_read_at_once(self):
        self.assertEqual(self.plugged("unplug")["done"], True)
        pulled = self.step("pulled")
        unplug = self.seconds("pulled/unplug")
        ended = self.seconds("pulled/end")
        sent = [when for when, text in pulled.err_lines if text.startswith("Sending command")]
        self.assertEqual(pulled.rc, 3, pulled.out)
        self.assertLess(ended - unplug, self.REPLY_DELAY_S - self.PULLED_INTO_READ_S - 1.0)
        print("unplug asked %.2f s into the read; the run ended %.3f s after it, the node went "
              "%.3f s after it" % (unplug - sent[0], ended - unplug,
                                   self.seconds("pulled/node-gone") - unplug))

    def test_an_open_after_the_unplug_fails(self):
        report = self.assertVerdict(self.step("after-unplug"), "open-failed", 2)
        self.assertEqual(report["error"], "cannot open /dev/ttyUSB0: No such file or directory")

    def test_the_replugged_adapter_works(self):
        replug = self.plugged("replug")
        self.assertEqual(replug["done"], True)
        node = self.text("replug-node")
        self.assertRegex(node, r"^/dev/ttyUSB\d+$")
        self.assertVerdict(self.step("replugged"), "confirmed", 0)
        print("re-plugged as %s %.2f s after it was asked for (%d monitor tries)"
              % (node, self.seconds("replug-end") - self.seconds("replug-start"), replug["tries"]))

    def test_no_lock_file_left(self):
        check_no_lock_file_left(self)


GROUPS = [Verdicts, Held, Paced, Usb]


def checks(groups):
    loader = unittest.TestLoader()
    for group in groups:
        for name in loader.getTestCaseNames(group):
            yield group, "%s.%s" % (group.__name__, name)


def run_one(results, check, module):
    GroupChecks.results = results
    suite = unittest.TestLoader().loadTestsFromName(check, module)
    outcome = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    if not outcome.wasSuccessful():
        return 1
    if outcome.skipped:
        return SKIPPED
    return 0


def checks_command(module, harness):
    """The command line of a suite's checks file: --list, or one check of MODULE.GROUPS run
    against what HARNESS boot left."""
    parser = argparse.ArgumentParser(description=module.__doc__.split("\n\n")[0])
    parser.add_argument("--list", action="store_true", help="list the checks")
    parser.add_argument("--results", help="the folder %s boot wrote" % harness)
    parser.add_argument("check", nargs="?", help="Class.test_name")
    args = parser.parse_args()
    if args.list:
        for group, name in checks(module.GROUPS):
            print(group.group, name)
        return 0
    if not args.results or not args.check:
        parser.error("give --results and a check, or --list")
    return run_one(args.results, args.check, module)


def main():
    return checks_command(sys.modules[__name__], "uart_harness.py")


if __name__ == "__main__":
    sys.exit(main())
