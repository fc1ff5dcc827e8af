#!/usr/bin/python3
"""tarrowin-check end to end: the real program against real simulators on pseudo-terminals.

CTest passes the two programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM and names the test
class to run on the command line.
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

from check_run import CHECK, RUN_BOUND_S, SIM, CheckRun, Simulator, run_check  # noqa: F401

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "result.schema.json")

LINK_READ_TIMEOUT_S = 10

PATTERN = b"".join(format(k, "016b").encode() + b"x\n" for k in range(20))

OPENING = "Opening port..."
SENDING = "Sending command..."
OPEN_FAILED = "Failed opening port. Be sure the Morvane has the port closed!"
WRITE_FAILED = "Failed writing command to port. "
NO_DATA = "Communication error! No data received from sensor!"
CONFIRMED = "Communication confirmed!"
LINK_ERROR = "Communication error! Sensor output:\r\n"
UNPARSED = "Failed parsing all fields. Sensor output:\r\n"


def reply_text(reply):
    """The reply as the dialog shows it: up to the first zero byte, one character a byte."""
    return reply.split(b"\0")[0].decode("cp1252")


def terminal_form(result):
    """The dialog's text as the program prints it: CR LF as LF, ending in a line end."""
    shown = result.replace("\r\n", "\n")
    return (shown if shown.endswith("\n") else shown + "\n").encode("utf-8")


def progress_lines(opened):
    return ((OPENING + "\n" + SENDING + "\n") if opened else (OPENING + "\n")).encode()


