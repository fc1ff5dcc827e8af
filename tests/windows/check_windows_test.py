#!/usr/bin/python3
"""tarrowin-check.exe under Wine, beside the Linux build's tarrowin-check.

Every case runs both programs, each against a simulator of its own, and the test is that the
Windows program's output equals the Linux program's byte for byte, apart from the console's
line ends (text mode writes CR LF for LF), the measured reply time in JSON, and the reason an
open failed, which is the system's own (a device path and errno text on Linux, \\.\COM<n>
and FormatMessage's words on Windows): both must give one, in the same place.

tools/wine/wine-session.sh provides WINEPREFIX (a running wineserver), `make test-windows`
TARROWIN_LINUX_BUILD; CTest
provides the .exe files and names the test class on the command line. Wine maps COM<n> to
$WINEPREFIX/dosdevices/com<n>, where each simulator links its pseudo-terminal.

Where Wine differs from Windows the cases say so:
- share mode 0 does not stop a second open of a port under Wine, so exclusion between
  processes is tested through the named mutex alone;
- a hung-up pseudo-terminal makes Wine's ReadFile spin until the total time-out, so the
- a hung-up pseudo-terminal makes Wine's ReadFile spin until the total time-out, so the
  hang-up faults of a local port are tested on Linux only (a network port's are ours, and
  tested here);
- Wine keeps a port's time-outs with the handle, not the device, so the time-outs put back
  at close cannot be seen from a second open; the line settings can, in the pseudo-
  terminal's termios. Wine's SetCommState also sets the terminal's raw mode bits, which a
  DCB does not hold, so only what a DCB holds is compared;
- Wine sets %APPDATA% itself, whatever the Linux environment says, so the network ports'
  ports file is the prefix's own, shared by every case at once: it names ports no other case
  uses, and holds no faulty line that would add a note to other cases' output.
"""

import atexit
import getpass
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from modem_sim import ModemSim
from network_servers import Ser2net, free_port

CHECK_EXE = os.environ.get("TARROWIN_CHECK_EXE", "")
PEER_EXE = os.environ.get("TARROWIN_PORT_PEER_EXE", "")
PROBE_EXE = os.environ.get("TARROWIN_TERMINATION_PROBE_EXE", "")
PORT_TESTS_EXE = os.environ.get("TARROWIN_PORT_TESTS_EXE", "")
LINUX_BUILD = os.environ.get("TARROWIN_LINUX_BUILD", "")
LINUX_CHECK = os.path.join(LINUX_BUILD, "programs/check/tarrowin-check")
LINUX_PEER = os.path.join(LINUX_BUILD, "tests/support/port_peer")
SIM = os.path.join(LINUX_BUILD, "programs/modem-sim/tarrowin-modem-sim")
DOSDEVICES = os.path.join(os.environ.get("WINEPREFIX", ""), "dosdevices")
# %APPDATA% of the prefix, where Wine keeps it for the user running it.
APPDATA = os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c", "users", getpass.getuser(),
                       "AppData", "Roaming")
# The Linux build's port locks, kept out of the system's lock folder.
LINUX_ENV = dict(os.environ, TARROWIN_LOCK_DIR=tempfile.mkdtemp(prefix="tarrowin-locks-"))
atexit.register(shutil.rmtree, LINUX_ENV["TARROWIN_LOCK_DIR"], True)

RUN_BOUND_S = 60  # the status query's 25 s read, its write and lock waits, Wine's start
LOCK_WAIT_S = 5
OPEN_FAILED = b"Failed opening port. Be sure the Morvane has the port closed!\n"
REPLY_MS = re.compile(rb'"reply_ms":[0-9]+')
REASON_LINE = re.compile(rb"^(Opening port\.\.\.\r?\n)tarrowin-check: [^\r\n]+")
REASON_MEMBER = re.compile(rb'"error":"(?:[^"\\]|\\.)+"')


class Simulator(ModemSim):
    """One tarrowin-modem-sim with its link at LINK, stopped at the end of the `with` block."""

    def __init__(self, link, args=()):
        super().__init__(SIM, link, args)


class Run:
    """One program run, started at once; `finish` collects what it did."""

    def __init__(self, command, env=None):
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self):
        self.stdout, self.stderr = self.process.communicate(timeout=RUN_BOUND_S)
        self.status = self.process.returncode
        self.seconds = time.monotonic() - self.started
        return self


def port_name(number):
    return "COM%d:" % number


def link_name(number):
    return "com%d" % number


def windows_run(*args):
    return Run(["wine", CHECK_EXE, *args])


def linux_run(device_dir, *args):
    return Run([LINUX_CHECK, *args], env=dict(LINUX_ENV, TARROWIN_DEVICE_DIR=device_dir))


