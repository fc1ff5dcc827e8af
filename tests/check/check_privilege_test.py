#!/usr/bin/python3
"""tarrowin-check against hostile users and a hostile environment, on real processes.

UUCP lock files planted in the world-writable lock directory, nodes that are no serial line
while the kernel's driver table is hidden, ports files and device folders that someone else
could have written, and a lock folder planted before the first root run. Users are switched
with setpriv, /proc, /sys and the lock directory are hidden in private mount namespaces
(unshare -m), and strace shows what was opened.

CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM, the private lock folder
in TARROWIN_LOCK_DIR, and names the test class to run.
"""

import fcntl
import grp
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_fault_test import (AS_MEMBER, AS_OUTSIDER, AT_ONCE_S, CHECK, DIALOUT,  # noqa: E402
                              NOBODY, RUN_BOUND_S, SIM, Simulator, run_check, uucp_lock_file)

NOGROUP = NOBODY
# A user with no account, to own a device as nobody else does.
DEVICE_OWNER = 4242


def lock_text(pid):
    return "%10d\n" % pid


def plant_lock(path, owner, group, text, mode=0o644):
    with open(path, "w") as lock:
        lock.write(text)
    os.chown(path, owner, group)
    os.chmod(path, mode)


def ignored_note(path, owner_text, device):
    return ("tarrowin-check: %s ignored: owned by %s, who may not open %s\n"
            % (path, owner_text, device)).encode()


class GroupLockFolder:
    """A named-lock folder for the serial group, as the package makes it."""

    def __init__(self):
        self.parent = tempfile.TemporaryDirectory()
        os.chmod(self.parent.name, 0o755)
        self.path = os.path.join(self.parent.name, "locks")
        os.mkdir(self.path)
        os.chown(self.path, 0, DIALOUT)
        os.chmod(self.path, 0o2775)
        self.env = {"TARROWIN_LOCK_DIR": self.path}

    def cleanup(self):
        self.parent.cleanup()


def member_of_some_group():
    """A (user, group) pair that only the group database joins, or None."""
    for entry in grp.getgrall():
        for name in entry.gr_mem:
            try:
                account = pwd.getpwnam(name)
            except KeyError:
                continue
            if account.pw_uid != 0 and account.pw_gid != entry.gr_gid:
                return account.pw_uid, entry.gr_gid
    return None


