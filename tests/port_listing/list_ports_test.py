#!/usr/bin/python3
"""tarrowin-check --list-ports and the port-name lookup, end to end with the real program.

Testbeds: umockdev describes five adapters (testbeds/*.umockdev) and the program runs in its
testbed through the preload library, as it would on a machine with that hardware plugged in.
Mapping: real pseudo-terminals, ports files in a temporary XDG_CONFIG_HOME, the modem
simulator on the far side where a test must get through the port.

CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM and names the class.
"""

import fcntl
import glob
import grp
import json
import os
import pty
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import gi
import jsonschema

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402  (needs the version set first)

CHECK = os.environ.get("TARROWIN_CHECK", "")
SIM = os.environ.get("TARROWIN_MODEM_SIM", "")
HERE = os.path.dirname(os.path.abspath(__file__))
from modem_sim import ModemSim  # noqa: E402

TESTBEDS = os.path.join(HERE, "testbeds")
RUN_BOUND_S = 30
DEFAULT_RULE = "default (/dev/ttyS<n-1>)"


def usb(vendor, product_id, manufacturer, product, serial):
    return {"vendor_id": vendor, "product_id": product_id, "manufacturer": manufacturer,
            "product": product, "serial": serial}


def port(device, driver, by_id, by_path, usb_identity, com=None, rule=None):
    return {"device": device, "com": com, "rule": rule, "driver": driver, "description": None,
            "by_id": by_id,
            "by_path": by_path, "usb": usb_identity, "busy": False, "lock_pid": None,
            "held_by": None, "busy_unknown_because": None}


# What each testbed must list, in the order of the listing.
EXPECTED = {
    "cdc_acm": port("/dev/ttyACM0", "cdc_acm",
                    ["/dev/serial/by-id/usb-Tarrowin_Field_Modem_TM0042-if00"],
                    ["/dev/serial/by-path/pci-0000:00:14.0-usb-0:5:1.0"],
                    usb("1209", "7a01", "Tarrowin", "Field Modem", "TM0042")),
    "uart16550": port("/dev/ttyS0", "serial", [], [], None, "COM1:", DEFAULT_RULE),
    "ft232r": port("/dev/ttyUSB0", "ftdi_sio",
                   ["/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"],
                   ["/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"],
                   usb("0403", "6001", "FTDI", "FT232R USB UART", "A10K1234")),
    "cp2102": port("/dev/ttyUSB1", "cp210x",
                   ["/dev/serial/by-id/"
                    "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0"],
                   ["/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"],
                   usb("10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller",
                       "0001")),
    "ch340": port("/dev/ttyUSB2", "ch341", ["/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0"],
                  ["/dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0"],
                  usb("1a86", "7523", None, "USB2.0-Serial", None)),
}
# The CH340's devices, the tty first, as the kernel takes them away on unplugging.
CH340_DEVICES = [
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB2/tty/ttyUSB2",
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB2",
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0",
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4",
]