def linux_run_with_ports_file(config_home, *args):
    env = {k: v for k, v in LINUX_ENV.items() if k != "TARROWIN_DEVICE_DIR"}
    return Run([LINUX_CHECK, *args], env=dict(env, XDG_CONFIG_HOME=config_home))


def write_ports_text(folder, text):
    """Replaces the file in one step: a program reading it at once sees all lines or none."""
    os.makedirs(os.path.join(folder, "tarrowin"), exist_ok=True)
    path = os.path.join(folder, "tarrowin", "ports.conf")
    with open(path + ".new", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".new", path)
    return path


def write_ports_file(folder, lines):
    return write_ports_text(folder, "".join("COM%d: %s\n" % line for line in lines))


def console_form(linux_bytes):
    """What the Windows console program writes for the Linux program's bytes."""
    return linux_bytes.replace(b"\n", b"\r\n")


def without_reply_time(output):
    return REPLY_MS.sub(b'"reply_ms":MEASURED', output)


def without_system_reason(output):
    output = REASON_LINE.sub(rb"\1tarrowin-check: REASON", output)
    return REASON_MEMBER.sub(b'"error":"REASON"', output)


class SameOutput:
    def assert_same_output(self, windows, linux, json=False):
        expected_out, actual_out = console_form(linux.stdout), windows.stdout
        if json:
            expected_out, actual_out = without_reply_time(expected_out), without_reply_time(actual_out)
        self.assertEqual(without_system_reason(actual_out), without_system_reason(expected_out))
        self.assertEqual(without_system_reason(windows.stderr),
                         without_system_reason(console_form(linux.stderr)))
        self.assertEqual(windows.status, linux.status)


# The test classes run at once in one prefix, so each has ports of its own: the simulator
# cases from COM100: (numbers above 9 need the \\.\ form even on Windows), the others below.
FIRST_CASE_PORT = 100
LOCK_PORTS = (60, 61)
TERMINATION_PORTS = (62, 63, 65, 67)
SEAM_PORT = 64
LISTED_PORTS = (70, 71)
RESTORE_PORT = 66
UNMAPPED_PORT = "COM40:"
FIRST_NETWORK_PORT = 80
TRACE_PORT = 68
SKIPPED_LINE_PORT = 69

# name, test, simulator options, exit status
CASES = [
    ("link confirmed", "link", [], 0),
    ("CR LF line ends", "link", ["--crlf"], 4),
    ("one byte short", "link", ["--truncate", "359"], 4),
    ("flood capped at 511 bytes", "link", ["--flood"], 0),
    ("flood capped at 78 bytes", "status", ["--flood"], 0),
    ("zero byte inside", "link", ["--zero-at", "17"], 4),
    ("silence for 10 s", "link", ["--silent"], 3),
    ("silence for 25 s", "status", ["--silent"], 3),
    ("the worked example", "status", [], 0),
    ("a code page byte", "status", ["--status", r"\x80 1 2 3 4 5 0 7 8 9 10"], 0),
    ("further bytes after the pattern", "link", ["--extra", "151"], 0),
    ("output stopped: the write times out", "link", ["--stop-output"], 2),
]


class SimulatedModem(SameOutput, unittest.TestCase):
    """Every case as text and as JSON, all at once to bound the wait."""

    @classmethod
    def setUpClass(cls):
        cls.runs = {}
        sims = []
        with tempfile.TemporaryDirectory() as device_dir:
            try:
                number = FIRST_CASE_PORT
                for name, test, sim_args, _ in CASES:
                    for mode in ("text", "json"):
                        port = port_name(number)
                        sims.append(Simulator(os.path.join(device_dir, link_name(number)), sim_args))
                        sims.append(Simulator(os.path.join(DOSDEVICES, link_name(number)), sim_args))
                        args = ["--port", port, test] if mode == "text" else \
                               ["--json", "--port", port, test]
                        cls.runs[(name, mode)] = (windows_run(*args), linux_run(device_dir, *args))
                        number += 1
                for windows, linux in cls.runs.values():
                    windows.finish()
                    linux.finish()
            finally:
                for sim in sims:
                    sim.stop()

    def test_windows_output_is_the_linux_output(self):
        for name, _, _, status in CASES:
            for mode in ("text", "json"):
                with self.subTest(name, mode=mode):
                    windows, linux = self.runs[(name, mode)]
                    self.assertEqual(linux.status, status, linux.stdout)
                    self.assert_same_output(windows, linux, json=(mode == "json"))


