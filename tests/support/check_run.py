"""tarrowin-check and its simulators as processes, for the tests that run the real program.

CTest passes the two programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM.
"""

import json
import os
import subprocess
import time

from modem_sim import ModemSim

CHECK = os.environ.get("TARROWIN_CHECK", "")
SIM = os.environ.get("TARROWIN_MODEM_SIM", "")
# Longest any one run may take: the status query's 25 s read, its write and lock waits.
RUN_BOUND_S = 40


class Simulator(ModemSim):
    """One tarrowin-modem-sim serving DIR/com<n>, stopped at the end of the `with` block."""

    def __init__(self, device_dir, number, args=()):
        self.port = "COM%d:" % number
        super().__init__(SIM, os.path.join(device_dir, "com%d" % number), args)


class CheckRun:
    """One tarrowin-check process, started at once; `finish` collects what it did."""

    def __init__(self, device_dir, args):
        env = dict(os.environ, TARROWIN_DEVICE_DIR=device_dir)
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [CHECK, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL)

    def finish(self):
        self.stdout, self.stderr = self.process.communicate(timeout=RUN_BOUND_S)
        self.status = self.process.returncode
        self.seconds = time.monotonic() - self.started
        return self

    def json(self):
        return json.loads(self.stdout.decode("utf-8"))


def run_check(device_dir, *args):
    return CheckRun(device_dir, list(args)).finish()