class UucpLocks(unittest.TestCase):
    """Lock files by each kind of owner, seen by root, a member of the serial group and an
    outsider: only an owner who could have opened the line holds it."""

    # name, lock file owner and group, device owner, group and mode, counts
    OWNERS = [
        ("root's", 0, 0, (0, DIALOUT, 0o660), True),
        ("the device owner's", DEVICE_OWNER, DEVICE_OWNER, (DEVICE_OWNER, DIALOUT, 0o660), True),
        ("made with the device's group", NOBODY, DIALOUT, (0, DIALOUT, 0o660), True),
        ("an outsider's", NOBODY, NOGROUP, (0, DIALOUT, 0o660), False),
        ("an outsider's, the device open to all", NOBODY, NOGROUP, (0, DIALOUT, 0o666), True),
        ("an outsider's, the device group's read-only", NOBODY, DIALOUT, (0, DIALOUT, 0o640),
         False),
    ]
    # A folder old enough that no lock file could still be being written in its place.
    CONTENTS = ["live pid", "no pid, fresh", "unreadable, fresh", "a folder"]
    RUNNERS = [("root", ()), ("member", AS_MEMBER)]

    @classmethod
    def setUpClass(cls):
        cls.live = subprocess.Popen(["sleep", "300"])
        cls.locks = GroupLockFolder()

    @classmethod
    def tearDownClass(cls):
        cls.locks.cleanup()
        cls.live.kill()
        cls.live.wait()

    def lock_content(self, content):
        if content == "live pid":
            return lock_text(self.live.pid), 0o644
        return "", 0o600 if content.startswith("unreadable") else 0o644

    def test_a_lock_file_counts_only_when_its_owner_could_open_the_line(self):
        number = 200
        for name, owner, group, (dev_owner, dev_group, dev_mode), counts in self.OWNERS:
            for content in self.CONTENTS:
                for runner, prefix in self.RUNNERS:
                    number += 1
                    case = "%s lock file, %s, run by %s" % (name, content, runner)
                    with self.subTest(case), Simulator(number) as sim:
                        os.chown(sim.device, dev_owner, dev_group)
                        os.chmod(sim.device, dev_mode)
                        self.check_case(sim, owner, group, content, counts, prefix, runner)

    def check_case(self, sim, owner, group, content, counts, prefix, runner):
        path = uucp_lock_file(sim.device)
        text, mode = self.lock_content(content)
        if content == "a folder":
            os.mkdir(path)
            os.chown(path, owner, group)
            a_minute_ago = time.time() - 60
            os.utime(path, (a_minute_ago, a_minute_ago))
        else:
            plant_lock(path, owner, group, text, mode)
        try:
            device_stat = os.stat(sim.device)
            runner_may_open = runner == "root" or device_stat.st_gid == DIALOUT and \
                device_stat.st_mode & 0o060 == 0o060 or device_stat.st_mode & 0o006 == 0o006
            run = run_check(sim, "link", prefix=prefix, env=self.locks.env)
            if not runner_may_open:
                self.assertEqual(run.status, 2, run.stderr)
                self.assertIn(b"Permission denied", run.stderr)
            elif counts:
                self.assertEqual(run.status, 2, run.stderr)
                holder = (b"a folder in its lock file's place" if content == "a folder" else
                          b"process %d" % self.live.pid if text else b"a lock file being written")
                self.assertIn(b"is locked by " + holder, run.stderr)
            else:
                self.assertEqual(run.status, 0, run.stderr)
                owner_text = "user %d (%s)" % (owner, pwd.getpwuid(owner).pw_name)
                self.assertEqual(run.stderr.count(b"ignored"), 1, run.stderr)
                self.assertIn(ignored_note(path, owner_text, sim.device), run.stderr)
            # Whoever planted it still has it, as it was.
            if content == "a folder":
                self.assertTrue(os.path.isdir(path))
            else:
                with open(path) as lock:
                    self.assertEqual(lock.read(), text)
            self.assertEqual(os.stat(path).st_uid, owner)
        finally:
            (os.rmdir if content == "a folder" else os.unlink)(path)
        following = run_check(sim, "link", env=self.locks.env)
        self.assertEqual(following.status, 0, following.stderr)
        self.assertLess(following.seconds, AT_ONCE_S)

    def test_an_outsider_gets_neither_the_line_nor_a_lock(self):
        with Simulator(190) as sim:
            path = uucp_lock_file(sim.device)
            plant_lock(path, 0, 0, lock_text(self.live.pid))
            try:
                run = run_check(sim, "link", prefix=AS_OUTSIDER, env=self.locks.env)
                with open(path) as lock:
                    left = lock.read()
            finally:
                os.unlink(path)
            self.assertEqual(run.status, 2)
            self.assertIn(b"Permission denied (not in group dialout: sudo adduser $USER dialout,"
                          b" then log in again)", run.stderr)
            self.assertEqual(left, lock_text(self.live.pid))

    def test_membership_from_the_group_database_counts(self):
        pair = member_of_some_group()
        if pair is None:
            self.skipTest("no user here is a listed member of a group other than their own")
        user, group = pair
        with Simulator(191) as sim:
            os.chown(sim.device, 0, group)
            path = uucp_lock_file(sim.device)
            plant_lock(path, user, pwd.getpwuid(user).pw_gid, lock_text(self.live.pid))
            try:
                run = run_check(sim, "link")
            finally:
                os.unlink(path)
        self.assertEqual(run.status, 2, run.stderr)
        self.assertIn(b"is locked by process %d" % self.live.pid, run.stderr)

    def test_the_listing_shows_a_line_free_beside_an_outsiders_lock_file(self):
        with Simulator(192) as sim:
            path = uucp_lock_file(sim.device)
            plant_lock(path, NOBODY, NOGROUP, lock_text(self.live.pid))
            try:
                listing = subprocess.run(
                    [CHECK, "--list-ports", "--json"], capture_output=True, timeout=RUN_BOUND_S,
                    env=dict(os.environ, TARROWIN_DEVICE_DIR=sim.folder.name))
                plant_lock(path, 0, 0, lock_text(self.live.pid))
                held = subprocess.run(
                    [CHECK, "--list-ports", "--json"], capture_output=True, timeout=RUN_BOUND_S,
                    env=dict(os.environ, TARROWIN_DEVICE_DIR=sim.folder.name))
            finally:
                os.unlink(path)
        line = json.loads(listing.stdout)[0]
        self.assertEqual((line["busy"], line["lock_pid"]), (False, None))
        self.assertIn(b"ignored: owned by user %d" % NOBODY, listing.stderr)
        line = json.loads(held.stdout)[0]
        self.assertEqual((line["busy"], line["lock_pid"]), (True, self.live.pid))

    def test_live_holders_keep_their_line_and_killed_ones_free_it_at_once(self):
        number = 260
        for claim in ("flock", "lock file"):
            for holder_name, holder_prefix in self.RUNNERS:
                for runner, prefix in self.RUNNERS:
                    number += 1
                    case = "%s of %s, run by %s" % (claim, holder_name, runner)
                    with self.subTest(case), Simulator(number) as sim:
                        holder = Holder(sim.device, claim, holder_prefix)
                        try:
                            run = run_check(sim, "link", prefix=prefix, env=self.locks.env)
                            self.assertEqual(run.status, 2, run.stderr)
                            self.assertTrue(holder.still_holds(), case)
                        finally:
                            holder.kill()
                        following = run_check(sim, "link", prefix=prefix, env=self.locks.env)
                        left = uucp_lock_file(sim.device)
                        # The sticky lock directory keeps a member from removing root's.
                        stays = claim == "lock file" and holder_name == "root" != runner
                        self.assertEqual(os.path.exists(left), stays)
                        if stays:
                            os.unlink(left)
                        self.assertEqual(following.status, 0, following.stderr)
                        self.assertLess(following.seconds, AT_ONCE_S)


