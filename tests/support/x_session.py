"""What the dialog tests of both toolkits share: a private X server, waiting, comparing."""

import os
import subprocess
import time


class SessionError(AssertionError):
    pass


def wait_until(what, probe, timeout=10.0, interval=0.05, unanswered=()):
    """Returns probe()'s first true result; fails with `what` after `timeout` seconds. An
    exception in `unanswered` counts as no result yet (a busy program that does not answer)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = probe()
        except unanswered:
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise SessionError(f'timed out waiting for {what}')
        time.sleep(interval)


def check_equal(actual, expected, what):
    if actual != expected:
        raise SessionError(f'{what}: got {actual!r}, expected {expected!r}')


class XServer:
    """Xvfb on a display number that it picks itself, so that runs can go in parallel."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24',
             '-nolisten', 'tcp', '-noreset'],
            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise SessionError('Xvfb did not start')
        self.display = ':' + number

    def close(self):
        self.process.terminate()
        self.process.wait()
