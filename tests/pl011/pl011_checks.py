#!/usr/bin/python3
"""The checks on the kernel's PL011 driver (ttyAMA0) with the arm64 build, read from what one
boot of the virt guest saw; run one at a time, as tests/support/uart_checks.py runs its own:

    pl011_checks.py --results RESULTS Linked.test_link_confirmed
    pl011_checks.py --list        # the checks as "<group> <Class.test>", one a line

Exit status 0 passed, 1 failed, 77 skipped (the guest could not be booted here).

What QEMU 7.2's PL011 does not model, so that no check here relies on it: the board has this one
UART, so the console is virtio's hvc0; transmit and receive are not paced at the baud rate
(the paced reply is the simulator's pacing); the line settings are not passed on to the
simulator's pseudo-terminal, and the modem lines DTR and RTS reach no one.
"""

import os
import sys

import uart_checks  # noqa: E402
from uart_checks import CONFIRMED, PATTERN, WORKED_EXAMPLE_FIELDS  # noqa: E402

PORT = "COM1:"
# The pattern at 9600 baud 8N1, as the simulator sends it with --paced.
PACED_PATTERN_MS = len(PATTERN) * 10 * 1000 / 9600
ZERO_AT = 17
# The link check's read time-out; the bound above it is generous, for an emulated guest.
LINK_READ_TIMEOUT_S = 10
TIME_OUT_SLACK_S = 5


class PortsFileChecks(uart_checks.GroupChecks):
    suite = "pl011"

    def assertLinkReport(self, step, verdict, status, reply):
        report = self.assertVerdict(self.step(step), verdict, status)
        self.assertEqual((report["port"], bytes.fromhex(report["reply_hex"])), (PORT, reply))
        return report

    def test_no_lock_file_left(self):
        uart_checks.check_no_lock_file_left(self)


class Linked(PortsFileChecks):
    """A healthy modem at the line rate, through the ports file's line for ttyAMA0."""

    group = "linked"
    sim_args = ["--paced"]

    def test_the_arm64_build_runs_on_the_kernels_pl011_driver(self):
        board = {name: self.board(name) for name in ("machine", "driver")}
        self.assertEqual(board, {"machine": "aarch64", "driver": "uart-pl011"})

    def board(self, name):
        with open(os.path.join(self.group_dir, "board", name), encoding="utf-8") as file:
            return file.read().strip()

    def test_link_confirmed(self):
        text = self.step("link")
        self.assertEqual((text.rc, text.out), (0, CONFIRMED))
        self.assertLinkReport("link-json-1", "confirmed", 0, PATTERN)

    def test_status_reported(self):
        report = self.assertVerdict(self.step("status-json"), "reported", 0)
        self.assertEqual(report["status"], WORKED_EXAMPLE_FIELDS)

    def test_paced_reply_time(self):
        # Never before the simulator could have sent the last byte; the upper bound is generous.
        times = [self.assertLinkReport("link-json-%d" % n, "confirmed", 0, PATTERN)["reply_ms"]
                 for n in (1, 2, 3)]
        for reply_ms in times:
            self.assertGreaterEqual(reply_ms, PACED_PATTERN_MS - 30, times)
            self.assertLess(reply_ms, PACED_PATTERN_MS + 1000, times)
        print("reply_ms of a paced link check on ttyAMA0: %s (the pattern takes %.0f ms)"
              % (times, PACED_PATTERN_MS))


class Mismatch(PortsFileChecks):
    """The reply differs in one byte: the driver hands it on as it came."""

    group = "mismatch"
    sim_args = ["--zero-at", str(ZERO_AT)]

    def test_link_mismatch(self):
        reply = PATTERN[:ZERO_AT] + b"\0" + PATTERN[ZERO_AT + 1:]
        self.assertLinkReport("link-json", "mismatch", 4, reply)


class Silent(PortsFileChecks):
    """The modem never answers."""

    group = "silent"
    sim_args = ["--silent"]

    def test_link_no_data_after_the_read_time_out(self):
        self.assertLinkReport("link-json", "no-data", 3, b"")
        run = self.step("link-json")
        with open(os.path.join(run.dir, "end"), encoding="utf-8") as end:
            seconds = float(end.read()) - run.start
        self.assertGreaterEqual(seconds, LINK_READ_TIMEOUT_S)
        self.assertLess(seconds, LINK_READ_TIMEOUT_S + TIME_OUT_SLACK_S)
        print("no-data verdict on ttyAMA0 %.2f s after the run started" % seconds)


GROUPS = [Linked, Mismatch, Silent]


def main():
    return uart_checks.checks_command(sys.modules[__name__], "pl011_harness.py")


if __name__ == "__main__":
    sys.exit(main())