HOLDER = r"""
import fcntl, os, sys, time
device, claim = sys.argv[1], sys.argv[2]
fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
if claim == "flock":
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
else:
    with open("/var/lock/LCK.." + device[5:].replace("/", "_"), "w") as lock:
        lock.write("%10d\n" % os.getpid())
print("held", flush=True)
time.sleep(300)
"""


class Holder:
    """A small program holding a line by one claim until killed, which leaves a lock file
    behind as a killed program does."""

    def __init__(self, device, claim, prefix=()):
        self.device, self.claim = device, claim
        self.process = subprocess.Popen([*prefix, "/usr/bin/python3", "-c", HOLDER, device, claim],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        assert self.process.stdout.readline() == b"held\n"

    def still_holds(self):
        if self.claim == "lock file":
            with open(uucp_lock_file(self.device)) as lock:
                return lock.read() == lock_text(self.process.pid)
        fd = os.open(self.device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
            return False
        except BlockingIOError:
            return True
        finally:
            os.close(fd)

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


# How /proc is made to hide the kernel's table of tty drivers, and sysfs with it.
HIDING = {
    "/proc/tty under a tmpfs": "mount -t tmpfs tmpfs /proc/tty",
    "procfs with subset=pid": "mount -t proc -o subset=pid proc /proc",
    "/proc/tty and /sys under tmpfs": "mount -t tmpfs tmpfs /proc/tty; mount -t tmpfs tmpfs /sys",
}
# Nodes that act when opened or written: none may be opened at all.
NOT_SERIAL = ["/dev/ptmx", "/dev/console", "/dev/tty1", "/dev/tty", "/dev/null", "/dev/kmsg",
              "/dev/cpu_dma_latency", "/dev/zero"]
OPENS = re.compile(r'^\d+ +(?:open|openat|openat2)\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+)')


# A sanitized build's leak check cannot run under ptrace; the untraced runs keep it.
NO_LEAK_CHECK = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))