class ConsoleBreak:
    """A probe process that a test sends a console break (Wine turns SIGINT into one)."""

    BREAK_AFTER_S = 0.5
    EARLY_S = 2.5  # well before the 5 s lock wait and the 10 s read

    def probe(self, *args):
        probe = subprocess.Popen(["wine", PROBE_EXE, *args], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (probe.poll() is None and probe.kill(), probe.wait(),
                                 probe.stdout.close(), probe.stderr.close()))
        self.assertEqual(probe.stdout.readline().strip(), b"ready")
        time.sleep(self.BREAK_AFTER_S)
        probe.send_signal(signal.SIGINT)
        lines = probe.communicate(timeout=RUN_BOUND_S)[0].decode().split()
        self.assertEqual(probe.returncode, 0)
        return lines

    def assert_ended_early(self, outcome, expected):
        result, request, ms = outcome
        self.assertEqual((result, int(request)), (expected, signal.SIGINT))
        self.assertLess(int(ms), self.EARLY_S * 1000)


# name, ser2net accepter, test, simulator options, exit status
NETWORK_CASES = [
    ("link confirmed over rfc2217", "rfc2217", "link", [], 0),
    ("status report over rfc2217", "rfc2217", "status", [], 0),
    # The telnet commands first (IAC is 0xFF): the status read keeps the first 78 bytes.
    ("a reply of byte values from 0xFF down over rfc2217", "rfc2217", "status",
     ["--status", "".join("\\x%02x" % b for b in range(255, 0, -1))], 4),
    ("link confirmed over a raw socket", "raw", "link", [], 0),
    ("status report over a raw socket", "raw", "status", [], 0),
    ("silence for 10 s over rfc2217", "rfc2217", "link", ["--silent"], 3),
]
SCHEMES = {"rfc2217": "rfc2217", "raw": "socket"}  # ser2net's accepter, the URL's scheme


