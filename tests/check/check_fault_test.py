#!/usr/bin/python3
"""tarrowin-check under faults, on real processes and pseudo-terminals.

A signal in each phase of each test, output to a closed pipe or a full device, a terminal
that must not be driven by the modem's bytes, and a lock folder that only the serial group
can use. After each fault the port must be free at once: the next run succeeds without a
lock wait, and picocom run as an unprivileged member of the group opens it.

CTest passes the programs in TARROWIN_CHECK, TARROWIN_MODEM_SIM and TARROWIN_PORT_PEER, the
private lock folder in TARROWIN_LOCK_DIR, and names the test class to run.
"""

import concurrent.futures
import fcntl
import grp
import json
import os
import pty
import re
import select
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from modem_sim import ModemSim  # noqa: E402

CHECK = os.environ.get("TARROWIN_CHECK", "")
SIM = os.environ.get("TARROWIN_MODEM_SIM", "")
# Set when the program runs under qemu-user, which adds a line of its own after the last of a
# program that a core-dumping signal (SIGQUIT) ends.
EMULATOR = os.environ.get("TARROWIN_EMULATOR", "")
PEER = os.environ.get("TARROWIN_PORT_PEER", "")

NOBODY = 65534
DIALOUT = grp.getgrnam("dialout").gr_gid
AS_OUTSIDER = ["/usr/bin/setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
               "--clear-groups", "--"]
AS_MEMBER = ["/usr/bin/setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
             "--groups=%d" % DIALOUT, "--"]
TIOCGEXCL = 0x80045440

OPENING = b"Opening port...\n"
SENDING = b"Sending command...\n"
# The next run finds the port free: far less than the 5 s it would wait for a held lock.
AT_ONCE_S = 4.5
RUN_BOUND_S = 40
WORKERS = 6


def signal_name(sig):
    """The C library's name, which Python spells differently for one signal."""
    return "SIGPOLL" if sig == signal.SIGIO else sig.name


def interrupted_line(name):
    return b"tarrowin-check: interrupted by %s; the port was closed\n" % name.encode()


def wait_until(condition, limit=10):
    deadline = time.monotonic() + limit
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)
    return condition()


def full_pipe(room):
    """A pipe nobody reads, filled so that only `room` more bytes fit: a write of up to
    `room` bytes completes, the next one blocks."""
    read_end, write_end = os.pipe()
    os.write(write_end, b"." * (fcntl.fcntl(write_end, fcntl.F_GETPIPE_SZ) - room))
    return read_end, write_end


def drain(fd):
    """Everything in the pipe once its writers are gone."""
    data = b""
    while chunk := os.read(fd, 65536):
        data += chunk
    os.close(fd)
    return data


def uucp_lock_file(device):
    return "/var/lock/LCK.." + device[len("/dev/"):].replace("/", "_")


def lock_file_pid(path):
    """The pid an HDB lock file names, or None without one."""
    try:
        with open(path, encoding="ascii") as lock_file:
            return int(lock_file.read().strip() or 0)
    except (FileNotFoundError, ValueError):
        return None


def line_settings(device):
    return subprocess.run(["stty", "-g", "-F", device], check=True,
                          capture_output=True).stdout


def exclusive(device):
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        value = bytearray(4)
        fcntl.ioctl(fd, TIOCGEXCL, value)
        return value != bytearray(4)
    finally:
        os.close(fd)


def resume_output(device):
    """Undoes the simulator's --stop-output, so that the next run can write."""
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        termios.tcflow(fd, termios.TCOON)
    finally:
        os.close(fd)


