#!/usr/bin/python3
"""tarrowin-check --trace end to end: the trace of real exchanges with simulators on
pseudo-terminals (and a far end of the test's own for a gap), parsed as the man page says a
script may parse it, and the result files' rules for the trace file.

CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM and names the test class
to run on the command line.
"""

import os
import pty
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_cli_test import CHECK, PATTERN, Simulator, run_check  # noqa: E402

LINK_COMMAND = b"~%TWUWM.COMD56"


def parse_trace(text):
    """The heading of each open, and its events as (ms, event, fields, values in order)."""
    parts = []
    for line in text.decode("ascii").split("\n")[:-1]:
        columns = line.split("\t")
        if line.startswith("# "):
            if columns[0] == "# trace":
                parts.append({"heading": {}, "events": []})
            parts[-1]["heading"][columns[0][2:]] = columns[1]
            continue
        fields = dict(column.split("=", 1) for column in columns[2:])
        parts[-1]["events"].append((float(columns[0]), columns[1], fields))
    return parts


def events_named(part, name):
    return [fields for _, event, fields in part["events"] if event == name]


def received(part):
    return b"".join(bytes.fromhex(chunk["hex"]) for chunk in events_named(part, "chunk"))


class GapFarEnd:
    """A far end of our own on a pseudo-terminal linked at `link`: on the link check's command
    it sends `first`, waits `gap_s`, then sends `rest`."""

    def __init__(self, link, first, gap_s, rest):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        self.slave_path = os.ttyname(slave)
        os.symlink(self.slave_path, link)
        self.keep_slave = slave
        self.thread = threading.Thread(target=self.serve, args=(first, gap_s, rest), daemon=True)
        self.thread.start()

    def serve(self, first, gap_s, rest):
        seen = b""
        while LINK_COMMAND not in seen:
            try:
                seen += os.read(self.master, 64)
            except OSError:
                return
        os.write(self.master, first)
        time.sleep(gap_s)
        os.write(self.master, rest)

    def close(self):
        self.thread.join(timeout=5)
        os.close(self.keep_slave)
        os.close(self.master)


