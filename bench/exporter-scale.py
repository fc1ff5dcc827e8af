#!/usr/bin/python3
"""N ports probed at once through tarrowin-exporter, beside the timer route and a bare check.

Usage: bench/exporter-scale.py BUILD_DIR [N ...]      (default N: 1 64 256 999)
       add --ser2net to put the ports behind one ser2net (rfc2217) instead of ptys

For each N: N simulators, a ports file naming them COM1: to COM<N>:, one exporter with
--probe.max-in-flight=N. One probe alone (median of 3), then a link probe of every port at
once. A host names at most 999 ports (COM1: to COM999:, 7 characters), so 999 stands in for
1024. Prints the wall time of all against one, the failures, the peak of the exporter's PSS
plus its children's (PSS, not RSS: RSS counts the shared libraries again in every process),
and the exporter's peak open descriptors. Then the same N ports by the timer-and-textfile
route (N tarrowin-check --textfile-dir runs at once, as timers firing together would), with
their summed PSS peak. Last, a probe's overhead over a bare tarrowin-check run of the same
test (medians of 10).
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from modem_sim import ModemSim, stop_process  # noqa: E402
from network_servers import ser2net_for_devices  # noqa: E402


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    """The children of every thread: each probe's thread starts its own check."""
    children = []
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return children
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/children" % (pid, thread)) as listed:
                children += [int(child) for child in listed.read().split()]
        except OSError:
            pass
    return children


def open_descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


class Sampler:
    """Peaks of a process tree's summed PSS and of the root's descriptors, every 20 ms."""

    def __init__(self, roots):
        self.roots, self.peak_pss, self.peak_fds = roots, 0, 0
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            total, fds = 0, 0
            for root in self.roots():
                total += pss_kib(root) + sum(pss_kib(child) for child in descendants(root))
                fds = max(fds, open_descriptors(root))
            self.peak_pss = max(self.peak_pss, total)
            self.peak_fds = max(self.peak_fds, fds)
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()


def probe(address, port):
    url = "http://%s/probe?target=%s&module=link" % (address, port)
    started = time.monotonic()
    try:
        with urllib.request.urlopen(url, timeout=60) as response:
            body = response.read().decode()
        ok = "\nprobe_success 1\n" in "\n" + body
    except OSError:
        ok = False
    return ok, time.monotonic() - started


def probe_all(address, ports, folder):
    """All probes at once from one curl, whose parallel transfers cost far less than as many
    Python threads would."""
    args = ["curl", "-s", "-Z", "--parallel-immediate", "--parallel-max", str(len(ports)),
            "--max-time", "60"]
    outputs = []
    for n, port in enumerate(ports):
        outputs.append(os.path.join(folder, "probe%d" % n))
        args += ["http://%s/probe?target=%s&module=link" % (address, port), "-o", outputs[-1]]
    started = time.monotonic()
    subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wall = time.monotonic() - started
    failures = 0
    for output in outputs:
        try:
            with open(output) as answer:
                failures += "\nprobe_success 1\n" not in "\n" + answer.read()
        except OSError:
            failures += 1
    return wall, failures


def checks_all(check, env, ports, folder):
    started = time.monotonic()
    processes = [subprocess.Popen([check, "--port", port, "--textfile-dir", folder, "link"],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL) for port in ports]
    pids = [process.pid for process in processes]
    sampler = Sampler(lambda: [pid for pid in pids if os.path.exists("/proc/%d" % pid)])
    failures = sum(process.wait() != 0 for process in processes)
    wall = time.monotonic() - started
    sampler.stop()
    return wall, failures, sampler.peak_pss


def start_exporter(exporter, check, env, bound, log):
    process = subprocess.Popen([exporter, "--web.listen-address=127.0.0.1:0",
                                "--check.program=" + check, "--probe.max-in-flight=%d" % bound],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=log)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(log.name) as text:
            match = re.search(r"listening on http://(\S+?),", text.read())
        if match:
            return process, match.group(1)
        time.sleep(0.05)
    raise RuntimeError("the exporter did not start")


