#!/usr/bin/python3
"""Root and a line claimed by the kernel's exclusive mode alone, on real processes and ptys.

The kernel lets root through a tty's exclusive mode. A run as root takes over a mode whose
program was killed (a pty keeps it while its master lives), and refuses, naming the program,
a mode whose program still has the line open: screen, or a small holder that sets only the
mode. The listing names the same holder; a user, who cannot read root's descriptors, still
sees a flock that root's program holds.

CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM and the private lock
folder in TARROWIN_LOCK_DIR.
"""

import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

from check_fault_test import AS_MEMBER, Simulator, exclusive, run_check, uucp_lock_file

CHECK = os.environ.get("TARROWIN_CHECK", "")
CONFIRMED = b"Communication confirmed!\n"
OPEN_FAILED = b"Failed opening port. Be sure the Morvane has the port closed!\n"
HOLD_BOUND_S = 10

# Claims the line one way and no other, says so, and keeps the line open.
HOLDER = ("import fcntl, os, sys, termios\n"
          "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
          "%s\n"
          "print('held', flush=True)\n"
          "sys.stdin.read()\n")
CLAIMS = {"exclusive mode only": "fcntl.ioctl(fd, termios.TIOCEXCL)",
          "flock only": "fcntl.flock(fd, fcntl.LOCK_EX)"}


# A holder in a chroot-like jail: its own mount namespace, the host's /dev bound under the
# jail, the line opened by the jail's path.
JAILED = ('mkdir -p "$0/dev" && mount --rbind /dev "$0/dev" && '
          'exec /usr/bin/python3 -c "$1" "$0$2"')

# How a checker may be kept from seeing every process, each a prefix to its command line.
BLINDING = {
    "in a PID namespace of its own": ["unshare", "-p", "-f", "--mount-proc"],
    "with /proc mounted hidepid=invisible": [
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        'mount -t proc -o hidepid=invisible proc /proc && exec "$@"', "sh"],
}
# A /proc of process folders alone hides none of them.
PROC_SUBSET = ["unshare", "-m", "--propagation", "private", "sh", "-c",
               'mount -t proc -o subset=pid proc /proc && exec "$@"', "sh"]


def namespaces_available():
    return subprocess.run(["unshare", "-m", "-p", "-f", "--mount-proc", "true"],
                          capture_output=True).returncode == 0


