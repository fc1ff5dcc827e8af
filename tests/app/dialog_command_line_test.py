#!/usr/bin/python3
"""The dialog's command line, answered by the real program with no display at all: help and
version on standard output with status 0, every fault on standard error with status 1, and
nothing that reaches the toolkit.

CTest passes the program in TARROWIN_TEST_PROGRAM.
"""

import os
import subprocess
import unittest

PROGRAM = os.environ.get("TARROWIN_TEST_PROGRAM", "")
VERSION_LINE = "tarrowin-test " + os.environ.get("TARROWIN_VERSION", "") + "\n"


def run(args):
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([PROGRAM, *args], env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=30)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def usage_error(message):
    return 1, "", "tarrowin-test: " + message + " (see --help)\n"


class CommandLine(unittest.TestCase):
    def test_help(self):
        for args in (["--help"], ["-h"], ["--help", "--bogus"], ["-h", "COM2:"]):
            with self.subTest(args=args):
                status, out, err = run(args)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith("Usage: tarrowin-test [--trace FILE]\n"))
                for option in ("-h, --help", "--version", "--trace FILE"):
                    self.assertIn(option, out)
                self.assertLessEqual(max(len(line) for line in out.splitlines()), 80)

    def test_version(self):
        for args in (["--version"], ["--version", "--bogus"]):
            with self.subTest(args=args):
                self.assertEqual(run(args), (0, VERSION_LINE, ""))

    def test_faults(self):
        for args, expected in (
                (["--bogus"], usage_error("unknown option '--bogus'")),
                (["-x"], usage_error("unknown option '-x'")),
                (["--help=yes"], usage_error("unknown option '--help=yes'")),
                (["--bogus", "--help"], usage_error("unknown option '--bogus'")),
                (["COM2:"], usage_error("unexpected argument 'COM2:': the dialog takes none")),
                (["--display=:0"], usage_error("unknown option '--display=:0'")),
                # A control character would drive the terminal the message lands on.
                (["--\x1b[2J"], usage_error("unknown option '--?[2J'")),
        ):
            with self.subTest(args=args):
                self.assertEqual(run(args), expected)


if __name__ == "__main__":
    unittest.main()