def load_schema():
    with open(SCHEMA_PATH, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


class Case:
    """A simulator's behaviour and what the program must make of it."""

    def __init__(self, name, test, sim_args, verdict, status, text, reply, fields=None,
                 reply_prefix_only=False, lost=None):
        self.name, self.test, self.sim_args = name, test, sim_args
        self.verdict, self.exit_status, self.text = verdict, status, text
        self.reply, self.fields, self.reply_prefix_only = reply, fields, reply_prefix_only
        self.lost = lost  # how the line went away, when it did


def lost_line(device, reason):
    return "%s went away during the test: %s" % (device, reason)


CRLF_PATTERN = PATTERN.replace(b"\n", b"\r\n")
WORKED_EXAMPLE = b"3000 0 5 6 7 -0001 1 8 9 10 123\r\n"
EURO_REPLY = b"\x80 1 2 3 4 5 0 7 8 9 10"

CASES = [
    Case("healthy", "link", [], "confirmed", 0, CONFIRMED, PATTERN),
    Case("further bytes after the pattern", "link", ["--extra", "151"], "confirmed", 0,
         CONFIRMED, PATTERN + b"\r\n", reply_prefix_only=True),
    Case("flood longer than a read", "link", ["--flood"], "confirmed", 0, CONFIRMED,
         (PATTERN * 2)[:511]),
    Case("CR LF line ends", "link", ["--crlf"], "mismatch", 4,
         LINK_ERROR + reply_text(CRLF_PATTERN), CRLF_PATTERN),
    Case("one byte short", "link", ["--truncate", "359"], "mismatch", 4,
         LINK_ERROR + reply_text(PATTERN[:359]), PATTERN[:359]),
    Case("zero byte inside", "link", ["--zero-at", "17"], "mismatch", 4,
         LINK_ERROR + reply_text(PATTERN[:17]), PATTERN[:17] + b"\0" + PATTERN[18:]),
    Case("silent", "link", ["--silent"], "no-data", 3, NO_DATA, b""),
    Case("hang-up after the command", "link", ["--hangup-after-command"], "no-data", 3,
         NO_DATA, b"", lost="the line hung up"),
    Case("output stopped", "link", ["--stop-output"], "write-failed", 2, WRITE_FAILED, b""),
    Case("worked example", "status", [], "reported", 0,
         "Signal strength = 1095\r\nError number = 0 (no error)\r\nRange = 12.300000 m\r\n"
         "Comm failure reported! (-0001)\r\nModem baud: 300 bps\r\nSensor output:\r\n"
         + reply_text(WORKED_EXAMPLE), WORKED_EXAMPLE,
         {"signal_strength": 1095, "error_number": 0, "range_m": 12.3,
          "comm_failure": True, "modem_baud": 300}),
    Case("code page byte, error, 1200 baud", "status", ["--status", r"\x80 1 2 3 4 5 0 7 8 9 10"],
         "reported", 0,
         "Signal strength = 4095\r\nError number = 1 (error!)\r\nRange = 1.000000 m\r\n"
         "Modem baud: 1200 bps\r\nSensor output:\r\n\u20ac 1 2 3 4 5 0 7 8 9 10", EURO_REPLY,
         {"signal_strength": 4095, "error_number": 1, "range_m": 1.0,
          "comm_failure": False, "modem_baud": 1200}),
    Case("ten fields", "status", ["--status", r"1 2 3 4 5 6 7 8 9 10\r\n"], "unparsed", 4,
         UNPARSED + "1 2 3 4 5 6 7 8 9 10\r\n", b"1 2 3 4 5 6 7 8 9 10\r\n"),
]


MODES = {"text": [], "json": ["--json"], "metrics": ["--openmetrics"]}


def port_number(index, mode):
    return len(MODES) * index + list(MODES).index(mode) + 1


class Verdicts(unittest.TestCase):
    """Every verdict as text, as JSON and as metrics, all cases at once to bound the wait."""

    @classmethod
    def setUpClass(cls):
        cls.validator = load_schema()
        cls.runs = {}
        with tempfile.TemporaryDirectory() as device_dir:
            sims = []
            try:
                for index, case in enumerate(CASES):
                    for mode, options in MODES.items():
                        sims.append(Simulator(device_dir, port_number(index, mode),
                                              case.sim_args))
                        run = CheckRun(device_dir, [*options, "--port", sims[-1].port, case.test])
                        run.device = sims[-1].link
                        cls.runs[(case.name, mode)] = run
                for run in cls.runs.values():
                    run.finish()
            finally:
                for sim in sims:
                    sim.stop()

    def test_text_output_is_the_dialog_text(self):
        for case in CASES:
            with self.subTest(case.name):
                run = self.runs[(case.name, "text")]
                self.assertEqual(run.status, case.exit_status)
                self.assertEqual(run.stdout, terminal_form(case.text))
                lost = ("tarrowin-check: %s\n" % lost_line(run.device, case.lost)
                        if case.lost else "")
                self.assertEqual(run.stderr, progress_lines(opened=True) + lost.encode())

    def test_json_output_carries_the_verdict(self):
        for index, case in enumerate(CASES):
            with self.subTest(case.name):
                run = self.runs[(case.name, "json")]
                self.assertEqual(run.stdout.count(b"\n"), 1)
                report = run.json()
                self.validator.validate(report)
                self.assertEqual(report["test"], case.test)
                self.assertEqual(report["port"], "COM%d:" % port_number(index, "json"))
                self.assertEqual(report["verdict"], case.verdict)
                self.assertEqual(report["result"], case.text)
                self.assertEqual(report["exit_status"], run.status)
                self.assertEqual(run.status, case.exit_status)
                self.assertEqual(report["status"], case.fields)
                self.assertEqual(report["error"],
                                 lost_line(run.device, case.lost) if case.lost else None)
                reply = bytes.fromhex(report["reply_hex"])
                if case.reply_prefix_only:
                    self.assertEqual(len(reply), 511)
                    self.assertTrue(reply.startswith(case.reply))
                else:
                    self.assertEqual(reply, case.reply)
                if reply:
                    self.assertLess(report["reply_ms"], LINK_READ_TIMEOUT_S * 1000)


    def test_metrics_tell_a_line_that_went_away_from_a_silent_modem(self):
        for index, case in enumerate(CASES):
            with self.subTest(case.name):
                run = self.runs[(case.name, "metrics")]
                self.assertEqual(run.status, case.exit_status)
                series = 'tarrowin_check_line_lost{port="COM%d:",test="%s"} %d\n' % (
                    port_number(index, "metrics"), case.test, 1 if case.lost else 0)
                self.assertIn(series.encode(), run.stdout)


class PortNames(unittest.TestCase):
    """Names that name no port fail on opening, with one line; a live port sits at com2."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.sim = Simulator(cls.directory.name, 2)

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.directory.cleanup()

    def test_names_that_name_no_port(self):
        missing = "cannot open %s/com5: No such file or directory" % self.directory.name
        names = [(b"COM99999:", "the port name is longer than 7 characters"),
                 (b"", "'' names no port (COM<n>: wanted)"),
                 (b"com2", "'com2' names no port (COM<n>: wanted)"),
                 (b"COM2", "'COM2' names no port (COM<n>: wanted)"),
                 (b"../com2", "'../com2' names no port (COM<n>: wanted)"),
                 (b"COM2:/", "'COM2:/' names no port (COM<n>: wanted)"),
                 (b"COM02:", "'COM02:' names no port (COM<n>: wanted)"),
                 (b"COM2\xff", "'COM2?' names no port (COM<n>: wanted)"),
                 (b"COM5:", missing)]
        for name, reason in names:
            with self.subTest(name):
                run = run_check(self.directory.name, b"--port", name, b"link")
                self.assertEqual(run.status, 2)
                self.assertEqual(run.stdout, terminal_form(OPEN_FAILED))
                self.assertEqual(run.stderr, progress_lines(opened=False)
                                 + b"tarrowin-check: " + reason.encode() + b"\n")
                report = run_check(self.directory.name, b"--json", b"--port", name, b"link")
                self.assertEqual(report.json()["error"], reason)

    def test_a_name_too_long_for_the_port_keeps_its_status_with_a_textfile_folder(self):
        with tempfile.TemporaryDirectory() as textfiles:
            # The longest name whose file and temporary file fit in 255 bytes, and one more.
            longest = "C" * (255 - len(".tarrowin__link.prom.XXXXXX"))
            for name, files in ((longest, 1), (longest + "C", 0), ("C" * 300, 0)):
                with self.subTest(len(name)):
                    run = run_check(self.directory.name, "--port", name, "--textfile-dir",
                                    textfiles, "--json", "link")
                    self.assertEqual((run.status, run.json()["exit_status"]), (2, 2),
                                     run.stderr)
                    self.assertTrue(run.stderr.endswith(
                        b"tarrowin-check: the port name is longer than 7 characters\n"))
                    self.assertEqual(len(os.listdir(textfiles)), files)
                    for made in os.listdir(textfiles):
                        os.unlink(os.path.join(textfiles, made))

    def test_any_case_names_the_port(self):
        run = run_check(self.directory.name, "--port", "com2:", "link")
        self.assertEqual((run.status, run.stdout), (0, terminal_form(CONFIRMED)))

    def test_json_shows_a_bad_byte_as_replacement(self):
        run = run_check(self.directory.name, b"--json", b"--port=COM2\xff", b"link")
        report = run.json()
        load_schema().validate(report)
        self.assertEqual((report["port"], report["verdict"], report["exit_status"]),
                         ("COM2\ufffd", "open-failed", 2))
        self.assertEqual((report["reply_hex"], report["reply_ms"], report["status"]),
                         ("", None, None))
        self.assertEqual(report["error"], "'COM2?' names no port (COM<n>: wanted)")


class CommandLine(unittest.TestCase):
    """Usage errors: status 1, one line on standard error, nothing on standard output."""

    def test_usage_errors(self):
        cases = [["--bogus", "link"], [], ["link", "status"], ["--port"], ["ping"],
                 ["--json", "--verbose", "status"], ["--port", "COM2:", "--port", "COM3:", "link"]]
        for args in cases:
            with self.subTest(args):
                run = run_check("/nonexistent", *args)
                self.assertEqual(run.status, 1)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(run.stderr.count(b"\n"), 1)
                self.assertTrue(run.stderr.startswith(b"tarrowin-check: "), run.stderr)
                self.assertTrue(run.stderr.endswith(b"\n"))

    def test_help(self):
        run = run_check("/nonexistent", "--help")
        self.assertEqual((run.status, run.stderr), (0, b""))
        self.assertTrue(run.stdout.startswith(b"Usage: tarrowin-check [--port NAME]"))

    def test_every_program_names_its_version(self):
        programs = [("tarrowin-check", CHECK), ("tarrowin-modem-sim", SIM)]
        if os.environ.get("TARROWIN_DIALOG"):
            programs.append(("tarrowin-test", os.environ["TARROWIN_DIALOG"]))
        # No display: the dialog must answer before it needs one.
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for name, program in programs:
            with self.subTest(name):
                done = subprocess.run([program, "--version"], env=env, capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=RUN_BOUND_S)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, ("%s %s\n" % (name, os.environ["TARROWIN_VERSION"])).encode(),
                                  b""))


class ReplyTime(unittest.TestCase):
    """reply_ms counts to the last byte: never before the simulator could have sent it."""

    def test_paced_reply_after_a_delay(self):
        delay_ms = 1000
        paced_pattern_ms = len(PATTERN) * 10 * 1000 / 9600
        with tempfile.TemporaryDirectory() as device_dir:
            with Simulator(device_dir, 3, ["--delay", str(delay_ms), "--paced"]):
                run = run_check(device_dir, "--json", "--port", "COM3:", "link")
        report = run.json()
        self.assertEqual(report["verdict"], "confirmed")
        self.assertGreaterEqual(report["reply_ms"], delay_ms + paced_pattern_ms - 30)
        self.assertLess(report["reply_ms"], delay_ms + paced_pattern_ms + 1000)


class Fleet(unittest.TestCase):
    """32 ports at once end within one read time-out of the slowest run alone."""

    PORTS = 32
    BEHAVIOURS = [  # by port number modulo 4
        (["--silent"], "link", "no-data", 3),
        (["--crlf", "--paced"], "link", "mismatch", 4),
        (["--paced"], "status", "reported", 0),
        (["--paced"], "link", "confirmed", 0),
    ]

    def test_fleet_of_32(self):
        with tempfile.TemporaryDirectory() as device_dir:
            with Simulator(device_dir, 1, ["--silent"]):
                slowest_alone = run_check(device_dir, "--json", "--port", "COM1:", "link")
            self.assertEqual(slowest_alone.status, 3)
            sims = []
            try:
                for number in range(1, self.PORTS + 1):
                    sims.append(Simulator(device_dir, number, self.BEHAVIOURS[number % 4][0]))
                started = time.monotonic()
                runs = [CheckRun(device_dir, ["--json", "--port", sim.port,
                                              self.BEHAVIOURS[number % 4][1]])
                        for number, sim in enumerate(sims, start=1)]
                for run in runs:
                    run.finish()
                fleet_seconds = time.monotonic() - started
            finally:
                for sim in sims:
                    sim.stop()
        for number, run in enumerate(runs, start=1):
            _, test, verdict, status = self.BEHAVIOURS[number % 4]
            with self.subTest(port=number):
                report = run.json()
                self.assertEqual((report["port"], report["test"], report["verdict"]),
                                 ("COM%d:" % number, test, verdict))
                self.assertEqual((run.status, report["exit_status"]), (status, status))
        print("fleet of %d: %.2f s; slowest run alone: %.2f s; slowest in the fleet: %.2f s"
              % (self.PORTS, fleet_seconds, slowest_alone.seconds,
                 max(run.seconds for run in runs)), file=sys.stderr)
        self.assertLessEqual(fleet_seconds, slowest_alone.seconds + LINK_READ_TIMEOUT_S)


if __name__ == "__main__":
    if not (os.access(CHECK, os.X_OK) and os.access(SIM, os.X_OK)):
        sys.exit("set TARROWIN_CHECK and TARROWIN_MODEM_SIM to the two programs")
    unittest.main()
