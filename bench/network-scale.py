#!/usr/bin/python3
"""Many network ports checked at once.

Usage: bench/network-scale.py BUILD_DIR [PORTS]

PORTS simulators (default 256), each sending at the line rate of 9600 baud (--paced), one
ser2net with an rfc2217 accepter in front of each, and a ports file naming them COM1: to
COM<PORTS>:. One link check alone, then a link check on every port at once, each its own
tarrowin-check process, started with posix_spawn while a thread of its own reaps them, so a
check that ends is seen when it ends. Prints the wall time of the one and of all (with the
part the starting of the processes took, and each process's own), the memory of each process
200 ms after its start, during its read: its proportional share (PSS, the shared libraries
divided among their users) and its peak resident set so far (VmHWM), both the process's own,
never its launcher's, and the failures.
"""

import collections
import os
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from modem_sim import ModemSim  # noqa: E402
from network_servers import ser2net_for_devices  # noqa: E402


SAMPLE_AFTER_S = 0.2


def memory_kib(pid):
    """The process's PSS and VmHWM in KiB, or None once it has ended."""
    try:
        with open("/proc/%d/smaps_rollup" % pid, encoding="ascii") as rollup:
            pss = next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
        with open("/proc/%d/status" % pid, encoding="ascii") as status:
            hwm = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    except (OSError, StopIteration):
        return None
    return pss, hwm


def reap(count, ended):
    """Takes count children as they end: pid -> (monotonic time, exit status). The
    simulators and ser2net are children too, but they outlive the checks."""
    while len(ended) < count:
        pid, status, _ = os.wait4(-1, 0)
        ended[pid] = (time.monotonic(), os.waitstatus_to_exitcode(status))


def sample_memory(starts, samples, done):
    """Reads each process's memory SAMPLE_AFTER_S after its start, in the order they started."""
    index = 0
    while not done.is_set() or index < len(starts):
        if index == len(starts):
            time.sleep(0.001)
            continue
        pid, started = starts[index]
        time.sleep(max(0.0, started + SAMPLE_AFTER_S - time.monotonic()))
        samples[pid] = memory_kib(pid)
        index += 1


def run_checks(check, env, ports, notes_path):
    null = os.open(os.devnull, os.O_RDWR)
    notes = os.open(notes_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
               (os.POSIX_SPAWN_DUP2, notes, 2)]
    starts, ended, samples = [], {}, {}
    started_all = threading.Event()
    reaper = threading.Thread(target=reap, args=(len(ports), ended))
    sampler = threading.Thread(target=sample_memory, args=(starts, samples, started_all))
    reaper.start()
    sampler.start()
    started = time.monotonic()
    for port in ports:
        spawn_time = time.monotonic()
        pid = os.posix_spawn(check, [check, "--port", port, "link"], env, file_actions=actions)
        starts.append((pid, spawn_time))
    spawned = time.monotonic() - started
    started_all.set()
    reaper.join()
    sampler.join()
    os.close(null)
    os.close(notes)
    wall = max(end for end, _ in ended.values()) - started
    walls = [ended[pid][0] - at for pid, at in starts if pid in ended]
    failures = collections.Counter(ended.get(pid, (0, "not reaped"))[1] for pid, _ in starts)
    del failures[0]
    memory = [samples[pid] for pid, _ in starts if samples.get(pid)]
    return wall, spawned, walls, memory, failures


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(argv[1])
    count = int(argv[2]) if len(argv) == 3 else 256
    check = os.path.join(build, "programs", "check", "tarrowin-check")
    sim_program = os.path.join(build, "programs", "modem-sim", "tarrowin-modem-sim")
    work = tempfile.mkdtemp(prefix="tarrowin-netscale-")
    sims, server = [], None
    try:
        for n in range(count):
            sims.append(ModemSim(sim_program, os.path.join(work, "sim%d" % n), ["--paced"]))
        server, ports = ser2net_for_devices(work, [sim.device for sim in sims])
        os.makedirs(os.path.join(work, "tarrowin"))
        with open(os.path.join(work, "tarrowin", "ports.conf"), "w", encoding="utf-8") as out:
            for n, port in enumerate(ports, start=1):
                out.write("COM%d: rfc2217://127.0.0.1:%d\n" % (n, port))
        env = dict(os.environ, XDG_CONFIG_HOME=work, TARROWIN_LOCK_DIR=work)
        env.pop("TARROWIN_DEVICE_DIR", None)
        names = ["COM%d:" % n for n in range(1, count + 1)]
        notes = os.path.join(work, "notes")
        one = [run_checks(check, env, [names[0]], notes) for _ in range(3)]
        one_wall = statistics.median(run[0] for run in one)
        time.sleep(0.5)
        os.unlink(notes)
        wall, spawned, walls, memory, failures = run_checks(check, env, names, notes)
        print("one check: %.0f ms (median of 3)" % (one_wall * 1e3))
        print("%d at once: %.0f ms in all (%.2fx), of which %.0f ms starting them one after "
              "another; each process's own wall: median %.0f ms, max %.0f ms (%.2fx)" % (
                  count, wall * 1e3, wall / one_wall, spawned * 1e3,
                  statistics.median(walls) * 1e3, max(walls) * 1e3, max(walls) / one_wall))
        pss = [m[0] for m in memory]
        hwm = [m[1] for m in memory]
        print("per process, 200 ms in: PSS median %d KiB, max %d KiB, %d KiB all together; "
              "VmHWM median %d KiB, max %d KiB (%d sampled)" % (
                  statistics.median(pss), max(pss), sum(pss), statistics.median(hwm), max(hwm),
                  len(memory)))
        print("failures: %d of %d" % (sum(failures.values()), count) + "".join(
            ", %d with exit status %s" % (n, status) for status, n in sorted(failures.items())))
        with open(notes, encoding="utf-8", errors="replace") as lines:
            said = collections.Counter(line.strip() for line in lines
                                       if not line.startswith(("Opening", "Sending")))
        for line, n in said.most_common(5):
            print("  %dx %s" % (n, line))
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        for sim in sims:
            sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