def traced_run(hiding, device_dir, port, trace):
    """tarrowin-check in a private mount namespace with /proc hidden, under strace."""
    script = '%s && exec strace -f -qq -e trace=open,openat,openat2 -o "$1" "$2" --port "$3" link' \
        % HIDING[hiding]
    return subprocess.run(
        ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", trace, CHECK,
         port],
        capture_output=True, timeout=RUN_BOUND_S,
        env=dict(os.environ, TARROWIN_DEVICE_DIR=device_dir, ASAN_OPTIONS=NO_LEAK_CHECK))


def require_mount_namespaces(test):
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        test.skipTest("this machine gives no private mount namespaces (unshare -m)")


def opened(trace):
    """Each path the run tried to open, with its flags."""
    with open(trace) as lines:
        return [match.groups() for match in map(OPENS.match, lines) if match]


class DeviceCheck(unittest.TestCase):
    """With the driver table hidden, a node is judged by what can be read in any case, and one
    that cannot be judged is refused: no node but a serial line is ever opened."""

    def setUp(self):
        require_mount_namespaces(self)

    def test_no_node_but_a_serial_line_is_opened_whatever_proc_shows(self):
        with Simulator(220) as sim, tempfile.TemporaryDirectory() as traces:
            for number, node in enumerate(NOT_SERIAL, 1):
                os.symlink(node, os.path.join(sim.folder.name, "com%d" % number))
            for hiding in HIDING:
                for number, node in enumerate(NOT_SERIAL, 1):
                    if not os.path.exists(node):
                        continue
                    with self.subTest(hiding=hiding, node=node):
                        trace = os.path.join(traces, "trace")
                        run = traced_run(hiding, sim.folder.name, "COM%d:" % number, trace)
                        self.assertEqual(run.returncode, 2, run.stderr)
                        self.assertRegex(run.stderr.decode(), "cannot open %s: (not a serial "
                                         "line|cannot tell whether it is a serial line)" % node)
                        self.assertNotIn(node, [path for path, _ in opened(trace)])
                with self.subTest(hiding=hiding, node="the simulator's pseudo-terminal"):
                    trace = os.path.join(traces, "trace")
                    run = traced_run(hiding, sim.folder.name, sim.port, trace)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    written = [path for path, flags in opened(trace)
                               if path.startswith("/dev/") and
                               ("O_RDWR" in flags or "O_WRONLY" in flags)]
                    self.assertEqual(written, [sim.device])

    def test_a_line_that_cannot_be_judged_is_refused_saying_why(self):
        with Simulator(221) as sim:
            # A UART by number and sysfs alone; with both hidden only a pty slave is known.
            os.symlink("/dev/console", os.path.join(sim.folder.name, "com1"))
            run = traced_run("/proc/tty and /sys under tmpfs", sim.folder.name, "COM1:",
                             os.path.join(sim.folder.name, "trace"))
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"cannot open /dev/console: cannot tell whether it is a serial line "
                      b"(neither /proc/tty/drivers nor /sys/dev/char can be read)", run.stderr)


def ports_file_run(sim, config_home, port, prefix=(), env=None):
    """A run that only a ports file can lead to the simulator: no folder of links."""
    environment = {key: value for key, value in os.environ.items()
                   if key != "TARROWIN_DEVICE_DIR"}
    environment.update(XDG_CONFIG_HOME=config_home, **(env or {}))
    started = time.monotonic()
    run = subprocess.run([*prefix, CHECK, "--port", port, "link"], capture_output=True,
                         timeout=RUN_BOUND_S, env=environment)
    run.seconds = time.monotonic() - started
    return run