class NetworkPorts(SameOutput, ConsoleBreak, unittest.TestCase):
    """COM names that a ports file gives network ports, through a real ser2net in front of the
    simulators: the Windows program's output is the Linux program's, each through a server
    connection of its own."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarrowin-network-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        # Each side of each case: a simulator, and a ser2net in front of it.
        planned = [((name, mode), kind, sim_args)
                   for name, kind, _, sim_args, _ in NETWORK_CASES for mode in ("text", "json")]
        planned.append(("break", "rfc2217", ["--silent"]))
        planned.append(("hang-up", "rfc2217", ["--delay", "3000"]))
        cls.numbers, cls.servers = {}, {}
        lines = {"windows": [], "linux": []}
        for number, (key, kind, sim_args) in enumerate(planned, FIRST_NETWORK_PORT):
            cls.numbers[key] = number
            for side in lines:
                sim = Simulator(os.path.join(cls.work, "modem%d-%s" % (number, side)), sim_args)
                cls.addClassCleanup(sim.stop)
                server = Ser2net(cls.work, sim.device)
                cls.addClassCleanup(server.stop)
                cls.servers[(key, side)] = server
                port = server.rfc2217_port if kind == "rfc2217" else server.raw_port
                lines[side].append((number, "%s://127.0.0.1:%d" % (SCHEMES[kind], port)))
        cls.refused_number = FIRST_NETWORK_PORT + len(planned)
        cls.refused_port = free_port()
        for side in lines:
            lines[side].append((cls.refused_number, "rfc2217://127.0.0.1:%d" % cls.refused_port))
        cls.config_home = os.path.join(cls.work, "config")
        cls.addClassCleanup(os.remove, write_ports_file(APPDATA, lines["windows"]))
        write_ports_file(cls.config_home, lines["linux"])

    def both(self, *args):
        return windows_run(*args), linux_run_with_ports_file(self.config_home, *args)

    def test_windows_output_is_the_linux_output(self):
        runs = {}
        for name, _, test, _, _ in NETWORK_CASES:
            for mode in ("text", "json"):
                args = ["--port", port_name(self.numbers[(name, mode)]), test]
                runs[(name, mode)] = self.both(*(args if mode == "text" else ["--json", *args]))
        for name, _, _, _, status in NETWORK_CASES:
            for mode in ("text", "json"):
                with self.subTest(name, mode=mode):
                    windows, linux = (run.finish() for run in runs[(name, mode)])
                    self.assertEqual(linux.status, status, linux.stderr)
                    self.assert_same_output(windows, linux, json=(mode == "json"))
        # Each side is checked against the other, and one of them against the bytes sent.
        windows = runs[(NETWORK_CASES[2][0], "json")][0]
        self.assertIn(b'"reply_hex":"' + bytes(range(255, 177, -1)).hex().encode() + b'"',
                      windows.stdout)

    def test_a_refused_connection_fails_the_open_with_the_reason(self):
        port = port_name(self.refused_number)
        for mode in ([], ["--json"]):
            with self.subTest(mode=mode):
                windows, linux = (run.finish() for run in self.both(*mode, "--port", port, "link"))
                self.assertEqual(linux.status, 2)
                self.assert_same_output(windows, linux, json=bool(mode))
                # The system's own words follow, Wine's as Windows' would.
                reason = b"cannot connect to 127.0.0.1:%d: " % self.refused_port
                self.assertIn(reason, windows.stdout if mode else windows.stderr)

    def test_a_server_that_ends_during_the_read_is_a_hang_up(self):
        runs = self.both("--port", port_name(self.numbers["hang-up"]), "link")
        for run in runs:
            lines = run.process.stderr.readline() + run.process.stderr.readline()
            self.assertEqual(lines.replace(b"\r\n", b"\n"), b"Opening port...\nSending command...\n")
        killed = time.monotonic()
        for side in ("windows", "linux"):
            self.servers[("hang-up", side)].kill()
        windows, linux = (run.finish() for run in runs)
        url = b"rfc2217://127.0.0.1:%d" % self.servers[("hang-up", "windows")].rfc2217_port
        self.assertRegex(windows.stderr.splitlines()[-1],
                         rb"^tarrowin-check: %s went away during the test: \S" % re.escape(url))
        # Each side names its own server.
        for run, side in ((windows, "windows"), (linux, "linux")):
            run.stderr = run.stderr.replace(
                b"127.0.0.1:%d" % self.servers[("hang-up", side)].rfc2217_port, b"SERVER")
        self.assert_same_output(windows, linux)
        # The read ends at once, long before its 10 s limit.
        self.assertLess(time.monotonic() - killed, 5)

    def test_a_console_break_ends_a_network_read_and_the_port_closes(self):
        lines = self.probe("read", port_name(self.numbers["break"]))
        self.assert_ended_early(lines[0:3], "0")
        self.assert_ended_early(lines[3:6], "0")
        self.assertEqual(lines[6:], ["closed"])


def listed_rows(text):
    """{port name: (the row's words, its indented lines joined by blanks)} of --list-ports."""
    rows, current = {}, None
    for line in text.splitlines()[1:]:
        if line.startswith(b" "):
            words, details = rows[current]
            rows[current] = (words, (details + b" " + line.strip()).strip())
        else:
            current = line.split()[0]
            rows[current] = (line.split(), b"")
    return rows


def windows_path(path):
    """The Unix path as Wine's Z: drive names it."""
    return "Z:" + path.replace("/", "\\")


class PortsFiles(unittest.TestCase):
    """%APPDATA%'s ports file before %ProgramData%'s. Wine sets both variables itself for a
    program it starts, so cmd's `set` gives them to one run, as a Windows shell would."""

    def run_with_folders(self, app_data, program_data, *args):
        command = "set APPDATA=%s&& set ProgramData=%s&& %s %s" % (
            windows_path(app_data), windows_path(program_data), windows_path(CHECK_EXE),
            " ".join(args))
        return Run(["wine", "cmd", "/c", command]).finish()

    def test_the_files_in_turn_their_network_lines_and_their_faulty_lines(self):
        with tempfile.TemporaryDirectory() as work:
            app_data, program_data = os.path.join(work, "app"), os.path.join(work, "program")
            app_file = write_ports_text(app_data, "COM5 rfc2217://127.0.0.1:2217\n"
                                                  "COM90: rfc2217://127.0.0.1:2217  # the roof\n"
                                                  "COM91: /dev/ttyUSB0\n"
                                                  "COM92: socket://[::1]:65536\n")
            # As Notepad saves UTF-8: a byte order mark first.
            program_file = write_ports_text(program_data, "\ufeffCOM90: socket://127.0.0.1:1\n"
                                                          "COM93: socket://[::1]:4001\n")
            listing = self.run_with_folders(app_data, program_data, "--list-ports")
            opened = self.run_with_folders(app_data, program_data, "--port", "COM91:", "link")
        app_shown = windows_path(app_file).encode()
        self.assertEqual(listing.status, 0, listing.stderr)
        rows = [(words[:4], details) for words, details in listed_rows(listing.stdout).values()
                if b"://" in words[1]]
        note = b"(a network port: only the server knows whether its line is in use)"
        self.assertEqual(rows, [
            ([b"COM90:", b"rfc2217://127.0.0.1:2217", b"rfc2217", b"use"],
             b"named by " + app_shown + b":2 " + note),
            ([b"COM93:", b"socket://[::1]:4001", b"socket", b"use"],
             b"named by " + windows_path(program_file).encode() + b":2 " + note),
        ])
        notes = [b"tarrowin-check: %s:1: does not start with a port name such as COM5:" % app_shown,
                 b"tarrowin-check: %s:3: gives a device path; on Windows a line gives "
                 b"rfc2217://HOST:PORT or socket://HOST:PORT" % app_shown,
                 b'tarrowin-check: %s:4: "socket://[::1]:65536" is no network port: the port is '
                 b"not a number from 1 to 65535" % app_shown]
        self.assertEqual(listing.stderr, b"".join(note + b"; line skipped\r\n" for note in notes))
        # A COM name whose line was skipped opens nothing, not the system's port of that name.
        self.assertEqual((opened.status, opened.stdout), (2, console_form(OPEN_FAILED)))
        self.assertIn(b"\r\n" + notes[1] + b"; COM91: opens nothing until that line is put right"
                      b"\r\n", opened.stderr)
        self.assertNotIn(b"\\\\.\\COM91", opened.stderr)

    # A port's first line, skipped, and what its open then says, on Linux as on Windows.
    SKIPPED_LINES = [
        ("COM{n}: rfc2217://127.0.0.1:99999", '"rfc2217://127.0.0.1:99999" is no network port'),
        ("COM{n}: rfc2217://127.0.0.1: 43600", "gives a URL with a blank in it"),
        ("COM{n}: modem", "gives a device path that does not start with /"),
        ("COM{n}:", "gives no device path after COM{n}:"),
        # The first line that names a port is its line, skipped or not.
        ("COM{n}: socket://127.0.0.1:0\nCOM{n}: socket://127.0.0.1:4001",
         '"socket://127.0.0.1:0" is no network port'),
    ]

    def test_a_port_named_on_a_skipped_line_never_reaches_the_systems_port(self):
        number = SKIPPED_LINE_PORT
        port = port_name(number)
        device = r"\Device\TarrowinTest%d" % number
        with tempfile.TemporaryDirectory() as work:
            app_data, program_data, config_home = (os.path.join(work, name)
                                                   for name in ("app", "program", "config"))
            try:
                register_port(device, number)
                # A healthy modem at the system's port of that name.
                with Simulator(os.path.join(DOSDEVICES, link_name(number)), []):
                    write_ports_text(app_data, "# nothing for %s\n" % port)
                    healthy = self.run_with_folders(app_data, program_data, "--port", port, "link")
                    self.assertEqual((healthy.status, healthy.stdout),
                                     (0, b"Communication confirmed!\r\n"), healthy.stderr)
                    for line, reason in self.SKIPPED_LINES:
                        line, reason = (text.format(n=number) for text in (line, reason))
                        with self.subTest(line):
                            app_file = write_ports_text(app_data, line + "\n")
                            linux_file = write_ports_text(config_home, line + "\n")
                            windows = self.run_with_folders(app_data, program_data,
                                                            "--port", port, "link")
                            linux = linux_run_with_ports_file(config_home, "--port", port,
                                                              "link").finish()
                            self.assertEqual((windows.status, windows.stdout),
                                             (2, console_form(OPEN_FAILED)))
                            shown = windows_path(app_file).encode()
                            self.assertRegex(windows.stderr, rb"\r\ntarrowin-check: %s:1: .*%s.*; "
                                             rb"%s opens nothing until that line is put right\r\n"
                                             % (re.escape(shown), re.escape(reason.encode()),
                                                re.escape(port.encode())))
                            # The same words as on Linux, each naming its own file.
                            self.assertEqual(
                                (windows.status, windows.stdout,
                                 windows.stderr.replace(shown, b"FILE")),
                                (linux.status, console_form(linux.stdout),
                                 console_form(linux.stderr).replace(linux_file.encode(),
                                                                    b"FILE")))
                    # A device path, which Windows cannot use, in the file asked first: the
                    # later file's line for the port does not stand in for it.
                    write_ports_text(app_data, "%s /dev/ttyS0\n" % port)
                    write_ports_text(program_data, "%s socket://127.0.0.1:4001\n" % port)
                    opened = self.run_with_folders(app_data, program_data, "--port", port, "link")
                    listing = self.run_with_folders(app_data, program_data, "--list-ports",
                                                    "--json")
            finally:
                unregister_port(device)
        self.assertEqual((opened.status, opened.stdout), (2, console_form(OPEN_FAILED)))
        self.assertIn(b":1: gives a device path; on Windows a line gives rfc2217://HOST:PORT or "
                      b"socket://HOST:PORT; %s opens nothing until that line is put right\r\n"
                      % port.encode(), opened.stderr)
        self.assertNotIn(b"4001", opened.stderr)
        # The system's port stays listed, but the name no longer leads to it.
        self.assertEqual(listing.status, 0, listing.stderr)
        entries = json.loads(listing.stdout)
        self.assertEqual([entry["com"] for entry in entries
                          if entry["device"] == "\\\\.\\COM%d" % number], [None])
        self.assertNotIn(port, [entry["com"] for entry in entries])


class SeamOnAPort(unittest.TestCase):
    """The GoogleTest suite of the Win32 seam on a port that a healthy simulator serves."""

    def test_win32_port_suite(self):
        with Simulator(os.path.join(DOSDEVICES, link_name(SEAM_PORT)), []):
            run = subprocess.run(["wine", PORT_TESTS_EXE], stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=RUN_BOUND_S,
                                 env=dict(os.environ, TARROWIN_TEST_PORT=port_name(SEAM_PORT)))
        self.assertEqual(run.returncode, 0, run.stdout.decode(errors="replace"))


class Lock(SameOutput, unittest.TestCase):
    """The port's named mutex, held by a second process, keeps the open out for 5 s."""

    def hold_lock(self, command):
        peer = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=LINUX_ENV)
        self.addCleanup(lambda: (peer.kill(), peer.wait(), peer.stdout.close()))
        self.assertEqual(peer.stdout.readline().strip(), b"locked")
        return peer

    def test_lock_held_by_a_second_windows_process(self):
        with tempfile.TemporaryDirectory() as device_dir:
            number = LOCK_PORTS[0]
            with Simulator(os.path.join(DOSDEVICES, link_name(number)), []), \
                 Simulator(os.path.join(device_dir, link_name(number)), []):
                self.hold_lock(["wine", PEER_EXE, "lock", port_name(number)])
                self.hold_lock([LINUX_PEER, "lock", port_name(number)])
                windows = windows_run("--port", port_name(number), "link")
                linux = linux_run(device_dir, "--port", port_name(number), "link")
                windows.finish()
                linux.finish()
        self.assertEqual(linux.stdout, OPEN_FAILED)
        self.assert_same_output(windows, linux)
        self.assertGreaterEqual(windows.seconds, LOCK_WAIT_S - 0.1)

    def test_lock_of_a_killed_owner_dies_with_it(self):
        # The holder had the only other handle: its end ends the mutex, and the next open has
        # a fresh one. (With a handle kept elsewhere the next wait would report it abandoned;
        # the platform tests cover that between threads.)
        number = LOCK_PORTS[1]
        with Simulator(os.path.join(DOSDEVICES, link_name(number)), []):
            peer = self.hold_lock(["wine", PEER_EXE, "lock", port_name(number)])
            peer.kill()
            peer.wait()
            run = windows_run("--port", port_name(number), "link").finish()
        self.assertEqual((run.status, run.stdout), (0, b"Communication confirmed!\r\n"))


class Termination(ConsoleBreak, unittest.TestCase):
    """A console break ends a lock wait or a read early, and every later one at once, so the
    port is closed the normal way."""

    def test_break_ends_the_lock_wait(self):
        name = port_name(TERMINATION_PORTS[0])
        peer = subprocess.Popen(["wine", PEER_EXE, "lock", name], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (peer.kill(), peer.wait(), peer.stdout.close()))
        self.assertEqual(peer.stdout.readline().strip(), b"locked")
        lines = self.probe("lock", name)
        self.assert_ended_early(lines[0:3], "timeout")
        self.assert_ended_early(lines[3:6], "timeout")

    def test_break_ends_the_read_and_the_port_closes(self):
        number = TERMINATION_PORTS[1]
        with Simulator(os.path.join(DOSDEVICES, link_name(number)), ["--silent"]):
            lines = self.probe("read", port_name(number))
        self.assert_ended_early(lines[0:3], "0")
        self.assert_ended_early(lines[3:6], "0")
        self.assertEqual(lines[6:], ["closed"])


    def test_break_ends_tarrowin_check_as_interrupted(self):
        # On Linux the program ends by the signal itself; a Windows process has no such end and
        # exits with 128 + 2, as a shell on Linux would report it.
        number = TERMINATION_PORTS[2]
        with Simulator(os.path.join(DOSDEVICES, link_name(number)), ["--delay", "4000"]):
            run = windows_run("--port", port_name(number), "link")
            progress = run.process.stderr.readline() + run.process.stderr.readline()
            self.assertEqual(progress, b"Opening port...\r\nSending command...\r\n")
            run.process.send_signal(signal.SIGINT)
            run.finish()
            self.assertEqual((run.status, run.stdout), (128 + signal.SIGINT, b""))
            self.assertEqual(run.stderr, b"tarrowin-check: interrupted by a console break; "
                                         b"the port was closed\r\n")
            self.assertLess(run.seconds, 3)
            after = windows_run("--port", port_name(number), "link").finish()
        self.assertEqual((after.status, after.stdout), (0, b"Communication confirmed!\r\n"))


SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"


def register_port(kernel_device, number):
    """The value a serial driver writes for its port: Wine writes it only for the ports it
    finds at its start, so a dosdevices link made later needs it beside."""
    subprocess.run(["wine", "reg", "add", SERIALCOMM, "/v", kernel_device, "/t", "REG_SZ",
                    "/d", "COM%d" % number, "/f"], check=True, capture_output=True, timeout=60)


def unregister_port(kernel_device):
    subprocess.run(["wine", "reg", "delete", SERIALCOMM, "/v", kernel_device, "/f"],
                   capture_output=True, timeout=60)


class Traces(unittest.TestCase):
    """tarrowin-check.exe --trace on a paced reply: the reply byte for byte, what ended the
    read, and the result of the untraced run. The driver gathers a read whole: one piece."""

    def test_a_traced_link_check(self):
        pattern = b"".join(format(k, "016b").encode() + b"x\n" for k in range(20))
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace.txt")
            with Simulator(os.path.join(DOSDEVICES, link_name(TRACE_PORT)), ["--paced"]):
                port = port_name(TRACE_PORT)
                plain = windows_run("--json", "--port", port, "link").finish()
                traced = windows_run("--json", "--port", port, "--trace",
                                     windows_path(trace), "link").finish()
            self.assertEqual(without_reply_time(traced.stdout), without_reply_time(plain.stdout))
            self.assertEqual((traced.status, plain.status), (0, 0), traced.stderr)
            with open(trace, encoding="ascii") as text:
                lines = text.read().split("\n")[:-1]
        heading = dict(line[2:].split("\t", 1) for line in lines if line.startswith("# "))
        self.assertEqual((heading["port"], heading["device"], heading["test"]),
                         (port, "\\\\.\\COM%d" % TRACE_PORT, "link"))
        events = [line.split("\t") for line in lines if not line.startswith("#")]
        chunks = [dict(f.split("=", 1) for f in event[2:]) for event in events
                  if event[1] == "chunk"]
        self.assertEqual(b"".join(bytes.fromhex(chunk["hex"]) for chunk in chunks), pattern)
        ends = [event for event in events if event[1] == "end"]
        self.assertIn("rule=interval", ends[0])

    def test_an_unwritable_trace_is_exit_5(self):
        with Simulator(os.path.join(DOSDEVICES, link_name(TRACE_PORT)), []):
            run = windows_run("--json", "--port", port_name(TRACE_PORT), "--trace",
                              "Z:\\nonexistent\\trace.txt", "link").finish()
        self.assertEqual(run.status, 5, run.stderr)
        self.assertEqual(json.loads(run.stdout)["verdict"], "confirmed")
        self.assertIn(b"cannot write the trace", run.stderr)


class PortList(unittest.TestCase):
    """--list-ports lists what the registry's SERIALCOMM names, as Windows programs do, and
    says why when the use of a port cannot be told. Wine lets a second open of a port
    through, where Windows refuses it, so a busy port cannot be shown here."""

    def test_a_registered_port_is_listed_and_an_unreachable_one_says_why(self):
        linked, dangling = LISTED_PORTS
        devices = {number: r"\Device\TarrowinTest%d" % number for number in LISTED_PORTS}
        try:
            for number, device in devices.items():
                register_port(device, number)
            with Simulator(os.path.join(DOSDEVICES, link_name(linked)), []):
                text = windows_run("--list-ports").finish()
                listed = windows_run("--list-ports", "--json").finish()
        finally:
            for device in devices.values():
                unregister_port(device)
        self.assertEqual((listed.status, text.status), (0, 0), listed.stderr)
        entries = {entry["com"]: entry for entry in json.loads(listed.stdout)}
        self.assertEqual(entries[port_name(linked)], {
            "device": "\\\\.\\COM%d" % linked, "com": port_name(linked),
            "rule": "the registry's SERIALCOMM", "driver": devices[linked],
            "description": None, "by_id": [], "by_path": [], "usb": None, "busy": False,
            "lock_pid": None, "held_by": None, "busy_unknown_because": None})
        unreachable = entries[port_name(dangling)]
        self.assertIsNone(unreachable["busy"])
        self.assertTrue(unreachable["busy_unknown_because"], unreachable)
        rows = listed_rows(text.stdout)
        self.assertIn(b"free", rows[port_name(linked).encode()][0])
        words, details = rows[port_name(dangling).encode()]
        self.assertEqual(words[3:5], [b"use", b"unknown"])
        self.assertIn("(%s)" % unreachable["busy_unknown_because"], details.decode())


def dcb_part_of_termios(device):
    """The settings a DCB holds, from `stty -a`: speed, byte size, parity, stop bits, flow."""
    words = subprocess.run(["stty", "-a", "-F", device], check=True, capture_output=True,
                           text=True).stdout.replace(";", " ").split()
    shown = {"speed": words[words.index("speed") + 1]}
    shown["size"] = next(word for word in words if re.fullmatch(r"cs[5-8]", word))
    for flag in ("parenb", "parodd", "cstopb", "crtscts", "ixon", "ixoff"):
        shown[flag] = flag in words
    return shown


class LineRestore(unittest.TestCase):
    """A port found at other settings than the test's is put back at them when it closes."""

    # 1200 baud, two stop bits, RTS/CTS and XON/XOFF: none of it what the test sets (9600
    # 8N1, no flow control). A pseudo-terminal keeps 8 bits without parity whatever it is told.
    FOUND = ["1200", "cstopb", "crtscts", "ixon", "ixoff"]

    def test_the_found_settings_are_back_after_a_run(self):
        number = RESTORE_PORT
        with Simulator(os.path.join(DOSDEVICES, link_name(number)), []) as sim:
            subprocess.run(["stty", "-F", sim.device, *self.FOUND], check=True)
            found = dcb_part_of_termios(sim.device)
            run = windows_run("--port", port_name(number), "link").finish()
            after = dcb_part_of_termios(sim.device)
        self.assertEqual((run.status, run.stdout), (0, b"Communication confirmed!\r\n"),
                         run.stderr)
        self.assertEqual(found, {"speed": "1200", "size": "cs8", "parenb": False,
                                 "parodd": False, "cstopb": True, "crtscts": True,
                                 "ixon": True, "ixoff": True})
        self.assertEqual(after, found)


class UnixSignalsUnderWine(unittest.TestCase):
    """SIGTERM and SIGHUP are Wine's own business: it passes neither to a Windows program (on
    Windows they do not exist) and ends the process at once, as ending a process does on
    Windows. The system then closes the port and lets go of its lock, so the next run opens
    it at once; the settings are not put back, which only the console's events allow."""

    def test_the_next_run_opens_the_port_at_once(self):
        number = TERMINATION_PORTS[3]
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig.name), \
                 Simulator(os.path.join(DOSDEVICES, link_name(number)), ["--delay", "4000"]):
                run = windows_run("--port", port_name(number), "link")
                progress = run.process.stderr.readline() + run.process.stderr.readline()
                self.assertEqual(progress, b"Opening port...\r\nSending command...\r\n")
                run.process.send_signal(sig)
                run.finish()
                self.assertEqual((run.status, run.stdout, run.stderr), (-sig, b"", b""))
                after = windows_run("--port", port_name(number), "link").finish()
                self.assertEqual((after.status, after.stdout),
                                 (0, b"Communication confirmed!\r\n"))
                self.assertLess(after.seconds, LOCK_WAIT_S)


