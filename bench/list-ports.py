#!/usr/bin/python3
"""One port listing per process, as a person or a script asks for it, side by side in one run.

Usage: bench/list-ports.py BUILD_DIR [ROUNDS]

Each round runs, in an order that turns every round, one process each of
`tarrowin-check --list-ports`, `tarrowin-check --list-ports --json` and pyserial's
`/usr/bin/python3 -m serial.tools.list_ports -v`, on this machine's ports as they are. Per
program, median and max over ROUNDS (15 by default): the wall time from just before its execve
to its end (BUILD_DIR/bench/measured_run), its CPU time (user + system) and its peak resident
memory, the program's own. port_list_bench's loop keeps the files that a listing reads in
the page cache and amortises the program's start; this is what one call costs.

The listing reads /proc/locks, whose size is every lock of the machine: the line count and the
time of one plain read of it are printed first.
"""

import os
import statistics
import sys
import time

ROWS = (("wall, start to end", "wall", "ms"), ("CPU (user+sys)", "cpu", "ms"),
        ("max RSS", "rss", "KiB"))


def run_once(launcher, argv):
    null = os.open(os.devnull, os.O_WRONLY)
    report_read, report_write = os.pipe()
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2),
               (os.POSIX_SPAWN_DUP2, report_write, 3)]
    pid = os.posix_spawn(launcher, [launcher] + argv, os.environ, file_actions=actions)
    os.close(null)
    os.close(report_write)
    with os.fdopen(report_read, "r") as report:
        _, _, start = report.readline().split()
        _, status, user_us, system_us, max_rss, ended = report.readline().split()
    os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(int(status)) != 0:
        return None
    return {"wall": (int(ended) - int(start)) / 1e6,
            "cpu": (int(user_us) + int(system_us)) / 1e3,
            "rss": int(max_rss)}


def proc_locks():
    start = time.monotonic()
    with open("/proc/locks", "rb") as locks:
        lines = locks.read().count(b"\n")
    return lines, (time.monotonic() - start) * 1e3


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 15
    check = os.path.abspath(os.path.join(build, "programs/check/tarrowin-check"))
    launcher = os.path.join(build, "bench/measured_run")
    contenders = [("tarrowin-check --list-ports", [check, "--list-ports"]),
                  ("tarrowin-check ... --json", [check, "--list-ports", "--json"]),
                  ("pyserial list_ports -v",
                   ["/usr/bin/python3", "-m", "serial.tools.list_ports", "-v"])]
    lines, read_ms = proc_locks()
    print("/proc/locks: %d lines, one read %.2f ms" % (lines, read_ms))
    results = {label: [] for label, _ in contenders}
    failures = {label: 0 for label, _ in contenders}
    for round_index in range(rounds):
        turn = round_index % len(contenders)
        for label, argv in contenders[turn:] + contenders[:turn]:
            figures = run_once(launcher, argv)
            if figures is None:
                failures[label] += 1
            else:
                results[label].append(figures)
    print("one listing per process, %d rounds, median (max)" % rounds)
    print("%-24s" % "" + "".join("%-30s" % label for label, _ in contenders))
    for title, key, unit in ROWS:
        cells = []
        for label, _ in contenders:
            values = [r[key] for r in results[label]]
            digits = 0 if unit == "KiB" else 2
            cells.append("%.*f (max %.*f)" % (digits, statistics.median(values), digits,
                                              max(values)) if values else "-")
        print("%-24s" % ("%s, %s" % (title, unit)) + "".join("%-30s" % c for c in cells))
    print("%-24s" % "failed runs" + "".join("%-30d" % failures[l] for l, _ in contenders))
    return 1 if any(failures.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
