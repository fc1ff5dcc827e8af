"""tarrowin-modem-sim as a process of a test: started, awaited until ready, stopped."""

import os
import selectors
import signal
import subprocess

READY_TIMEOUT_S = 10
STOP_GRACE_S = 5


def stop_process(process, grace_s=STOP_GRACE_S):
    """SIGTERM, and SIGKILL for a process still there after grace_s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=grace_s)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class ModemSim:
    """One simulator with its link at `link`, ready once made, stopped at the end of `with`.

    `device` is the pseudo-terminal it serves, from its "ready LINK -> DEVICE" line.
    """

    def __init__(self, program, link, args=(), ready_timeout_s=READY_TIMEOUT_S,
                 stderr=subprocess.PIPE, stop_grace_s=STOP_GRACE_S):
        self.link = link
        self.stop_grace_s = stop_grace_s
        self.process = subprocess.Popen([program, *args, link], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=stderr)
        with selectors.DefaultSelector() as selector:
            selector.register(self.process.stdout, selectors.EVENT_READ)
            line = self.process.stdout.readline() if selector.select(ready_timeout_s) else b""
        if not line.startswith(b"ready "):
            stop_process(self.process, self.stop_grace_s)
            errors = b""
            if self.process.stderr:
                # What it wrote before it ended; a child left holding the pipe must not hang us.
                os.set_blocking(self.process.stderr.fileno(), False)
                errors = self.process.stderr.read() or b""
            self.stop()
            raise RuntimeError("simulator at %s did not become ready: %r %r"
                               % (link, line, errors))
        self.device = line.split(b" -> ")[1].strip().decode()

    def stop(self):
        stop_process(self.process, self.stop_grace_s)
        self.process.stdout.close()
        if self.process.stderr:
            self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
