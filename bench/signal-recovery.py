#!/usr/bin/python3
"""How soon a port is usable again after tarrowin-check is signalled during a test.

usage: bench/signal-recovery.py BUILD_DIR [RUNS]

For each signal, in the write (the simulator's output stopped) and in the read (the reply
delayed), RUNS times: the time from the signal to the process's end (the port closed), and to
the next tarrowin-check run having the port open; then whether an unprivileged picocom (a
member of group dialout) opens it, as the kernel refuses such a user a tty left in exclusive
mode. SIGKILL leaves that mode behind until the next run, as root, takes it over. Needs root,
for setpriv and chown.
"""

import grp
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import time

NOBODY = 65534
DIALOUT = grp.getgrnam("dialout").gr_gid
AS_MEMBER = ["/usr/bin/setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
             "--groups=%d" % DIALOUT, "--"]
PHASES = {"write": ["--stop-output"], "read": ["--delay", "1000"]}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGKILL]
INTO_PHASE_S = 0.3
GIVE_UP_S = 10


def await_line(process, line):
    seen = b""
    deadline = time.monotonic() + GIVE_UP_S
    while line not in seen and time.monotonic() < deadline:
        if not select.select([process.stderr], [], [], deadline - time.monotonic())[0]:
            break
        chunk = os.read(process.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    return line in seen


def picocom_opens(device):
    return subprocess.run(AS_MEMBER + ["picocom", "-q", "-X", "-b", "9600", device],
                          stdin=subprocess.DEVNULL, capture_output=True).returncode == 0


def one_run(check, sim, sig, phase, env):
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        simulator = subprocess.Popen([sim, *PHASES[phase], folder + "/com2"],
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        device = simulator.stdout.readline().split(b" -> ")[1].strip().decode()
        os.chown(device, 0, DIALOUT)
        os.chmod(device, 0o660)
        env = dict(env, TARROWIN_DEVICE_DIR=folder)
        run = subprocess.Popen([check, "--port", "COM2:", "link"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        await_line(run, b"Sending command...")
        time.sleep(INTO_PHASE_S)
        signalled = time.monotonic()
        run.send_signal(sig)
        run.wait()
        ended = time.monotonic() - signalled
        if phase == "write":
            fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            termios.tcflow(fd, termios.TCOON)
            os.close(fd)
        next_run = subprocess.Popen([check, "--port", "COM2:", "link"], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        next_open = (time.monotonic() - signalled
                     if await_line(next_run, b"Sending command...") else None)
        next_run.communicate()
        opened = picocom_opens(device)
        run.stderr.close()
        simulator.terminate()
        simulator.wait()
        simulator.stdout.close()
        return ended, next_open, opened


def summary(values):
    known = [v * 1000 for v in values if v is not None]
    if not known:
        return "      -"
    return "%7.1f %7.1f" % (statistics.median(known), max(known))


def main():
    if len(sys.argv) not in (2, 3) or os.geteuid() != 0:
        sys.exit("usage (as root): bench/signal-recovery.py BUILD_DIR [RUNS]")
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    check = os.path.join(build, "programs/check/tarrowin-check")
    sim = os.path.join(build, "programs/modem-sim/tarrowin-modem-sim")
    with tempfile.TemporaryDirectory() as locks:
        env = dict(os.environ, TARROWIN_LOCK_DIR=locks)
        print("milliseconds from the signal, median and max of %d runs" % runs)
        print("%-8s %-6s %15s %15s %15s" % ("signal", "phase", "process ended",
                                            "next run open", "picocom after"))
        for sig in SIGNALS:
            for phase in PHASES:
                results = [one_run(check, sim, sig, phase, env) for _ in range(runs)]
                ended, next_open, opened = zip(*results)
                print("%-8s %-6s %15s %15s %12d/%d" % (sig.name, phase, summary(ended),
                                                       summary(next_open), sum(opened), runs))


if __name__ == "__main__":
    main()