class TrustedFiles(unittest.TestCase):
    """A ports file or a folder of links that someone other than its owner or root could have
    written says nothing: it is skipped with one note saying why."""

    PORT = "COM200:"  # by default /dev/ttyS199, which no machine has

    # name, folder mode and owner, file mode and owner, group of both, the note (None: used)
    PORTS_FILES = [
        ("root's", 0o755, 0, 0o644, 0, 0, None),
        ("writable by others", 0o755, 0, 0o666, 0, 0, "writable by others (mode 0666)"),
        ("writable by the serial group", 0o755, 0, 0o664, 0, DIALOUT,
         "writable by group %d (mode 0664)" % DIALOUT),
        ("writable by root's group", 0o775, 0, 0o664, 0, 0, None),
        ("another user's", 0o755, 0, 0o644, NOBODY, 0,
         "owned by user %d (nobody), not by root or the running user" % NOBODY),
        ("in a folder others can write", 0o777, 0, 0o644, 0, 0,
         "its folder {folder} is writable by others (mode 0777)"),
        ("in another user's folder", 0o755, NOBODY, 0o644, 0, 0,
         "its folder {folder} is owned by user %d (nobody), not by root or the running user"
         % NOBODY),
        ("in a sticky folder open to all", 0o1777, 0, 0o644, 0, 0, None),
    ]

    # name, what gets the ACL, its entries (setfacl -m), the note (None: used). The file is
    # root's 0644 in root's 0755 folder until the ACL speaks; -n keeps a mask given here.
    PORTS_FILE_ACLS = [
        ("a user's write by ACL", "file", "u:nobody:rw", "writable by user %d (nobody) "
         "through its ACL" % NOBODY),
        ("a user's read by ACL", "file", "u:nobody:r", None),
        ("a user's write the mask takes away", "file", "u:nobody:rw,m::r", None),
        ("the serial group's write by ACL", "file", "g:dialout:rw",
         "writable by group %d through its ACL" % DIALOUT),
        ("root's group's write by ACL", "folder", "g:root:rwx", None),
        ("a folder the serial group may fill by ACL", "folder", "g:dialout:rwx",
         "its folder {folder} is writable by group %d through its ACL" % DIALOUT),
        ("a folder a user may fill by ACL", "folder", "u:nobody:rwx",
         "its folder {folder} is writable by user %d (nobody) through its ACL" % NOBODY),
    ]

    def make_ports_file(self, home, folder_mode, folder_owner, file_mode, file_owner, group,
                        device):
        folder = os.path.join(home, "tarrowin")
        os.mkdir(folder)
        path = os.path.join(folder, "ports.conf")
        with open(path, "w") as ports:
            ports.write("%s %s\n" % (self.PORT, device))
        os.chown(path, file_owner, group)
        os.chmod(path, file_mode)
        os.chown(folder, folder_owner, group)
        os.chmod(folder, folder_mode)
        return folder, path

    def test_a_ports_file_others_could_write_is_skipped_saying_why(self):
        with Simulator(230) as sim:
            for name, folder_mode, folder_owner, file_mode, file_owner, group, note \
                    in self.PORTS_FILES:
                with self.subTest(name), tempfile.TemporaryDirectory() as home:
                    os.chmod(home, 0o755)
                    folder, path = self.make_ports_file(home, folder_mode, folder_owner,
                                                        file_mode, file_owner, group,
                                                        sim.device)
                    run = ports_file_run(sim, home, self.PORT)
                    if note is None:
                        self.assertEqual(run.returncode, 0, run.stderr)
                        continue
                    self.assertEqual(run.returncode, 2, run.stderr)
                    expected = "tarrowin-check: %s: not trusted: %s; ignored\n" % (
                        path, note.format(folder=folder))
                    self.assertEqual(run.stderr.count(expected.encode()), 1, run.stderr)
                    self.assertIn(b"cannot open /dev/ttyS199", run.stderr)

    def test_a_ports_file_an_acl_lets_others_write_is_skipped_saying_why(self):
        if not shutil.which("setfacl"):
            self.skipTest("setfacl (package acl) is not installed")
        with Simulator(233) as sim:
            for name, target, entries, note in self.PORTS_FILE_ACLS:
                with self.subTest(name), tempfile.TemporaryDirectory() as home:
                    os.chmod(home, 0o755)
                    folder, path = self.make_ports_file(home, 0o755, 0, 0o644, 0, 0, sim.device)
                    keep_mask = ["-n"] if "m::" in entries else []
                    subprocess.run(["setfacl", *keep_mask, "-m", entries,
                                    path if target == "file" else folder], check=True)
                    run = ports_file_run(sim, home, self.PORT)
                    if note is None:
                        self.assertEqual(run.returncode, 0, run.stderr)
                        continue
                    self.assertEqual(run.returncode, 2, run.stderr)
                    expected = "tarrowin-check: %s: not trusted: %s; ignored\n" % (
                        path, note.format(folder=folder))
                    self.assertEqual(run.stderr.count(expected.encode()), 1, run.stderr)

    def test_a_member_trusts_its_own_files_and_roots_only(self):
        with Simulator(231) as sim, tempfile.TemporaryDirectory() as home:
            os.chmod(home, 0o755)
            locks = GroupLockFolder()
            try:
                # Writable by the owner's own group, which holds no one else.
                folder, path = self.make_ports_file(home, 0o755, NOBODY, 0o664, NOBODY, NOGROUP,
                                                    sim.device)
                own = ports_file_run(sim, home, self.PORT, AS_MEMBER, locks.env)
                as_root = ports_file_run(sim, home, self.PORT, (), locks.env)
                os.chown(path, DEVICE_OWNER, NOGROUP)
                others = ports_file_run(sim, home, self.PORT, AS_MEMBER, locks.env)
            finally:
                locks.cleanup()
        self.assertEqual(own.returncode, 0, own.stderr)
        self.assertEqual(as_root.returncode, 2)
        self.assertIn(b"not trusted: owned by user %d (nobody)" % NOBODY, as_root.stderr)
        self.assertEqual(others.returncode, 2)
        self.assertIn(b"not trusted: owned by user %d, not by root" % DEVICE_OWNER, others.stderr)

    def test_root_takes_no_device_folder_that_others_could_fill(self):
        locks = GroupLockFolder()
        try:
            with Simulator(232) as sim:
                folder = sim.folder.name
                # name, mode, owner, ACL entries (setfacl -m), the note
                cases = [("writable by others", 0o777, 0, None,
                          "writable by others (mode 0777)"),
                         ("another user's", 0o755, NOBODY, None,
                          "owned by user %d (nobody), not by root or the running user" % NOBODY)]
                if shutil.which("setfacl"):
                    cases.append(("writable by a user through an ACL", 0o755, 0, "u:nobody:rwx",
                                  "writable by user %d (nobody) through its ACL" % NOBODY))
                for name, mode, owner, acl, note in cases:
                    with self.subTest(name):
                        os.chmod(folder, mode)
                        os.chown(folder, owner, 0)
                        if acl:
                            subprocess.run(["setfacl", "-m", acl, folder], check=True)
                        run = run_check(sim, "link")
                        listing = subprocess.run(
                            [CHECK, "--list-ports", "--json"], capture_output=True,
                            timeout=RUN_BOUND_S, env=dict(os.environ, TARROWIN_DEVICE_DIR=folder))
                        member = run_check(sim, "link", prefix=AS_MEMBER, env=locks.env)
                        refusal = "TARROWIN_DEVICE_DIR %s is not trusted: %s" % (folder, note)
                        self.assertEqual(run.status, 2)
                        self.assertTrue(run.stderr.endswith(
                            ("tarrowin-check: %s\n" % refusal).encode()), run.stderr)
                        self.assertIn(("%s; its ports are not listed" % refusal).encode(),
                                      listing.stderr)
                        self.assertNotIn(sim.device, listing.stdout.decode())
                        # The rule is root's: a member uses its own choice of folder.
                        self.assertEqual(member.status, 0, member.stderr)
                        if acl:
                            subprocess.run(["setfacl", "-b", folder], check=True)
                os.chmod(folder, 0o755)
                os.chown(folder, 0, 0)
                self.assertEqual(run_check(sim, "link").status, 0)
        finally:
            locks.cleanup()