class PortNames(SameOutput, unittest.TestCase):
    """Names that name no port, and a port number that Wine maps to nothing."""

    def test_names_that_open_nothing(self):
        names = [UNMAPPED_PORT, "COM99999:", "", "com2", "COM2", "../com2", "COM2:/", "COM02:",
                 "COM\u00e9:", "COM2\U0001F600"]
        with tempfile.TemporaryDirectory() as device_dir:
            for name in names:
                for mode in ([], ["--json"]):
                    with self.subTest(name, mode=mode):
                        args = [*mode, "--port", name, "link"]
                        windows = windows_run(*args).finish()
                        linux = linux_run(device_dir, *args).finish()
                        self.assertEqual(linux.status, 2)
                        self.assert_same_output(windows, linux, json=bool(mode))


class CommandLine(SameOutput, unittest.TestCase):
    """Usage errors and --version read as on Linux; the help tells the Windows port lookup,
    its ports files included."""

    def test_usage_errors_and_version(self):
        for args in (["--version"], ["--bogus", "link"], [], ["--port"], ["ping"]):
            with self.subTest(args):
                self.assert_same_output(windows_run(*args).finish(),
                                        linux_run("/nonexistent", *args).finish())

    def test_help_describes_the_windows_port_names(self):
        windows = windows_run("--help").finish()
        linux = linux_run("/nonexistent", "--help").finish()
        self.assertEqual((windows.status, windows.stderr), (0, b""))
        system_parts = re.compile(rb"  --port NAME .*?(?=  --json)|  --list-ports .*?(?=  -h)",
                                  re.S)
        for windows_lookup in (b"the system's \\\\.\\COM<n>", b"%APPDATA%\\tarrowin\\ports.conf",
                               b"%ProgramData%\\tarrowin\\ports.conf"):
            self.assertIn(windows_lookup, windows.stdout)
        for linux_only in (b"TARROWIN_DEVICE_DIR", b"/ports.conf", b"ttyS"):
            self.assertNotIn(linux_only, windows.stdout)
        self.assertEqual(system_parts.sub(b"", windows.stdout),
                         system_parts.sub(b"", console_form(linux.stdout)))


if __name__ == "__main__":
    for program in (CHECK_EXE, PEER_EXE, PROBE_EXE, PORT_TESTS_EXE, LINUX_CHECK, LINUX_PEER, SIM,
                    "/usr/sbin/ser2net"):
        if not os.access(program, os.R_OK):
            sys.exit("missing %s: run through make test-windows" % program)
    unittest.main()