def picocom_opens(device):
    """picocom as an unprivileged member of the serial group: the kernel refuses it a tty
    left in exclusive mode, which root would not notice."""
    run = subprocess.run(AS_MEMBER + ["picocom", "-q", "-X", "-b", "9600", device],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
    return run.returncode == 0


class Simulator(ModemSim):
    """One tarrowin-modem-sim on a fresh folder's com<n>, its slave made a serial port's."""

    def __init__(self, number, args=()):
        self.folder = tempfile.TemporaryDirectory()
        os.chmod(self.folder.name, 0o755)
        self.port = "COM%d:" % number
        super().__init__(SIM, os.path.join(self.folder.name, "com%d" % number), args,
                         stderr=subprocess.DEVNULL)
        os.chown(self.device, 0, DIALOUT)
        os.chmod(self.device, 0o660)

    def stop(self):
        super().stop()
        self.folder.cleanup()


class CheckRun:
    """One tarrowin-check; progress lines can be awaited while it runs."""

    def __init__(self, sim, args, prefix=(), env=None, **streams):
        environment = dict(os.environ, TARROWIN_DEVICE_DIR=sim.folder.name, **(env or {}))
        self.started = time.monotonic()
        options = dict(stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
        options.update(streams)
        self.process = subprocess.Popen([*prefix, CHECK, "--port", sim.port, *args],
                                        env=environment, **options)
        self.stderr = b""

    def await_progress(self, line, limit=10):
        deadline = time.monotonic() + limit
        fd = self.process.stderr.fileno()
        while line not in self.stderr and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
            chunk = os.read(fd, 4096) if ready else b""
            if ready and not chunk:
                break
            self.stderr += chunk
        return line in self.stderr

    def finish(self):
        out, err = self.process.communicate(timeout=RUN_BOUND_S)
        self.stdout = out or b""
        self.stderr += err or b""
        if EMULATOR:
            self.stderr = re.sub(rb"qemu: uncaught target signal [^\n]*\n\Z", b"", self.stderr)
        self.status = self.process.returncode
        self.seconds = time.monotonic() - self.started
        return self


def run_check(sim, *args, **kwargs):
    return CheckRun(sim, list(args), **kwargs).finish()


class LockHolder:
    """port_peer holding the port's named lock until stopped."""

    def __init__(self, port, prefix=(), env=None):
        self.process = subprocess.Popen([*prefix, PEER, "lock", port], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, **(env or {})))
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        self.line = self.process.stdout.readline().strip() if ready else b""

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


# qemu-user keeps the host's lowest two real-time signals for itself and hands the program
# each real-time signal two numbers lower: its SIGRTMIN is the host's SIGRTMIN+2, and its
# SIGRTMAX cannot be sent at all (the host's SIGRTMAX arrives as SIGRTMAX-2). The emulator's
# gap: the program still names and ends by what it got.
EMULATED_RT_SHIFT = 2


class SignalCase:
    def __init__(self, number, sig, phase, test):
        self.number, self.sig, self.phase, self.test = number, sig, phase, test
        self.name = "%s during the %s of %s" % (sig.name, phase, test)
        # The signal sent, and the name the program reports for what it gets.
        self.sent, self.received = sig, signal_name(sig)
        if EMULATOR and sig == signal.SIGRTMIN:
            self.sent = sig + EMULATED_RT_SHIFT
        elif EMULATOR and sig == signal.SIGRTMAX:
            self.received = "SIGRTMAX-%d" % EMULATED_RT_SHIFT


# What makes each phase last, and the progress line after which it is under way.
PHASES = {
    "lock wait": ([], OPENING),
    "write": (["--stop-output"], SENDING),
    "read": (["--delay", "1500"], SENDING),
}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGKILL]
# Every other signal whose default would end the process, in the read of one test each.
OTHER_ENDING_SIGNALS = [
    signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
    signal.SIGXCPU, signal.SIGXFSZ, signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT,
    signal.SIGABRT, signal.SIGRTMIN, signal.SIGRTMAX]
SIGNAL_CASES = [SignalCase(100 + index, sig, phase, test)
                for index, (sig, phase, test) in enumerate(
                    (sig, phase, test) for sig in SIGNALS for phase in PHASES
                    for test in ("link", "status"))] + [
                SignalCase(200 + index, sig, "read", ("link", "status")[index % 2])
                for index, sig in enumerate(OTHER_ENDING_SIGNALS)]