def load_validator():
    with open(os.path.join(HERE, "port_list.schema.json"), encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def clean_env(config_home, **extra):
    """The environment of a run: no device folder, the given config home, nothing else set.
    A sanitizer build wants its runtime loaded first; umockdev's preload library goes first
    instead, which is harmless, so the check of the order is off."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("TARROWIN_DEVICE_DIR", "XDG_CONFIG_HOME")}
    env["XDG_CONFIG_HOME"] = config_home
    asan = [o for o in [env.get("ASAN_OPTIONS")] if o] + ["verify_asan_link_order=0"]
    env["ASAN_OPTIONS"] = ":".join(asan)
    env.update(extra)
    return {k: v for k, v in env.items() if v is not None}


FIX = "(not in group dialout: sudo adduser $USER dialout, then log in again)"


def run(args, env, prefix=()):
    done = subprocess.run([*prefix, CHECK, *args], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_BOUND_S)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def is_device_node(path):
    try:
        return stat.S_ISCHR(os.stat(path).st_mode)
    except OSError:
        return False


def write_ports_file(config_home, text):
    folder = os.path.join(config_home, "tarrowin")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "ports.conf")
    with open(path, "w", encoding="utf-8") as ports_file:
        ports_file.write(text)
    return path


class Testbeds(unittest.TestCase):
    """The five adapters under umockdev: what the listing says of each."""

    @classmethod
    def setUpClass(cls):
        cls.validator = load_validator()

    def setUp(self):
        self.config_home = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.config_home)

    def list_in(self, beds, *args):
        devices = [a for bed in beds for a in ("-d", os.path.join(TESTBEDS, bed + ".umockdev"))]
        command = ["umockdev-run", *devices, "--"]
        status, out, err = run(["--list-ports", *args], clean_env(self.config_home), command)
        self.assertEqual(status, 0, err)
        return out, err

    def list_json(self, beds, **kwargs):
        out, err = self.list_in(beds, "--json", **kwargs)
        listed = json.loads(out)
        self.validator.validate(listed)
        return listed, err

    def test_each_adapter_alone(self):
        for bed, expected in EXPECTED.items():
            with self.subTest(bed):
                listed, err = self.list_json([bed])
                self.assertEqual(listed, [expected])
                self.assertEqual(err, "")

    def test_all_five_together_in_device_order(self):
        listed, _ = self.list_json(EXPECTED.keys())
        self.assertEqual(listed, list(EXPECTED.values()))

    def test_text_has_a_header_then_a_row_a_port_with_its_details_under_it(self):
        out, _ = self.list_in(EXPECTED.keys())
        lines = out.splitlines()
        header = lines[0]
        self.assertEqual(header.split(), ["PORT", "DEVICE", "DRIVER", "USE", "USB", "ID"])
        rows, details = [], {}
        for line in lines[1:]:
            if line.startswith(" "):
                details[rows[-1]].append(line.strip())
            else:
                rows.append(line)
                details[line] = []
        # The named line first, then the others by device, numbers counted as numbers.
        by_port = ["uart16550", "cdc_acm", "ft232r", "cp2102", "ch340"]
        self.assertEqual(len(rows), len(by_port))
        for row, bed in zip(rows, by_port):
            expected = EXPECTED[bed]
            self.assertEqual(row.index(expected["device"]), header.index("DEVICE"))
            self.assertEqual(row.split()[0], expected["com"] or "-")
            self.assertIn(expected["driver"], row.split())
            usb_identity = expected["usb"] or {}
            self.assertEqual(row[header.index("USB ID"):],
                             "%s:%s" % (usb_identity["vendor_id"], usb_identity["product_id"])
                             if usb_identity else "-")
            words = ", ".join("%s %s" % (name, usb_identity[key]) for name, key in (
                ("maker", "manufacturer"), ("product", "product"), ("serial", "serial"))
                if usb_identity.get(key))
            self.assertEqual(details[row],
                             (["named by " + expected["rule"]] if expected["rule"] else []) +
                             ([words] if words else []) + expected["by_id"] + expected["by_path"])
        self.assertLessEqual(max(len(line) for line in lines), 100)

    def test_a_ports_file_names_an_adapter_by_its_stable_link(self):
        path = write_ports_file(self.config_home,
                                "# the bench\nCOM5:  " + EXPECTED["ft232r"]["by_id"][0] +
                                "\nCOM1: /dev/ttyUSB1\n")
        listed, _ = self.list_json(["ft232r", "cp2102", "uart16550"])
        by_device = {p["device"]: p for p in listed}
        self.assertEqual((by_device["/dev/ttyUSB0"]["com"], by_device["/dev/ttyUSB0"]["rule"]),
                         ("COM5:", path + ":2"))
        self.assertEqual((by_device["/dev/ttyUSB1"]["com"], by_device["/dev/ttyUSB1"]["rule"]),
                         ("COM1:", path + ":3"))
        # COM1: leads elsewhere now, so no name reaches ttyS0.
        self.assertEqual((by_device["/dev/ttyS0"]["com"], by_device["/dev/ttyS0"]["rule"]),
                         (None, None))

    def test_an_adapter_another_program_holds_is_busy(self):
        # umockdev's nodes are ptys under other names: of the claims, only a lock file, named
        # after the node, reaches the listing here (the others are shown on real ptys and in
        # the USB guest).
        lock_file = "/var/lock/LCK..ttyUSB0"
        with open(lock_file, "x", encoding="ascii") as lock:
            lock.write("%10d\n" % os.getpid())
        self.addCleanup(os.unlink, lock_file)
        listed, _ = self.list_json(["ft232r", "cp2102"])
        self.assertEqual([(p["busy"], p["lock_pid"]) for p in listed],
                         [(True, os.getpid()), (False, None)])

    def test_an_adapter_unplugged_while_listed(self):
        """The CH340 goes away at a moment that moves through the run; each run still lists
        the other four whole, and the CH340 whole or not at all."""
        others = [e for bed, e in EXPECTED.items() if bed != "ch340"]
        seen = set()
        for step in range(40):
            testbed = UMockdev.Testbed.new()
            for bed in EXPECTED:
                testbed.add_from_file(os.path.join(TESTBEDS, bed + ".umockdev"))
            env = clean_env(self.config_home, LD_PRELOAD="libumockdev-preload.so.0",
                            UMOCKDEV_DIR=testbed.get_root_dir())
            listing = subprocess.Popen([CHECK, "--list-ports", "--json"], env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            time.sleep(step * 0.0007)
            for device in CH340_DEVICES:
                testbed.remove_device(device)
            out, err = listing.communicate(timeout=RUN_BOUND_S)
            with self.subTest(step=step):
                self.assertEqual(listing.returncode, 0, err)
                listed = json.loads(out)
                self.validator.validate(listed)
                ch340 = [p for p in listed if p["device"] == "/dev/ttyUSB2"]
                self.assertIn(ch340, ([], [EXPECTED["ch340"]]))
                self.assertEqual([p for p in listed if p["device"] != "/dev/ttyUSB2"], others)
                seen.add(bool(ch340))
            del testbed
        print("runs that still saw the CH340: %s" % sorted(seen), file=sys.stderr)


class PseudoTerminal:
    """A pty pair: the slave is the port, kept open here so that it stays."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.path = os.ttyname(self.slave)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Simulator(ModemSim):
    """tarrowin-modem-sim with its port linked at `link`, stopped by `stop`."""

    def __init__(self, link, args=()):
        super().__init__(SIM, link, args, stop_grace_s=10)


class Holder:
    """A separate process that claims a tty the way a terminal program does, until stopped."""

    # How each claim is made, and given up: the pty keeps its exclusive mode while we hold it.
    CLAIMS = {
        "flock": ("fcntl.flock(fd, fcntl.LOCK_EX)", ""),
        "exclusive mode": ("fcntl.ioctl(fd, termios.TIOCEXCL)", "fcntl.ioctl(fd, termios.TIOCNXCL)"),
        "lock file": ("open(sys.argv[2], 'x').write('%10d\\n' % os.getpid())", ""),
    }

    def __init__(self, claim, device, lock_file):
        take, give_up = self.CLAIMS[claim]
        code = ("import fcntl, os, sys, termios\n"
                "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n" + take +
                "\nprint('held', flush=True)\nsys.stdin.read()\n" + give_up + "\n")
        self.lock_file = lock_file if claim == "lock file" else None
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", code, device, lock_file],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.process.stdout.readline() != b"held\n":
            raise RuntimeError("the holder could not claim " + device)

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        if self.lock_file:
            os.unlink(self.lock_file)


class Mapping(unittest.TestCase):
    """Port names through the ports files, on real pseudo-terminals."""

    @classmethod
    def setUpClass(cls):
        cls.validator = load_validator()

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.config_home = os.path.join(self.work, "config")
        self.devices = os.path.join(self.work, "devices")
        self.by_id = os.path.join(self.work, "serial", "by-id")
        os.makedirs(self.devices)
        os.makedirs(self.by_id)

    def pty(self):
        terminal = PseudoTerminal()
        self.addCleanup(terminal.close)
        return terminal

    def simulator(self, link, *args):
        sim = Simulator(link, args)
        self.addCleanup(sim.stop)
        return sim

    def env(self, **extra):
        return clean_env(self.config_home, **extra)

    def listing(self, env=None):
        status, out, err = run(["--list-ports", "--json"], env or self.env())
        self.assertEqual(status, 0, err)
        listed = json.loads(out)
        self.validator.validate(listed)
        return {p["device"]: p for p in listed}, err

    def test_a_by_id_style_link_to_a_pty_reaches_the_modem(self):
        link = os.path.join(self.by_id, "usb-Bench_Modem_0001-if00-port0")
        self.simulator(link)
        path = write_ports_file(self.config_home, "COM7:  %s\n" % link)
        status, out, err = run(["--port", "COM7:", "link"], self.env())
        self.assertEqual((status, out), (0, "Communication confirmed!\n"), err)
        listed, _ = self.listing()
        pts = os.path.realpath(link)
        self.assertEqual(listed[pts]["com"], "COM7:")
        self.assertEqual(listed[pts]["rule"], path + ":1")
        self.assertEqual((listed[pts]["driver"], listed[pts]["usb"]), ("pty_slave", None))
        self.assertFalse(listed[pts]["busy"])
        # Only the pty a port name leads to, none of the others open on the machine.
        self.pty()
        listed, _ = self.listing()
        self.assertEqual([d for d in listed if d.startswith("/dev/pts/")], [pts])

    @unittest.skipUnless(shutil.which("strace"), "needs strace (make deps installs it)")
    def test_the_listing_opens_no_device_node(self):
        # An open of a serial line raises DTR and RTS, and its last close drops them.
        modem = os.path.join(self.by_id, "usb-Bench_Modem_0002-if00-port0")
        sim = self.simulator(modem)
        held = self.pty()
        holder = Holder("exclusive mode", held.path, "-")
        self.addCleanup(holder.stop)
        write_ports_file(self.config_home, "COM4: %s\nCOM5: %s\nCOM6: /dev/ptmx\n"
                         % (modem, held.path))
        trace = os.path.join(self.work, "trace")
        env = self.env()
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # LeakSanitizer cannot run under ptrace
        status, out, err = run(["--list-ports", "--json"], env,
                               ["strace", "-f", "-qq", "-o", trace, "-e",
                                "trace=open,openat,openat2,creat"])
        self.assertEqual(status, 0, err)
        listed = {p["device"] for p in json.loads(out)}
        self.assertLessEqual({sim.device, held.path}, listed)
        self.assertNotIn("/dev/ptmx", listed)
        with open(trace, encoding="utf-8", errors="replace") as calls:
            opened = [line.split('"')[1] for line in calls if '"' in line]
        self.assertTrue(opened, "strace saw no open at all")
        # udev's folders of links are read; no node under them.
        self.assertEqual([path for path in opened if is_device_node(path)], [])

    def test_a_link_swapped_during_the_listing_never_lists_the_multiplexer(self):
        terminal = self.pty()
        link = os.path.join(self.devices, "com7")
        os.symlink(terminal.path, link)
        stop = threading.Event()

        def swap():
            # rename(2) replaces the link whole, so that it always leads somewhere.
            spare = link + ".new"
            while not stop.is_set():
                for target in ("/dev/ptmx", terminal.path):
                    os.symlink(target, spare)
                    os.rename(spare, link)

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            seen = set()
            for _ in range(60):
                listed, _ = self.listing(self.env(TARROWIN_DEVICE_DIR=self.devices))
                seen.update(d for d in listed if d.startswith("/dev/pt"))
        finally:
            stop.set()
            swapper.join()
        self.assertLessEqual(seen, {terminal.path})

    def test_the_device_folder_alone_while_set_else_the_users_file(self):
        folder_pty, file_pty, home_pty = self.pty(), self.pty(), self.pty()
        home = os.path.join(self.work, "home")
        home_file = write_ports_file(os.path.join(home, ".config"), "COM3: %s\n" % home_pty.path)
        user_file = write_ports_file(self.config_home, "COM3: %s\nCOM9: %s\n"
                                     % (file_pty.path, file_pty.path))
        os.symlink(folder_pty.path, os.path.join(self.devices, "com3"))
        cases = [
            ("the folder while it is set", self.env(TARROWIN_DEVICE_DIR=self.devices),
             {folder_pty.path: ("COM3:", "TARROWIN_DEVICE_DIR")}),
            ("the user's file, its first line for the pty", self.env(),
             {file_pty.path: ("COM3:", user_file + ":1")}),
            ("~/.config without XDG_CONFIG_HOME", self.env(XDG_CONFIG_HOME=None, HOME=home),
             {home_pty.path: ("COM3:", home_file + ":1")}),
        ]
        for name, env, expected in cases:
            with self.subTest(name):
                listed, _ = self.listing(env)
                named = {device: (p["com"], p["rule"]) for device, p in listed.items()
                         if device.startswith("/dev/pts/")}
                self.assertEqual(named, expected)

    def test_the_open_follows_the_same_lookup(self):
        folder_link = os.path.join(self.devices, "com3")
        file_link = os.path.join(self.work, "bench-modem")
        self.simulator(folder_link)
        self.simulator(file_link, "--crlf")
        write_ports_file(self.config_home, "COM3: %s\n" % file_link)
        in_folder = self.env(TARROWIN_DEVICE_DIR=self.devices)
        status, _, err = run(["--port", "COM3:", "link"], in_folder)
        self.assertEqual(status, 0, err)
        status, _, err = run(["--port", "COM3:", "link"], self.env())
        self.assertEqual(status, 4, err)  # the CR LF modem behind the file's line
        # While the folder is set it stands for every port: its missing entry opens nothing.
        os.unlink(folder_link)
        status, _, err = run(["--port", "COM3:", "link"], in_folder)
        self.assertEqual(status, 2, err)

    # A port's first line, skipped, and what its open then says.
    SKIPPED_LINES = [
        ("COM{n}: rfc2217://127.0.0.1:99999", '"rfc2217://127.0.0.1:99999" is no network port'),
        ("COM{n}: rfc2217://127.0.0.1: 43600", 'gives a URL with a blank in it'),
        ("COM{n}: modem", "gives a device path that does not start with /"),
        ("COM{n}:", "gives no device path after COM{n}:"),
        # The first line that names a port is its line, skipped or not.
        ("COM{n}: rfc2217://127.0.0.1:0\nCOM{n}: {sim}", '"rfc2217://127.0.0.1:0" is no network'),
    ]

    @unittest.skipUnless(os.geteuid() == 0, "needs root to put a modem at a default device")
    def test_a_port_named_on_a_skipped_line_never_falls_back_to_its_default_line(self):
        defaults = sorted(glob.glob("/dev/ttyS[0-9]*"), key=lambda p: int(p[len("/dev/ttyS"):]))
        if not defaults or subprocess.run(["unshare", "-m", "true"]).returncode != 0:
            self.skipTest("no /dev/ttyS<n> to put a modem at, or no private mount namespaces")
        default = defaults[0]
        n = int(default[len("/dev/ttyS"):]) + 1
        sim = self.simulator(os.path.join(self.work, "modem"))
        # The healthy modem stands at the default device, in a mount namespace of the run's own.
        at_default = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                      'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", sim.device,
                      default]
        port = "COM%d:" % n
        write_ports_file(self.config_home, "# nothing for %s\n" % port)
        status, _, err = run(["--port", port, "link"], self.env(), at_default)
        self.assertEqual(status, 0, err)
        for line, reason in self.SKIPPED_LINES:
            line, reason = (text.format(n=n, sim=sim.device) for text in (line, reason))
            with self.subTest(line):
                path = write_ports_file(self.config_home, line + "\n")
                status, out, err = run(["--port", port, "link"], self.env(), at_default)
                self.assertEqual(status, 2, err)
                self.assertIn("Failed opening port.", out)
                self.assertRegex(err, r"\ntarrowin-check: %s:1: .*%s.*; %s opens nothing until "
                                 r"that line is put right\n" % (re.escape(path),
                                                                re.escape(reason),
                                                                re.escape(port)))
                self.assertNotIn(default, err)

    def test_malformed_lines_are_skipped_and_reported_once_with_their_place(self):
        terminal = self.pty()
        path = write_ports_file(self.config_home, "COM5 %s\n\nCOM6: %s\nCOM7: relative/path\n"
                                % (terminal.path, terminal.path))
        listed, err = self.listing()
        self.assertEqual(listed[terminal.path]["com"], "COM6:")
        self.assertEqual(err.splitlines(), [
            "tarrowin-check: %s:1: does not start with a port name such as COM5:; line skipped"
            % path,
            "tarrowin-check: %s:4: gives a device path that does not start with /; line skipped"
            % path,
        ])
        self.simulator(os.path.join(self.work, "modem"))
        write_ports_file(self.config_home, "COM6: %s\n:\n" % os.path.join(self.work, "modem"))
        status, _, err = run(["--port", "COM6:", "link"], self.env())
        self.assertEqual(status, 0, err)
        self.assertEqual([line for line in err.splitlines() if "ports.conf" in line],
                         ["tarrowin-check: %s:2: does not start with a port name such as COM5:;"
                          " line skipped" % path])

    def test_a_path_to_something_that_is_no_tty_opens_nothing(self):
        plain = os.path.join(self.work, "settings.txt")
        with open(plain, "w", encoding="utf-8") as settings:
            settings.write("keep me")
        path = write_ports_file(self.config_home, "COM8: %s\nCOM9: /dev/null\n" % plain)
        for port_name in ("COM8:", "COM9:"):
            with self.subTest(port_name):
                status, out, _ = run(["--port", port_name, "link"], self.env())
                self.assertEqual(status, 2)
                self.assertIn("Failed opening port.", out)
        with open(plain, encoding="utf-8") as settings:
            self.assertEqual(settings.read(), "keep me")
        listed, err = self.listing()
        self.assertNotIn(plain, listed)
        self.assertNotIn("/dev/null", listed)
        self.assertIn("tarrowin-check: COM8: (%s:1) leads to %s, which is no serial line"
                      % (path, plain), err.splitlines())

    def test_a_note_shows_no_control_or_undecodable_byte_of_a_path(self):
        # C1 as UTF-8 and as raw bytes: an 8-bit terminal takes either as its controls.
        name = b"x\xc2\x9d2;RETITLED\xc2\x9c\x9d\x1b[2J"
        plain = os.path.join(os.fsencode(self.work), name)
        with open(plain, "wb") as settings:
            settings.write(b"keep me")
        folder = os.path.join(self.config_home, "tarrowin")
        os.makedirs(folder)
        path = os.path.join(folder, "ports.conf")
        with open(path, "wb") as ports_file:
            ports_file.write(b"COM8: " + plain + b"\n")
        done = subprocess.run([CHECK, "--list-ports"], env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=RUN_BOUND_S)
        self.assertEqual(done.returncode, 0, done.stderr)
        note = ("tarrowin-check: COM8: (%s:1) leads to %s/x?2;RETITLED???[2J, which is no serial "
                "line\n" % (path, self.work)).encode()
        self.assertIn(note, done.stderr)
        self.assertFalse(any(0x80 <= byte <= 0x9f or byte == 0x1b for byte in done.stderr))

    def test_a_claim_held_by_another_process_makes_the_port_busy(self):
        for claim in Holder.CLAIMS:
            with self.subTest(claim):
                terminal = self.pty()
                write_ports_file(self.config_home, "COM2: %s\n" % terminal.path)
                lock_file = "/var/lock/LCK.." + terminal.path[len("/dev/"):].replace("/", "_")
                holder = Holder(claim, terminal.path, lock_file)
                try:
                    listed, _ = self.listing()
                finally:
                    holder.stop()
                entry = listed[terminal.path]
                self.assertTrue(entry["busy"])
                self.assertEqual(entry["lock_pid"],
                                 holder.process.pid if claim == "lock file" else None)
                self.assertEqual(entry["held_by"], {"pid": holder.process.pid, "name": "python3"})
                listed, _ = self.listing()
                self.assertFalse(listed[terminal.path]["busy"])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to run the listing as another user")
    def test_a_user_outside_the_devices_group_is_told_so(self):
        terminal = self.pty()
        group = grp.getgrnam("dialout")
        os.chown(terminal.path, 0, group.gr_gid)
        os.chmod(terminal.path, 0o660)
        write_ports_file(self.config_home, "COM2: %s\n" % terminal.path)
        os.chmod(self.work, 0o755)
        for folder, _, files in os.walk(self.work):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o644)
        outsider = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        status, out, err = run(["--list-ports", "--json"], self.env(), outsider)
        self.assertEqual(status, 0, err)
        entry = {p["device"]: p for p in json.loads(out)}[terminal.path]
        self.assertIsNone(entry["busy"])
        self.assertEqual(entry["busy_unknown_because"],
                         "Permission denied (not in group dialout)")
        # The port lock in a folder of nobody's own, so that the device is what refuses.
        locks = os.path.join(self.work, "locks")
        os.mkdir(locks, 0o755)
        os.chown(locks, pwd.getpwnam("nobody").pw_uid, -1)
        status, _, err = run(["--port", "COM2:", "link"], self.env(TARROWIN_LOCK_DIR=locks),
                             outsider)
        self.assertEqual(status, 2, err)
        self.assertIn("tarrowin-check: cannot open %s: Permission denied %s\n"
                      % (terminal.path, FIX), err)
        # The lock folder as the package makes it: the locks, not the device, refuse first.
        shared_locks = os.path.join(self.work, "shared-locks")
        os.mkdir(shared_locks)
        os.chown(shared_locks, 0, group.gr_gid)
        os.chmod(shared_locks, 0o2775)
        status, _, err = run(["--port", "COM2:", "link"],
                             self.env(TARROWIN_LOCK_DIR=shared_locks), outsider)
        self.assertEqual(status, 2, err)
        self.assertIn("tarrowin-check: cannot take the port lock in %s: Permission denied %s\n"
                      % (shared_locks, FIX), err)


if __name__ == "__main__":
    if not CHECK or not SIM:
        sys.exit("set TARROWIN_CHECK and TARROWIN_MODEM_SIM")
    unittest.main()