class SystemLockFolder(unittest.TestCase):
    """A lock folder planted in the system lock directory before the first root run: root
    moves it aside, makes its own and says so; a member is refused by it."""

    def setUp(self):
        require_mount_namespaces(self)

    PLANTS = {
        "a folder": "mkdir /run/lock/tarrowin",
        "a symbolic link": "ln -s /tmp /run/lock/tarrowin",
        "a file": "touch /run/lock/tarrowin",
        "a FIFO": "mkfifo /run/lock/tarrowin",
    }

    def in_private_lock_directory(self, sim, plant, runs, planter=NOBODY):
        """Runs each (prefix) in turn in a mount namespace with a fresh, empty lock directory
        in which an outsider planted something first; what each printed, then the listing."""
        lock_dir = os.path.realpath("/var/lock")
        as_planter = ["/usr/bin/setpriv", "--reuid=%d" % planter, "--regid=%d" % NOGROUP,
                      "--clear-groups", "--"]
        script = ['mount -t tmpfs -o mode=1777 tmpfs %s' % lock_dir,
                  " ".join(as_planter) + " sh -c '%s'" % plant.replace("/run/lock", lock_dir)]
        for prefix in runs:
            script.append('%s "$0" --port %s link; echo "status $?"' % (" ".join(prefix),
                                                                         sim.port))
        script.append("ls -la %s" % lock_dir)
        environment = {key: value for key, value in os.environ.items()
                       if key != "TARROWIN_LOCK_DIR"}
        environment["TARROWIN_DEVICE_DIR"] = sim.folder.name
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               "; ".join(script), CHECK], capture_output=True, text=True,
                              timeout=RUN_BOUND_S, env=environment)

    def test_root_moves_a_planted_lock_folder_aside_once(self):
        for number, (kind, plant) in enumerate(self.PLANTS.items(), 240):
            with self.subTest(kind), Simulator(number) as sim:
                run = self.in_private_lock_directory(sim, plant, [(), (), AS_MEMBER])
                statuses = re.findall(r"^status (\d+)$", run.stdout, re.M)
                self.assertEqual(statuses, ["0", "0", "0"], run.stdout + run.stderr)
                notes = re.findall(r"lock folder /var/lock/tarrowin was not safe \((.*)\): "
                                   r"moved aside to (\S+); a fresh one is made", run.stderr)
                self.assertEqual(len(notes), 1, run.stderr)
                self.assertTrue(notes[0][0].startswith(kind + " owned by user %d" % NOBODY))
                self.assertRegex(run.stdout, r"drwxrwsr-x +\d+ root +dialout .* tarrowin\n")
                self.assertIn(os.path.basename(notes[0][1]), run.stdout)

    def test_a_member_is_refused_a_planted_folder_it_cannot_repair(self):
        with Simulator(245) as sim:
            run = self.in_private_lock_directory(sim, self.PLANTS["a folder"], [AS_MEMBER],
                                                 planter=DEVICE_OWNER)
        self.assertEqual(re.findall(r"^status (\d+)$", run.stdout, re.M), ["2"])
        self.assertIn("lock folder /var/lock/tarrowin is not safe: owned by user %d"
                      % DEVICE_OWNER, run.stderr)


if __name__ == "__main__":
    if not all(os.access(program, os.X_OK) for program in (CHECK, SIM)):
        sys.exit("set TARROWIN_CHECK and TARROWIN_MODEM_SIM")
    if os.geteuid() != 0:
        print("these tests switch users and mount namespaces and need root", file=sys.stderr)
        sys.exit(0)
    unittest.main()