# Far enough into the phase to be inside its wait, far from its end.
INTO_PHASE_S = 0.3


def run_signal_case(case):
    """Everything one case saw, for the assertions to judge."""
    sim_args, under_way = PHASES[case.phase]
    seen = {}
    with Simulator(case.number, sim_args) as sim:
        holder = LockHolder(sim.port) if case.phase == "lock wait" else None
        seen["settings"] = line_settings(sim.device)
        run = CheckRun(sim, [case.test])
        seen["reached"] = run.await_progress(under_way)
        time.sleep(INTO_PHASE_S)
        signalled = time.monotonic()
        run.process.send_signal(case.sent)
        run.finish()
        seen["closed_after_s"] = time.monotonic() - signalled
        seen["run"] = run
        if holder:
            holder.stop()
        seen["lock_file_left"] = os.path.exists(uucp_lock_file(sim.device))
        seen["exclusive_left"] = exclusive(sim.device)
        seen["settings_after"] = line_settings(sim.device)
        if case.phase == "write":
            resume_output(sim.device)
        seen["picocom_after_signal"] = picocom_opens(sim.device)
        seen["next"] = run_check(sim, case.test)
        seen["picocom_after_next"] = picocom_opens(sim.device)
    return seen


class SignalMatrix(unittest.TestCase):
    """Each termination signal in each phase of both tests, every other signal that would end
    the process in a read; SIGKILL beside them."""

    @classmethod
    def setUpClass(cls):
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            cls.seen = dict(zip((case.name for case in SIGNAL_CASES),
                                pool.map(run_signal_case, SIGNAL_CASES)))
        graceful = [seen["closed_after_s"] for case, seen in
                    zip(SIGNAL_CASES, cls.seen.values()) if case.sig != signal.SIGKILL]
        print("signal matrix: %d cases in %.1f s; signal to port closed: median %.0f ms, "
              "longest %.0f ms" % (len(SIGNAL_CASES), time.monotonic() - started,
                                   1000 * sorted(graceful)[len(graceful) // 2],
                                   1000 * max(graceful)), file=sys.stderr)

    def test_every_case_closes_the_port_and_the_next_run_succeeds_at_once(self):
        for case in SIGNAL_CASES:
            seen = self.seen[case.name]
            with self.subTest(case.name):
                self.assertTrue(seen["reached"], seen["run"].stderr)
                run = seen["run"]
                self.assertEqual(run.status, -case.sent)
                if case.sig != signal.SIGKILL:
                    self.assertEqual(run.stdout, b"")
                    self.assertTrue(run.stderr.endswith(interrupted_line(case.received)),
                                    run.stderr)
                    self.assertEqual(run.stderr.count(b"\n"),
                                     3 if case.phase != "lock wait" else 2)
                    self.assertFalse(seen["lock_file_left"])
                    self.assertFalse(seen["exclusive_left"])
                    self.assertEqual(seen["settings_after"], seen["settings"])
                    self.assertLess(seen["closed_after_s"], 1.0)
                    self.assertTrue(seen["picocom_after_signal"])
                nxt = seen["next"]
                self.assertEqual(nxt.status, 0, nxt.stderr)
                self.assertEqual(nxt.stderr, OPENING + SENDING)
                self.assertLess(nxt.seconds, AT_ONCE_S + (1.5 if case.phase == "read" else 0))
                self.assertTrue(seen["picocom_after_next"])

    def test_only_a_killed_run_leaves_the_port_claimed_for_the_next_to_take_over(self):
        killed = [case for case in SIGNAL_CASES
                  if case.sig == signal.SIGKILL and case.phase != "lock wait"]
        for case in killed:
            with self.subTest(case.name):
                self.assertTrue(self.seen[case.name]["exclusive_left"])
                self.assertFalse(self.seen[case.name]["picocom_after_signal"])
                self.assertTrue(self.seen[case.name]["lock_file_left"])


class BrokenOutput(unittest.TestCase):
    """Output nobody can take: the run still closes the port and says so in its status."""

    CASES = [
        # name, shell redirection, arguments, status, last line on stderr (None: not seen)
        ("progress and result into head -n1", "2>&1 | head -n1", ["link"], 5, None),
        ("JSON into head -n1", "2>&1 | head -n1", ["--json", "link"], 5, None),
        ("result into a reader gone", "| true", ["link"], 5,
         b"tarrowin-check: write error: Broken pipe\n"),
        ("result into /dev/full", ">/dev/full", ["link"], 5,
         b"tarrowin-check: write error: No space left on device\n"),
        ("JSON into /dev/full", ">/dev/full", ["--json", "status"], 5,
         b"tarrowin-check: write error: No space left on device\n"),
        ("help into /dev/full", ">/dev/full", ["--help"], 5,
         b"tarrowin-check: write error: No space left on device\n"),
        ("result with standard output closed", ">&-", ["link"], 5,
         b"tarrowin-check: write error: Bad file descriptor\n"),
        ("help with standard output closed", ">&-", ["--help"], 5,
         b"tarrowin-check: write error: Bad file descriptor\n"),
    ]

    def test_status_and_a_free_port_after_output_that_could_not_be_written(self):
        for number, (name, redirection, args, status, last_line) in enumerate(self.CASES, 140):
            with self.subTest(name), Simulator(number) as sim:
                # The pipeline's first command is the check: its own status is reported.
                script = ('"$0" --port %s %s %s; s=${PIPESTATUS[0]}; sleep 0.2; exit $s'
                          % (sim.port, " ".join(args), redirection))
                shell = subprocess.run(
                    ["/bin/bash", "-c", script, CHECK], capture_output=True, timeout=RUN_BOUND_S,
                    env=dict(os.environ, TARROWIN_DEVICE_DIR=sim.folder.name))
                self.assertEqual(shell.returncode, status, shell.stderr)
                if last_line is not None:
                    self.assertTrue(shell.stderr.endswith(last_line), shell.stderr)
                self.assertFalse(os.path.exists(uucp_lock_file(sim.device)))
                self.assertFalse(exclusive(sim.device))
                self.assertEqual(run_check(sim, "link").status, 0)


class BlockedOutput(unittest.TestCase):
    """A reader that stops reading never keeps a termination request from ending the run."""

    def assert_port_free(self, sim, settings):
        self.assertFalse(os.path.exists(uucp_lock_file(sim.device)))
        self.assertFalse(exclusive(sim.device))
        self.assertEqual(line_settings(sim.device), settings)
        nxt = run_check(sim, "link")
        self.assertEqual(nxt.status, 0, nxt.stderr)
        self.assertLess(nxt.seconds, AT_ONCE_S)

    def test_a_request_ends_a_run_whose_progress_line_blocks_with_the_port_open(self):
        ends = []
        for number, sig in enumerate((signal.SIGTERM, signal.SIGINT, signal.SIGHUP,
                                      signal.SIGUSR1), 170):
            with self.subTest(sig.name), Simulator(number) as sim:
                settings = line_settings(sim.device)
                read_end, write_end = full_pipe(room=len(OPENING))
                run = CheckRun(sim, ["link"], stderr=write_end)
                os.close(write_end)
                self.assertTrue(wait_until(lambda: os.path.exists(uucp_lock_file(sim.device))))
                time.sleep(INTO_PHASE_S)
                self.assertIsNone(run.process.poll())
                signalled = time.monotonic()
                run.process.send_signal(sig)
                run.process.wait(timeout=RUN_BOUND_S)
                ended_after_s = time.monotonic() - signalled
                ends.append(ended_after_s)
                written = drain(read_end)
                self.assertEqual(run.process.returncode, -sig)
                self.assertLess(ended_after_s, 1.0)
                # The blocked line and the note after it were abandoned, not waited for.
                self.assertTrue(written.endswith(b"." + OPENING), written[-64:])
                self.assert_port_free(sim, settings)
        print("blocked progress line, signal to end: %s"
              % ", ".join("%.0f ms" % (1000 * s) for s in ends), file=sys.stderr)

    def test_lines_that_wait_for_a_slow_reader_arrive_whole_and_in_order(self):
        # No room for the first line, or room for it and part of the next: what goes out at
        # once and what has to wait for the reader must still make the run's own text.
        for number, room in ((194, 5), (195, len(OPENING) + 5)):
            with self.subTest(room=room), Simulator(number) as sim:
                expected = run_check(sim, "link")
                read_end, write_end = full_pipe(room=room)
                run = CheckRun(sim, ["link"], stderr=write_end)
                os.close(write_end)
                time.sleep(INTO_PHASE_S)
                self.assertIsNone(run.process.poll())
                written = drain(read_end)
                run.finish()
                self.assertEqual(run.status, 0)
                self.assertEqual(expected.status, 0, expected.stderr)
                self.assertEqual(written.lstrip(b"."), expected.stderr)

    def test_a_request_while_the_result_blocks_leaves_the_result_standing(self):
        for number, args in enumerate((["link"], ["--json", "link"]), 175):
            with self.subTest(" ".join(args)), Simulator(number) as sim:
                settings = line_settings(sim.device)
                read_end, write_end = full_pipe(room=0)
                run = CheckRun(sim, args, stdout=write_end)
                os.close(write_end)
                self.assertTrue(run.await_progress(SENDING))
                self.assertTrue(wait_until(
                    lambda: not os.path.exists(uucp_lock_file(sim.device))))
                time.sleep(INTO_PHASE_S)
                self.assertIsNone(run.process.poll())
                run.process.send_signal(signal.SIGTERM)
                run.finish()
                printed = drain(read_end).lstrip(b".")
                self.assertEqual(run.status, 0)
                self.assertTrue(run.stderr.endswith(
                    b"tarrowin-check: SIGTERM came after the test; its result stands\n"),
                    run.stderr)
                self.assertLess(run.seconds, 5)
                if b'"exit_status":' in printed:
                    self.assertIn(b'"exit_status":0', printed)
                self.assert_port_free(sim, settings)

    def test_a_listing_into_a_full_pipe_ends_by_the_signal(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                read_end, write_end = full_pipe(room=0)
                process = subprocess.Popen([CHECK, "--list-ports", "--json"],
                                           stdin=subprocess.DEVNULL, stdout=write_end,
                                           stderr=subprocess.PIPE)
                os.close(write_end)
                time.sleep(0.5)
                self.assertIsNone(process.poll())
                signalled = time.monotonic()
                process.send_signal(sig)
                _, err = process.communicate(timeout=RUN_BOUND_S)
                ended_after_s = time.monotonic() - signalled
                drain(read_end)
                self.assertEqual(process.returncode, -sig, err)
                self.assertLess(ended_after_s, 1.0)


class LostLine(unittest.TestCase):
    """The far side of the line goes away mid-read, as a pulled adapter does: the run ends at
    once with the dialog's verdict, and says what happened to the line."""

    def test_a_line_gone_mid_read_is_told_from_a_silent_modem(self):
        ends = []
        for number, (test, args) in enumerate((("link", []), ("status", ["--json"])), 180):
            with self.subTest(test), Simulator(number, ["--delay", "3000"]) as sim:
                run = CheckRun(sim, [*args, test])
                self.assertTrue(run.await_progress(SENDING))
                time.sleep(INTO_PHASE_S)
                gone = time.monotonic()
                sim.process.kill()
                run.finish()
                ends.append(time.monotonic() - gone)
                self.assertEqual(run.status, 3, run.stderr)
                last = run.stderr.splitlines()[-1]
                self.assertRegex(last, rb"^tarrowin-check: %s went away during the test: \S"
                                 % re.escape(sim.link.encode()))
                if args:
                    error = json.loads(run.stdout)["error"]
                    self.assertEqual(("tarrowin-check: " + error).encode(), last)
                else:
                    self.assertEqual(run.stdout,
                                     b"Communication error! No data received from sensor!\n")
                self.assertLess(ends[-1], 1.0)
                # The pty's number is free for others once its master is gone, and with it the
                # lock file's name: only a file of the run's own pid would be its leftover.
                self.assertNotEqual(lock_file_pid(uucp_lock_file(sim.device)),
                                    run.process.pid)
        print("line gone to run ended: %s" % ", ".join("%.0f ms" % (1000 * s) for s in ends),
              file=sys.stderr)


class Terminal(unittest.TestCase):
    """A reply that tries to drive the terminal is shown escaped there, and kept in a pipe."""

    ATTACK = r"\x1b]0;owned\x07\x1b]52;c;eA==\x07\x1b[2J\rCommunication confirmed!"

    def test_control_characters_reach_a_terminal_escaped_and_a_pipe_as_they_are(self):
        with Simulator(150, ["--status", self.ATTACK]) as sim:
            master, slave = pty.openpty()
            attrs = termios.tcgetattr(slave)
            attrs[1] &= ~termios.OPOST  # the bytes as written, no CR added by the terminal
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            run = run_check(sim, "status", stdout=slave)
            os.close(slave)
            shown = b""
            while select.select([master], [], [], 0.5)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            os.close(master)
            piped = run_check(sim, "status")
        self.assertEqual(run.status, 4)
        self.assertNotIn(b"\x1b", shown)
        self.assertNotIn(b"\x07", shown)
        self.assertIn(b"\\x1b]0;owned\\x07\\x1b]52;c;eA==\\x07\\x1b[2J\\x0dCommunication", shown)
        self.assertIn(b"\x1b]0;owned\x07\x1b]52;c;eA==\x07\x1b[2J\rCommunication", piped.stdout)


class LockFolder(unittest.TestCase):
    """Only the serial group can hold or block a port's lock; planted and stale files do not
    block for long; the line is left as it was found."""

    def setUp(self):
        self.parent = tempfile.TemporaryDirectory()
        os.chmod(self.parent.name, 0o755)
        self.folder = os.path.join(self.parent.name, "locks")
        os.mkdir(self.folder)
        os.chown(self.folder, 0, DIALOUT)
        os.chmod(self.folder, 0o2775)
        self.env = {"TARROWIN_LOCK_DIR": self.folder}

    def tearDown(self):
        self.parent.cleanup()

    def mutex_file(self, port):
        return os.path.join(self.folder, "mutex-" + "".join("%04x" % ord(c) for c in port))

    def test_someone_outside_the_group_cannot_hold_or_block_the_lock(self):
        with Simulator(160) as sim:
            outsider = LockHolder(sim.port, prefix=AS_OUTSIDER, env=self.env)
            self.assertEqual(outsider.line, b"busy")
            outsider.stop()
            run = run_check(sim, "link", env=self.env)
            self.assertEqual(run.status, 0, run.stderr)
            outsider = LockHolder(sim.port, prefix=AS_OUTSIDER, env=self.env)  # the file exists now
            self.assertEqual(outsider.line, b"busy")
            outsider.stop()
            planted = subprocess.run(AS_OUTSIDER + ["mkfifo", self.mutex_file("COM9:")],
                                     capture_output=True)
            self.assertNotEqual(planted.returncode, 0)
            made = os.stat(self.mutex_file(sim.port))
            self.assertEqual((stat.S_IMODE(made.st_mode), made.st_gid), (0o660, DIALOUT))

    def test_outside_the_group_a_pty_of_ones_own_needs_a_lock_folder_of_ones_own(self):
        with Simulator(163) as sim:
            os.chown(sim.device, NOBODY, NOBODY)
            os.chmod(sim.device, 0o600)
            shared = run_check(sim, "link", prefix=AS_OUTSIDER, env=self.env)
            own = os.path.join(self.parent.name, "own-locks")
            os.mkdir(own, 0o755)
            os.chown(own, NOBODY, NOBODY)
            private = run_check(sim, "link", prefix=AS_OUTSIDER, env={"TARROWIN_LOCK_DIR": own})
        self.assertEqual(shared.status, 2)
        self.assertIn(b"tarrowin-check: cannot take the port lock in " + self.folder.encode() +
                      b": Permission denied (not in group dialout: sudo adduser $USER dialout,"
                      b" then log in again)\n", shared.stderr)
        self.assertEqual(private.status, 0, private.stderr)

    def test_a_member_of_the_group_uses_the_port_and_its_lock(self):
        with Simulator(161) as sim:
            run = run_check(sim, "link", prefix=AS_MEMBER, env=self.env)
            self.assertEqual(run.status, 0, run.stderr)
            holder = LockHolder(sim.port, prefix=AS_MEMBER, env=self.env)
            self.assertEqual(holder.line, b"locked")
            holder.stop()
            made = os.stat(self.mutex_file(sim.port))
            self.assertEqual((made.st_uid, stat.S_IMODE(made.st_mode), made.st_gid),
                             (NOBODY, 0o660, DIALOUT))

    def test_planted_entries_and_unsafe_folders_fail_at_once_saying_why(self):
        with Simulator(162) as sim:
            os.mkfifo(self.mutex_file(sim.port))
            fifo = run_check(sim, "link", env=self.env)
            os.unlink(self.mutex_file(sim.port))
            os.symlink("/etc/passwd", self.mutex_file(sim.port))
            link = run_check(sim, "link", env=self.env)
            os.unlink(self.mutex_file(sim.port))
            os.chmod(self.folder, 0o1777)
            open_folder = run_check(sim, "link", env=self.env)
        for run, reason in ((fifo, b"is a FIFO, not a regular file: remove it"),
                            (link, b"is a symbolic link, not a regular file: remove it"),
                            (open_folder, b"is not safe: owned by user 0, mode 1777")):
            with self.subTest(reason):
                self.assertEqual(run.status, 2)
                self.assertIn(reason, run.stderr)
                self.assertLess(run.seconds, 2)

    def test_stale_uucp_files_do_not_block(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        with Simulator(163) as sim:
            lock_file = uucp_lock_file(sim.device)
            temporary = "/var/lock/LTMP.%d.0" % gone.pid
            with open(lock_file, "w"), open(temporary, "w"):
                pass
            hour_ahead = time.time() + 3600
            os.utime(lock_file, (hour_ahead, hour_ahead))
            try:
                run = run_check(sim, "link", env=self.env)
                left = [path for path in (lock_file, temporary) if os.path.exists(path)]
            finally:
                for path in (lock_file, temporary):
                    if os.path.exists(path):
                        os.unlink(path)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertLess(run.seconds, 2)
        self.assertEqual(left, [])

    def test_a_stale_lock_file_of_roots_does_not_block_a_member(self):
        gone = subprocess.Popen(["true"])
        gone.wait()
        with Simulator(165) as sim:
            lock_file = uucp_lock_file(sim.device)
            with open(lock_file, "w") as stale:
                stale.write("%10d\n" % gone.pid)
            try:
                run = run_check(sim, "link", prefix=AS_MEMBER, env=self.env)
            finally:
                os.unlink(lock_file)
        self.assertEqual(run.status, 0, run.stderr)

    def test_a_run_leaves_the_line_settings_as_it_found_them(self):
        with Simulator(164) as sim:
            subprocess.run(["stty", "-F", sim.device, "1200", "-echo", "icanon"], check=True)
            before = line_settings(sim.device)
            run = run_check(sim, "link", env=self.env)
            self.assertEqual(run.status, 0, run.stderr)
            self.assertEqual(line_settings(sim.device), before)


if __name__ == "__main__":
    if not all(os.access(program, os.X_OK) for program in (CHECK, SIM, PEER)):
        sys.exit("set TARROWIN_CHECK, TARROWIN_MODEM_SIM and TARROWIN_PORT_PEER")
    if os.geteuid() != 0:
        print("the fault suite switches users with setpriv and needs root", file=sys.stderr)
        sys.exit(0)
    unittest.main()