class Holder:
    """A live program holding the line until stopped, its exclusive mode set."""

    def __init__(self, kind, device):
        self.screen_dir = None
        self.jail = None
        if kind == "screen":
            self.screen_dir = tempfile.TemporaryDirectory()
            os.chmod(self.screen_dir.name, 0o700)
            # -D -m: detached, and this process is screen itself.
            self.process = subprocess.Popen(
                ["screen", "-D", "-m", device, "9600"],
                env=dict(os.environ, SCREENDIR=self.screen_dir.name, TERM="vt100"),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.name = "screen"
            self._await(lambda: exclusive(device))
        elif kind == "exclusive mode through a jail's /dev":
            self.jail = tempfile.TemporaryDirectory()
            # unshare and sh exec in turn: the holder keeps the pid Popen gives.
            self.process = subprocess.Popen(
                ["unshare", "-m", "--propagation", "private", "sh", "-c", JAILED,
                 self.jail.name, HOLDER % CLAIMS["exclusive mode only"], device],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.name = "python3"
            if self.process.stdout.readline() != b"held\n":
                raise RuntimeError("the jailed holder could not claim " + device)
        else:
            self.process = subprocess.Popen(
                ["/usr/bin/python3", "-c", HOLDER % CLAIMS[kind], device],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            self.name = "python3"
            if self.process.stdout.readline() != b"held\n":
                raise RuntimeError("the holder could not claim " + device)

    def _await(self, done):
        deadline = time.monotonic() + HOLD_BOUND_S
        while not done():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("screen did not take the line")
            time.sleep(0.05)

    def alive(self):
        return self.process.poll() is None

    def stop(self, sig=signal.SIGTERM):
        if self.alive():
            self.process.send_signal(sig)
        self.process.wait(timeout=HOLD_BOUND_S)
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()
        if self.screen_dir:
            self.screen_dir.cleanup()
        if self.jail:
            self.jail.cleanup()


def list_ports(sim, *args, prefix=()):
    return subprocess.run([*prefix, CHECK, "--list-ports", *args], capture_output=True,
                          timeout=30, env=dict(os.environ, TARROWIN_DEVICE_DIR=sim.folder.name),
                          check=True).stdout.decode("utf-8")


def listed(sim, prefix=()):
    ports = json.loads(list_ports(sim, "--json", prefix=prefix))
    return {port["device"]: port for port in ports}.get(sim.device)


def listed_line(sim):
    return next(line for line in list_ports(sim).splitlines() if sim.device in line.split())


@unittest.skipUnless(os.geteuid() == 0, "only root gets through a tty's exclusive mode")
class LiveHolder(unittest.TestCase):

    def test_a_live_holder_keeps_its_line(self):
        kinds = ["screen", "exclusive mode only"]
        if namespaces_available():
            kinds.append("exclusive mode through a jail's /dev")
        for number, kind in zip((170, 171, 174), kinds):
            with self.subTest(kind), Simulator(number) as sim:
                holder = Holder(kind, sim.device)
                try:
                    entry = listed(sim)
                    line = listed_line(sim)
                    as_member = listed(sim, AS_MEMBER)
                    run = run_check(sim, "link")
                    still_exclusive = exclusive(sim.device)
                    alive = holder.alive()
                finally:
                    holder.stop()
                self.assertEqual((entry["busy"], entry["held_by"]),
                                 (True, {"pid": holder.process.pid, "name": holder.name}))
                self.assertIn("busy (%s, pid %d)" % (holder.name, holder.process.pid), line)
                # A user sees neither root's descriptors nor a lock: the use is not told.
                self.assertIsNone(as_member["busy"])
                self.assertRegex(as_member["busy_unknown_because"],
                                 r"^the open files of \d+ process(es)? cannot be read$")
                self.assertEqual((run.status, run.stdout), (2, OPEN_FAILED), run.stderr)
                self.assertIn(b"tarrowin-check: cannot open %s: in use by %s (pid %d)\n"
                              % (sim.device.encode(), holder.name.encode(), holder.process.pid),
                              run.stderr)
                self.assertTrue(still_exclusive, "the refused run cleared the holder's mode")
                self.assertTrue(alive)
                self.assertFalse(os.path.exists(uucp_lock_file(sim.device)))

    def test_a_checker_that_cannot_see_every_process_takes_nothing_over(self):
        if not namespaces_available():
            self.skipTest("this machine gives no private PID and mount namespaces (unshare)")
        for number, (view, prefix) in enumerate(BLINDING.items(), 175):
            for holder_lives in (True, False):
                with self.subTest(view, holder_lives=holder_lives), Simulator(number) as sim:
                    holder = Holder("exclusive mode only", sim.device)
                    if not holder_lives:
                        holder.stop(signal.SIGKILL)
                    try:
                        entry = listed(sim, prefix=prefix)
                        run = run_check(sim, "link", prefix=prefix)
                        still_exclusive = exclusive(sim.device)
                    finally:
                        holder.stop()
                    # Root may still see a live holder through hidepid: then it is named.
                    named = "in use by python3 \\(pid %d\\)" % holder.process.pid
                    # qemu-user cannot read the mode (TIOCGEXCL): then that is said.
                    unknown = ("(in exclusive use|its exclusive mode cannot be read), and "
                               "whether its program still runs cannot be told \\((this process "
                               "runs in a PID namespace of its own|/proc is mounted with "
                               "hidepid=invisible)")
                    reason = "(%s|%s)" % (named, unknown) if holder_lives else unknown
                    self.assertIn(entry["busy"], (None, True) if holder_lives else (None,))
                    self.assertEqual((run.status, run.stdout), (2, OPEN_FAILED), run.stderr)
                    self.assertRegex(run.stderr.decode(), r"cannot open %s: %s"
                                     % (re.escape(sim.device), reason))
                    self.assertTrue(still_exclusive, "the refused run cleared the mode")

    def test_a_proc_of_process_folders_alone_still_shows_every_holder(self):
        if not namespaces_available():
            self.skipTest("this machine gives no private mount namespaces (unshare -m)")
        with Simulator(177) as sim:
            holder = Holder("exclusive mode only", sim.device)
            try:
                refused = run_check(sim, "link", prefix=PROC_SUBSET)
            finally:
                holder.stop(signal.SIGKILL)
            taken_over = run_check(sim, "link", prefix=PROC_SUBSET)
        self.assertEqual(refused.status, 2, refused.stderr)
        self.assertIn(b"in use by python3 (pid %d)" % holder.process.pid, refused.stderr)
        self.assertEqual((taken_over.status, taken_over.stdout), (0, CONFIRMED),
                         taken_over.stderr)

    def test_a_user_sees_the_flock_of_roots_program(self):
        with Simulator(173) as sim:
            holder = Holder("flock only", sim.device)
            try:
                entry = listed(sim, AS_MEMBER)
            finally:
                holder.stop()
            self.assertEqual((entry["busy"], entry["held_by"]),
                             (True, {"pid": holder.process.pid, "name": "python3"}))

    def test_the_mode_of_a_killed_holder_is_taken_over(self):
        with Simulator(172) as sim:
            holder = Holder("exclusive mode only", sim.device)
            holder.stop(signal.SIGKILL)
            self.assertTrue(exclusive(sim.device), "the pty no longer keeps a killed mode")
            entry = listed(sim)
            self.assertEqual((entry["busy"], entry["held_by"]), (False, None))
            run = run_check(sim, "link")
            self.assertEqual((run.status, run.stdout), (0, CONFIRMED), run.stderr)
            self.assertFalse(exclusive(sim.device))


if __name__ == "__main__":
    unittest.main()