def make_ports(work, count, sim_program, through_ser2net):
    sims = [ModemSim(sim_program, os.path.join(work, "sim%d" % n)) for n in range(count)]
    lines, server = [], None
    if through_ser2net:
        server, tcp = ser2net_for_devices(work, [sim.device for sim in sims])
        lines = ["COM%d: rfc2217://127.0.0.1:%d" % (n, port) for n, port in enumerate(tcp, 1)]
    else:
        lines = ["COM%d: %s" % (n, sim.link) for n, sim in enumerate(sims, 1)]
    os.makedirs(os.path.join(work, "tarrowin"))
    with open(os.path.join(work, "tarrowin", "ports.conf"), "w") as out:
        out.write("".join(line + "\n" for line in lines))
    return sims, server


def bench(build, count, through_ser2net):
    exporter = os.path.join(build, "programs", "exporter", "tarrowin-exporter")
    check = os.path.join(build, "programs", "check", "tarrowin-check")
    sim_program = os.path.join(build, "programs", "modem-sim", "tarrowin-modem-sim")
    work = tempfile.mkdtemp(prefix="tarrowin-expbench-")
    os.makedirs(os.path.join(work, "locks"))
    os.makedirs(os.path.join(work, "textfiles"))
    sims, server = make_ports(work, count, sim_program, through_ser2net)
    env = dict(os.environ, XDG_CONFIG_HOME=work, TARROWIN_LOCK_DIR=os.path.join(work, "locks"))
    env.pop("TARROWIN_DEVICE_DIR", None)
    ports = ["COM%d:" % n for n in range(1, count + 1)]
    log = open(os.path.join(work, "exporter.log"), "w")
    process, address = start_exporter(exporter, check, env, count, log)
    try:
        one = statistics.median(probe(address, ports[0])[1] for _ in range(3))
        idle_pss = pss_kib(process.pid)
        sampler = Sampler(lambda: [process.pid])
        answers = os.path.join(work, "answers")
        os.makedirs(answers)
        wall, failures = probe_all(address, ports, answers)
        sampler.stop()
        print("N=%4d%s exporter: one probe %.0f ms, all %.0f ms (%.2fx), failures %d; "
              "PSS exporter idle %d KiB, peak with children %d KiB; peak descriptors %d" % (
                  count, " (ser2net)" if through_ser2net else "", one * 1e3, wall * 1e3,
                  wall / one, failures, idle_pss, sampler.peak_pss, sampler.peak_fds))
        timer_wall, timer_failures, timer_pss = checks_all(
            check, env, ports, os.path.join(work, "textfiles"))
        print("N=%4d%s timers:   all %.0f ms (%.2fx of one probe), failures %d; "
              "peak PSS of the checks %d KiB" % (
                  count, " (ser2net)" if through_ser2net else "", timer_wall * 1e3,
                  timer_wall / one, timer_failures, timer_pss))
        if count == 1:
            bare = []
            for _ in range(10):
                started = time.monotonic()
                subprocess.run([check, "--json", "--port", ports[0], "link"], env=env,
                               capture_output=True)
                bare.append(time.monotonic() - started)
            probes = [probe(address, ports[0])[1] for _ in range(10)]
            print("overhead: probe median %.1f ms, bare tarrowin-check --json median %.1f ms, "
                  "difference %.1f ms" % (statistics.median(probes) * 1e3,
                                          statistics.median(bare) * 1e3,
                                          (statistics.median(probes) -
                                           statistics.median(bare)) * 1e3))
    finally:
        stop_process(process, grace_s=30)
        log.close()
        if server is not None:
            server.terminate()
            server.wait()
        for sim in sims:
            sim.stop()


def main(argv):
    args = [arg for arg in argv[1:] if arg != "--ser2net"]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(args[0])
    counts = [int(n) for n in args[1:]] or [1, 64, 256, 999]
    if max(counts) > 999:
        sys.stderr.write("at most 999 ports: COM1: to COM999:\n")
        return 2
    for count in counts:
        bench(build, count, "--ser2net" in argv)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
