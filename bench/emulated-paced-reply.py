#!/usr/bin/python3
"""reply_ms and CPU time of a paced link check (the simulator sends at 9600 baud 8N1) by the
host build's tarrowin-check and by the ARM builds' under qemu-user, in turns in the same run:
the emulation's cost. The host build's simulator serves all of them.
Usage: bench/emulated-paced-reply.py HOST_BUILD [CROSS_BUILD...]   (build-arm64, build-armhf)"""

import json
import os
import resource
import subprocess
import sys
import tempfile
import time

RUNS = 5
EMULATORS = {"aarch64": "qemu-aarch64", "arm": "qemu-arm"}


def machine_of(program):
    with open(program, "rb") as elf:
        header = elf.read(20)
    return {0xB7: "aarch64", 0x28: "arm"}.get(int.from_bytes(header[18:20], "little"))


def one_run(command, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(command + ["--json", "--port", "COM2:", "link"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_ms = 1000 * ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
    report = json.loads(run.stdout)
    return report["reply_ms"], cpu_ms, report["verdict"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    host = sys.argv[1]
    variants = [("native", [os.path.join(host, "programs/check/tarrowin-check")])]
    for build in sys.argv[2:]:
        program = os.path.join(build, "programs/check/tarrowin-check")
        machine = machine_of(program)
        variants.append(("%s under %s" % (machine, EMULATORS[machine]),
                         [EMULATORS[machine], program]))
    with tempfile.TemporaryDirectory() as work:
        ports = os.path.join(work, "ports")
        os.mkdir(ports)
        sim = subprocess.Popen([os.path.join(host, "programs/modem-sim/tarrowin-modem-sim"),
                                "--paced", os.path.join(ports, "com2")], stdout=subprocess.PIPE)
        try:
            sim.stdout.readline()  # ready
            env = dict(os.environ, TARROWIN_DEVICE_DIR=ports,
                       TARROWIN_LOCK_DIR=os.path.join(work, "locks"))
            os.mkdir(env["TARROWIN_LOCK_DIR"])
            results = {name: [] for name, _ in variants}
            for _ in range(RUNS):
                for name, command in variants:
                    results[name].append(one_run(command, env))
                    time.sleep(0.1)
        finally:
            sim.terminate()
            sim.wait()
    for name, runs in results.items():
        replies = sorted(r[0] for r in runs)
        cpus = sorted(r[1] for r in runs)
        statuses = {r[2] for r in runs}
        print("%-28s reply_ms median %4d (min %d, max %d)  CPU ms median %5.0f (min %.0f, max %.0f)"
              "  verdict %s" % (name, replies[RUNS // 2], replies[0], replies[-1], cpus[RUNS // 2],
                               cpus[0], cpus[-1], ",".join(sorted(statuses))))


if __name__ == "__main__":
    main()
