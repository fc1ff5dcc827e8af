#!/usr/bin/python3
"""When a one-shot link check lets go of the line, against the interval rule.

    bench/read-end.py BUILD_DIR [RUNS]

A far end of our own on a pseudo-terminal sends the link pattern (360 bytes) with each byte
written in its absolute slot at 9600 baud 8N1 (1.0417 ms a byte), then marks the moment the
tty is closed (the master's POLLHUP). Each run is one tarrowin-check process. It prints, in
milliseconds, median, min and max over the runs of:
  port closed - (last byte + 100 ms)    how exactly the interval rule ends the read
  exit - (last byte + 100 ms)           what a script that waits for the process sees
  CPU of the check                      user + system time of the process
"""

import os
import pty
import resource
import select
import statistics
import subprocess
import sys
import tempfile
import time
import tty

COMMAND_LENGTH = 14
PATTERN = b"".join(format(k, "016b").encode() + b"x\n" for k in range(20))
BYTE_S = 10 / 9600
INTERVAL_S = 0.100


def one_run(check, folder):
    master, slave = pty.openpty()
    tty.setraw(slave)
    link = os.path.join(folder, "com5")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    env = dict(os.environ, TARROWIN_DEVICE_DIR=folder, TARROWIN_LOCK_DIR=folder)
    process = subprocess.Popen([check, "--port", "COM5:", "link"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    received = b""
    poller = select.poll()
    poller.register(master, select.POLLIN)
    while len(received) < COMMAND_LENGTH:
        if not poller.poll(5000):
            raise RuntimeError("no command came")
        received += os.read(master, 64)
    # Held until the check has the tty: with no slave open the master only reports a hang-up.
    os.close(slave)
    start = time.monotonic()
    for k, byte in enumerate(PATTERN):
        slot = start + k * BYTE_S
        while time.monotonic() < slot:
            time.sleep(max(0.0, slot - time.monotonic() - 0.0002))
        os.write(master, bytes([byte]))
    last = time.monotonic()
    closed = None
    while closed is None:
        for _, events in poller.poll(5000):
            if events & select.POLLHUP:
                closed = time.monotonic()
            elif events & select.POLLIN:
                try:
                    os.read(master, 4096)
                except OSError:
                    closed = time.monotonic()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    process.wait()
    exited = time.monotonic()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_ms = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000
    os.close(master)
    end = last + INTERVAL_S
    return (closed - end) * 1000, (exited - end) * 1000, cpu_ms, process.returncode


def summary(name, values):
    return "%-40s median %6.2f  min %6.2f  max %6.2f" % (
        name, statistics.median(values), min(values), max(values))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    check = os.path.join(sys.argv[1], "tools", "check", "tarrowin-check")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    closes, exits, cpus = [], [], []
    with tempfile.TemporaryDirectory(prefix="tarrowin-read-end-") as folder:
        for _ in range(runs):
            close_ms, exit_ms, cpu_ms, status = one_run(check, folder)
            if status != 0:
                sys.exit("a run ended with status %d" % status)
            closes.append(close_ms)
            exits.append(exit_ms)
            cpus.append(cpu_ms)
    print("%d one-shot link checks, paced at 9600 baud, in ms" % runs)
    print(summary("port closed - (last byte + 100 ms)", closes))
    print(summary("exit - (last byte + 100 ms)", exits))
    print(summary("CPU of the check", cpus))


if __name__ == "__main__":
    main()
