#!/usr/bin/python3
"""One paced link check per process, as a script or a timer runs it, side by side in one run.

Usage: bench/oneshot-link.py BUILD_DIR [ROUNDS] [--check LABEL=PROGRAM]...

Each round starts, one after the other in an order that turns every round, one process each
of BUILD_DIR's tarrowin-check link, bench/pyserial_exchange.py (one exchange, a fresh
/usr/bin/python3), BUILD_DIR/bench/plain_reader (a C program that reads one byte per poll) and
of every further tarrowin-check given by --check (another build, to compare). All talk to
BUILD_DIR/bench/paced_peer, which writes each reply byte in its own absolute slot at 9600 baud
8N1 from the command's arrival and marks when the port was closed. Per contender, median and
max over ROUNDS (25 by default), in milliseconds unless said:

- CPU: user + system time of the process (wait4);
- start to command: from just before the program's execve to the command's arrival at the
  peer (BUILD_DIR/bench/measured_run forks, notes the times and waits for the program);
- closed - (last + 100): the port's close at the peer against its last byte + 100 ms;
- exit - (last + 100): the process's end as its parent sees it (wait4 returned), likewise;
- max RSS (wait4) and PSS (/proc/PID/smaps_rollup, read 200 ms after the start, during the
  read), KiB.

A run that fails (exit status, wrong reply, no close at the peer) is counted, not left out.
"""

import os
import select
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
INTERVAL_NS = 100_000_000
PSS_SAMPLE_NS = 200_000_000
PEER_WAIT_S = 35
ROWS = (("CPU (user+sys)", "cpu", "ms"),
        ("start to command at the peer", "start", "ms"),
        ("port closed - (last byte + 100 ms)", "closed", "ms"),
        ("exit - (last byte + 100 ms)", "exit", "ms"),
        ("max RSS", "rss", "KiB"),
        ("PSS during the read", "pss", "KiB"))


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid, encoding="ascii") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class PeerLines:
    """The peer's lines, with a time limit: a run that sent no command gets none."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = b""

    def next(self, timeout_s):
        bound = time.monotonic() + timeout_s
        while b"\n" not in self.pending:
            left = bound - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("ascii")


def run_once(launcher, argv, env, peer):
    null = os.open(os.devnull, os.O_WRONLY)
    report_read, report_write = os.pipe()
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2),
               (os.POSIX_SPAWN_DUP2, report_write, 3)]
    launcher_pid = os.posix_spawn(launcher, [launcher] + argv, env, file_actions=actions)
    os.close(null)
    os.close(report_write)
    with os.fdopen(report_read, "r") as report:
        _, pid, start = report.readline().split()
        time.sleep(max(0, int(start) + PSS_SAMPLE_NS - time.monotonic_ns()) / 1e9)
        pss = pss_kib(int(pid))
        _, status, user_us, system_us, max_rss, ended = report.readline().split()
    os.waitpid(launcher_pid, 0)
    line = peer.next(PEER_WAIT_S)
    if line is None:
        return None
    command, last, closed = (int(field) for field in line.split())
    if os.waitstatus_to_exitcode(int(status)) != 0 or closed < 0:
        return None
    deadline = last + INTERVAL_NS
    return {"cpu": (int(user_us) + int(system_us)) / 1e3,
            "start": (command - int(start)) / 1e6,
            "closed": (closed - deadline) / 1e6,
            "exit": (int(ended) - deadline) / 1e6,
            "rss": int(max_rss),
            "pss": pss}


def median_max(values, unit):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    digits = 0 if unit == "KiB" else 2
    return "%.*f (max %.*f)" % (digits, statistics.median(values), digits, max(values))


def parse_args(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    build, rounds, extra = argv[1], 25, []
    rest = argv[2:]
    while rest:
        if rest[0] == "--check" and len(rest) > 1 and "=" in rest[1]:
            extra.append(tuple(rest[1].split("=", 1)))
            rest = rest[2:]
        elif rest[0].isdigit():
            rounds = int(rest[0])
            rest = rest[1:]
        else:
            sys.exit(__doc__)
    return build, rounds, extra


def main():
    build, rounds, extra = parse_args(sys.argv)
    check = os.path.join(build, "programs/check/tarrowin-check")
    launcher = os.path.join(build, "bench/measured_run")
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "com2")
        locks = os.path.join(work, "locks")
        os.mkdir(locks)
        env = dict(os.environ, TARROWIN_DEVICE_DIR=work, TARROWIN_LOCK_DIR=locks)
        contenders = [("tarrowin-check", [check, "--port", "COM2:", "link"])]
        contenders += [(label, [os.path.abspath(program), "--port", "COM2:", "link"])
                       for label, program in extra]
        contenders += [("pyserial script", [PYTHON, os.path.join(HERE, "pyserial_exchange.py"),
                                            link, "link", "1"]),
                       ("plain C reader", [os.path.join(build, "bench/plain_reader"), link])]
        read_end, write_end = os.pipe()
        peer = os.posix_spawn(os.path.join(build, "bench/paced_peer"),
                              ["paced_peer", link], env,
                              file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1)])
        os.close(write_end)
        results = {label: [] for label, _ in contenders}
        failures = {label: 0 for label, _ in contenders}
        peer_lines = PeerLines(read_end)
        if not (peer_lines.next(10) or "").startswith("ready"):
            sys.exit("the paced peer did not start")
        try:
            for round_index in range(rounds):
                turn = round_index % len(contenders)
                for label, argv in contenders[turn:] + contenders[:turn]:
                    figures = run_once(launcher, argv, env, peer_lines)
                    if figures is None:
                        failures[label] += 1
                    else:
                        results[label].append(figures)
        finally:
            os.kill(peer, 15)
            os.waitpid(peer, 0)
            os.close(read_end)
    labels = [label for label, _ in contenders]
    print("one paced link check per process, %d rounds, median (max)" % rounds)
    width = 40
    print("%-*s" % (width, "") + "".join("%-22s" % label for label in labels))
    for title, key, unit in ROWS:
        cells = [median_max([r[key] for r in results[label]], unit) for label in labels]
        print("%-*s" % (width, "%s, %s" % (title, unit)) + "".join("%-22s" % c for c in cells))
    print("%-*s" % (width, "failed runs") + "".join("%-22d" % failures[l] for l in labels))
    return 1 if any(failures.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