class Trace(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="tarrowin-trace-")
        self.addCleanup(self.work.cleanup)
        self.devices = self.work.name

    def traced_and_untraced(self, sim_args, test="link"):
        """The same exchange twice, untraced and traced: both runs and the parsed trace."""
        trace_path = os.path.join(self.work.name, "trace.txt")
        with Simulator(self.devices, 1, sim_args) as sim:
            untraced = run_check(self.devices, "--json", "--port", "COM1:", test)
            traced = run_check(self.devices, "--json", "--port", "COM1:", "--trace", trace_path,
                               test)
        with open(trace_path, "rb") as trace:
            parts = parse_trace(trace.read())
        self.assertEqual(len(parts), 1)
        return untraced, traced, parts[0], sim

    def assert_same_result(self, untraced, traced):
        keep = ("verdict", "exit_status", "result", "reply_hex", "error")
        plain, with_trace = untraced.json(), traced.json()
        self.assertEqual(traced.status, untraced.status, traced.stderr)
        self.assertEqual({k: with_trace.get(k) for k in keep}, {k: plain.get(k) for k in keep})

    def test_a_paced_reply_is_traced_byte_for_byte_with_its_times(self):
        untraced, traced, part, sim = self.traced_and_untraced(["--paced"])
        self.assert_same_result(untraced, traced)
        heading = part["heading"]
        self.assertRegex(heading["trace"], r"^tarrowin-check \d+\.\d+\.\d+$")
        self.assertEqual((heading["port"], heading["device"], heading["test"]),
                         ("COM1:", sim.link, "link"))
        self.assertRegex(heading["start"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
        names = [event for _, event, _ in part["events"]]
        self.assertEqual(names[:2], ["open", "settings"])
        self.assertEqual(names[-1], "close")
        self.assertEqual(events_named(part, "settings")[0]["baud"], "9600")
        write = events_named(part, "write")[0]
        self.assertEqual(bytes.fromhex(write["hex"]), LINK_COMMAND)
        self.assertEqual(write["text"], '"%s"' % LINK_COMMAND.decode())
        self.assertEqual(received(part), PATTERN)
        # 360 bytes at 9600 baud come in many pieces over some 375 ms, each stamped later.
        chunks = [ms for ms, event, _ in part["events"] if event == "chunk"]
        self.assertGreater(len(chunks), 10)
        self.assertEqual(chunks, sorted(chunks))
        self.assertGreater(chunks[-1] - chunks[0], 300)
        end = events_named(part, "end")[0]
        self.assertEqual((end["rule"], end["bytes"]), ("interval", str(len(PATTERN))))
        self.assertLess(float(end["longest-gap"]), 100)

    def test_a_gap_longer_than_the_interval_ends_the_reply_early(self):
        first, rest = PATTERN[:100], PATTERN[100:]
        trace_path = os.path.join(self.work.name, "trace.txt")
        runs = []
        for traced in (False, True):
            far = GapFarEnd(os.path.join(self.devices, "com2"), first, 0.4, rest)
            try:
                args = ["--trace", trace_path] if traced else []
                runs.append(run_check(self.devices, "--json", "--port", "COM2:", *args, "link"))
            finally:
                far.close()
                os.unlink(os.path.join(self.devices, "com2"))
        self.assert_same_result(*runs)
        self.assertEqual(runs[1].json()["verdict"], "mismatch")
        with open(trace_path, "rb") as trace:
            part = parse_trace(trace.read())[0]
        self.assertEqual(received(part), first)
        end_ms = [ms for ms, event, _ in part["events"] if event == "end"][0]
        last_chunk_ms = [ms for ms, event, _ in part["events"] if event == "chunk"][-1]
        end = events_named(part, "end")[0]
        self.assertEqual((end["rule"], end["bytes"]), ("interval", "100"))
        # The link check's interval is 100 ms: the read ended that long after the last byte.
        self.assertGreaterEqual(end_ms - last_chunk_ms, 99)

    def test_a_hang_up_ends_the_read_and_says_so(self):
        untraced, traced, part, _ = self.traced_and_untraced(["--paced", "--hangup-mid-reply",
                                                              "50"])
        self.assert_same_result(untraced, traced)
        end = events_named(part, "end")[0]
        self.assertEqual(end["rule"], "hang-up")
        self.assertEqual(end["lost"], '"the line hung up"')
        self.assertEqual(received(part), PATTERN[:50])

    def test_the_status_query_trace_names_its_test(self):
        untraced, traced, part, _ = self.traced_and_untraced([], test="status")
        self.assert_same_result(untraced, traced)
        self.assertEqual(part["heading"]["test"], "status")
        self.assertEqual(events_named(part, "end")[0]["rule"], "interval")


class TraceFile(unittest.TestCase):
    """The trace file is written as the result files are; its failure is an output error."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="tarrowin-trace-")
        self.addCleanup(self.work.cleanup)

    def run_traced(self, target):
        with Simulator(self.work.name, 1, []):
            return run_check(self.work.name, "--json", "--port", "COM1:", "--trace", target,
                             "link")

    def test_standard_error_takes_the_trace_with_the_progress(self):
        run = self.run_traced("-")
        self.assertEqual((run.status, run.json()["verdict"]), (0, "confirmed"))
        trace = b"".join(line + b"\n" for line in run.stderr.split(b"\n")
                         if line.startswith(b"#") or line[:1].isdigit())
        self.assertEqual(received(parse_trace(trace)[0]), PATTERN)

    def test_an_unwritable_trace_is_exit_5_and_the_verdict_stands(self):
        run = self.run_traced(os.path.join(self.work.name, "no-such-folder", "trace.txt"))
        self.assertEqual(run.status, 5)
        self.assertEqual(run.json()["verdict"], "confirmed")
        self.assertIn(b"cannot write the trace", run.stderr)

    def test_a_planted_link_is_replaced_not_followed(self):
        victim = os.path.join(self.work.name, "victim")
        with open(victim, "wb") as planted:
            planted.write(b"keep")
        link = os.path.join(self.work.name, "trace.txt")
        os.symlink(victim, link)
        run = self.run_traced(link)
        self.assertEqual(run.status, 0, run.stderr)
        with open(victim, "rb") as kept:
            self.assertEqual(kept.read(), b"keep")
        self.assertFalse(os.path.islink(link))
        with open(link, "rb") as trace:
            self.assertEqual(received(parse_trace(trace.read())[0]), PATTERN)


if __name__ == "__main__":
    unittest.main()
