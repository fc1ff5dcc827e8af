#!/usr/bin/python3
"""Many network ports checked at once.

Usage: bench/network-scale.py BUILD_DIR [PORTS]

PORTS simulators (default 256), one ser2net with an rfc2217 accepter in front of each, and a
ports file naming them COM1: to COM<PORTS>:. One link check alone, then a link check on every
port at once, each its own tarrowin-check process. Prints the wall time of the one and of all
(with the part the starting of the processes took, and each process's own), the peak resident
memory per process (from wait4) and the failures.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from modem_sim import ModemSim  # noqa: E402
from network_servers import SER2NET, free_port, wait_listening  # noqa: E402


def run_checks(check, env, ports):
    started = time.monotonic()
    # The Popen objects stay referenced: a collected one is reaped by subprocess itself, and
    # wait4 would never see it.
    processes, children = [], {}
    for port in ports:
        process = subprocess.Popen([check, "--port", port, "link"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        processes.append(process)
        children[process.pid] = time.monotonic()
    spawned = time.monotonic() - started
    peaks, walls, failures = [], [], 0
    while children:
        pid, status, usage = os.wait4(-1, 0)
        if pid not in children:
            continue
        walls.append(time.monotonic() - children.pop(pid))
        peaks.append(usage.ru_maxrss)
        failures += os.waitstatus_to_exitcode(status) != 0
    return time.monotonic() - started, spawned, walls, peaks, failures


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(argv[1])
    count = int(argv[2]) if len(argv) == 3 else 256
    check = os.path.join(build, "tools", "check", "tarrowin-check")
    sim_program = os.path.join(build, "tools", "modem-sim", "tarrowin-modem-sim")
    work = tempfile.mkdtemp(prefix="tarrowin-netscale-")
    sims, server = [], None
    try:
        for n in range(count):
            sims.append(ModemSim(sim_program, os.path.join(work, "sim%d" % n)))
        ports = [free_port() for _ in range(count)]
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w", encoding="utf-8") as out:
            for n, port in enumerate(ports):
                out.write("connection: &c%d\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                          "  connector: serialdev,%s,9600n81,local\n" % (n, port, sims[n].device))
        server = subprocess.Popen([SER2NET, "-n", "-c", config, "-P", config + ".pid"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        for port in ports:
            wait_listening(port, server)
        time.sleep(0.5)  # the probes' connections gone
        os.makedirs(os.path.join(work, "tarrowin"))
        with open(os.path.join(work, "tarrowin", "ports.conf"), "w", encoding="utf-8") as out:
            for n, port in enumerate(ports, start=1):
                out.write("COM%d: rfc2217://127.0.0.1:%d\n" % (n, port))
        env = dict(os.environ, XDG_CONFIG_HOME=work, TARROWIN_LOCK_DIR=work)
        env.pop("TARROWIN_DEVICE_DIR", None)
        names = ["COM%d:" % n for n in range(1, count + 1)]
        one = [run_checks(check, env, [names[0]]) for _ in range(3)]
        one_wall = statistics.median(run[0] for run in one)
        time.sleep(0.5)
        wall, spawned, walls, peaks, failures = run_checks(check, env, names)
        print("one check: %.0f ms (median of 3)" % (one_wall * 1e3))
        print("%d at once: %.0f ms in all (%.2fx), of which %.0f ms starting them one after "
              "another; each process's own wall: median %.0f ms, max %.0f ms (%.2fx)" % (
                  count, wall * 1e3, wall / one_wall, spawned * 1e3,
                  statistics.median(walls) * 1e3, max(walls) * 1e3, max(walls) / one_wall))
        print("peak RSS per process: median %d KiB, max %d KiB; failures: %d of %d" % (
            statistics.median(peaks), max(peaks), failures, count))
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        for sim in sims:
            sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
