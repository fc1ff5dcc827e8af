#!/usr/bin/python3
"""tarrowin-check on network ports: ports-file lines rfc2217:// and socket:// leading to real
serial device servers (ser2net, pyserial's RFC 2217 server side) and to a scripted fake, in
front of the modem simulator's pseudo-terminal.

CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM and names the test class
to run on the command line.
"""

import json
import os
import re
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from modem_sim import ModemSim  # noqa: E402
from network_servers import (FakeServer, PyserialServer, Ser2net, com_port_reply,  # noqa: E402
                             free_port)

CHECK = os.environ.get("TARROWIN_CHECK", "")
SIM = os.environ.get("TARROWIN_MODEM_SIM", "")
RUN_BOUND_S = 40

PATTERN = b"".join(format(k, "016b").encode() + b"x\n" for k in range(20))
CRLF_PATTERN = PATTERN.replace(b"\n", b"\r\n")
WORKED_EXAMPLE = b"3000 0 5 6 7 -0001 1 8 9 10 123\r\n"
# What ser2net's rfc2217 accepter offers on connecting, before anything else.
SER2NET_GREETING = bytes([255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0,
                          255, 251, 0, 255, 253, 44])
# Every byte value, in status replies short enough for the status read (78 bytes).
EVERY_BYTE_REPLIES = [bytes(range(start, min(start + 64, 256))) for start in range(0, 256, 64)]


class Run:
    def __init__(self, process, started):
        self.stdout, self.stderr = process.communicate(timeout=RUN_BOUND_S)
        self.status = process.returncode
        self.seconds = time.monotonic() - started
        self.result = json.loads(self.stdout) if self.stdout.startswith(b"{") else None


class NetworkCase(unittest.TestCase):
    """A temporary config home whose ports file names the network ports of a test."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="tarrowin-net-")
        self.addCleanup(self.work.cleanup)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.work.name)
        self.env.pop("TARROWIN_DEVICE_DIR", None)
        os.makedirs(os.path.join(self.work.name, "tarrowin"))

    def ports_file(self, *lines):
        path = os.path.join(self.work.name, "tarrowin", "ports.conf")
        with open(path, "w", encoding="utf-8") as ports:
            ports.write("".join(line + "\n" for line in lines))
        return path

    def start_check(self, *args, env=None):
        started = time.monotonic()
        process = subprocess.Popen([CHECK, *args], env=env or self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return process, started

    def check(self, *args, env=None):
        return Run(*self.start_check(*args, env=env))

    def check_when_free(self, server, *args):
        server.wait_released()
        return self.check(*args)

    def check_direct(self, device, *args):
        """The same run on the device itself, through TARROWIN_DEVICE_DIR."""
        folder = os.path.join(self.work.name, "direct")
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, "com5")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(device, link)
        return self.check("--port", "COM5:", *args, env=dict(self.env, TARROWIN_DEVICE_DIR=folder))

    def simulator(self, *args):
        sim = ModemSim(SIM, os.path.join(self.work.name, "sim"), args)
        self.addCleanup(sim.stop)
        return sim

    def ser2net(self, device, **kwargs):
        server = Ser2net(self.work.name, device, **kwargs)
        self.addCleanup(server.stop)
        return server

    def assert_open_failed(self, run, reason):
        self.assertEqual(run.status, 2, run.stderr)
        self.assertEqual(run.result["verdict"], "open-failed")
        self.assertIn(reason, run.result["error"])
        self.assertIn(reason.encode(), run.stderr)


def wait_for_file_size(path, size, timeout_s=10):
    deadline = time.monotonic() + timeout_s
    while not (os.path.exists(path) and os.path.getsize(path) >= size):
        if time.monotonic() > deadline:
            raise AssertionError("%s never had %d bytes" % (path, size))
        time.sleep(0.002)


def urls(server):
    return {"rfc2217": "rfc2217://127.0.0.1:%d" % server.rfc2217_port,
            "socket": "socket://127.0.0.1:%d" % server.raw_port}


class Ser2netVerdicts(NetworkCase):
    """Both accepters carry both tests to the same results as the local line itself."""

    CASES = [
        # name, simulator options, test, verdict
        ("healthy", [], "link", "confirmed"),
        ("CR LF line ends", ["--crlf"], "link", "mismatch"),
        ("status report", [], "status", "reported"),
        ("ten fields", ["--status", r"1 2 3 4 5 6 7 8 9 10\r\n"], "status", "unparsed"),
    ] + [("bytes %02x-%02x" % (reply[0], reply[-1]),
          ["--status", "".join("\\x%02x" % b for b in reply)], "status", None)
         for reply in EVERY_BYTE_REPLIES]

    def test_same_results_as_the_local_line(self):
        for name, sim_args, test, verdict in self.CASES:
            sim = ModemSim(SIM, os.path.join(self.work.name, "sim"), sim_args)
            try:
                direct = self.check_direct(sim.device, "--json", test).result
                if verdict:
                    self.assertEqual(direct["verdict"], verdict, name)
                with Ser2net(self.work.name, sim.device) as server:
                    self.ports_file("COM5: " + urls(server)["rfc2217"],
                                    "COM6: " + urls(server)["socket"])
                    for port in ("COM5:", "COM6:"):
                        with self.subTest(case=name, port=port):
                            run = self.check_when_free(server, "--port", port, "--json", test)
                            for key in ("verdict", "result", "reply_hex", "status", "error",
                                        "exit_status"):
                                self.assertEqual(run.result[key], direct[key], key)
                            self.assertEqual(run.status, direct["exit_status"])
            finally:
                sim.stop()


class Ser2netLine(NetworkCase):
    """RFC 2217 sets the far line; a raw accepter leaves it as the server has it."""

    def far_settings_during_run(self, server, port, sim):
        """The pty's termios as ser2net holds it while the command is being answered."""
        server.wait_released()
        process, started = self.start_check("--port", port, "--json", "link")
        seen = None
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and process.poll() is None:
            with open(sim.device, "rb", buffering=0) as probe:
                attributes = termios.tcgetattr(probe)
            if os.path.exists(sim.log_path) and os.path.getsize(sim.log_path) >= 14:
                seen = attributes
                break
            time.sleep(0.01)
        run = Run(process, started)
        return run, seen

    def test_rfc2217_sets_the_line_and_raw_leaves_it(self):
        # A pseudo-terminal keeps CS8 and no parity whatever it is told: baud rate and stop
        # bits are what it shows of the settings.
        log = os.path.join(self.work.name, "sim.log")
        sim = self.simulator("--delay", "1500", "--log", log)
        sim.log_path = log
        server = self.ser2net(sim.device, settings="1200n82")
        self.ports_file("COM5: " + urls(server)["rfc2217"], "COM6: " + urls(server)["socket"])
        for port, speed, stop in (("COM5:", termios.B9600, 0), ("COM6:", termios.B1200,
                                                                 termios.CSTOPB)):
            with self.subTest(port=port):
                if os.path.exists(log):
                    os.truncate(log, 0)
                run, attributes = self.far_settings_during_run(server, port, sim)
                self.assertEqual(run.result["verdict"], "confirmed", run.stderr)
                self.assertIsNotNone(attributes, "the command never reached the simulator")
                self.assertEqual((attributes[4], attributes[5]), (speed, speed))
                self.assertEqual(attributes[2] & termios.CSTOPB, stop)


class Traces(NetworkCase):
    """The trace of an exchange over the network: the URL as the device, the settings as the
    server acknowledged them, the reply byte for byte, and the same result as untraced."""

    def test_traced_network_exchanges(self):
        sim = self.simulator("--paced")
        server = self.ser2net(sim.device)
        self.ports_file("COM5: " + urls(server)["rfc2217"], "COM6: " + urls(server)["socket"])
        for port, url in (("COM5:", urls(server)["rfc2217"]), ("COM6:", urls(server)["socket"])):
            with self.subTest(port=port):
                trace_path = os.path.join(self.work.name, "trace.txt")
                plain = self.check_when_free(server, "--port", port, "--json", "link")
                traced = self.check_when_free(server, "--port", port, "--json", "--trace",
                                              trace_path, "link")
                for key in ("verdict", "result", "reply_hex", "error", "exit_status"):
                    self.assertEqual(traced.result[key], plain.result[key], key)
                with open(trace_path, encoding="ascii") as trace:
                    lines = trace.read().split("\n")[:-1]
                heading = dict(line[2:].split("\t", 1) for line in lines if line.startswith("#"))
                self.assertEqual((heading["port"], heading["device"]), (port, url))
                events = [line.split("\t") for line in lines if not line.startswith("#")]
                held = [event for event in events if event[1] == "held"]
                self.assertIn("baud=9600", held[0])
                chunks = [dict(field.split("=", 1) for field in event[2:])
                          for event in events if event[1] == "chunk"]
                self.assertEqual(b"".join(bytes.fromhex(chunk["hex"]) for chunk in chunks),
                                 PATTERN)
                end = [event for event in events if event[1] == "end"][0]
                self.assertIn("rule=interval", end)


class Ser2netFaults(NetworkCase):
    """A server that goes, is not there, comes back or is busy."""

    def test_killed_mid_reply_ends_the_read_at_once(self):
        log = os.path.join(self.work.name, "sim.log")
        sim = self.simulator("--paced", "--log", log)  # 360 bytes at 9600 baud: 375 ms
        server = self.ser2net(sim.device)
        self.ports_file("COM5: " + urls(server)["rfc2217"], "COM6: " + urls(server)["socket"])
        for port in ("COM5:", "COM6:"):
            with self.subTest(port=port):
                if os.path.exists(log):
                    os.truncate(log, 0)
                process, started = self.start_check("--port", port, "--json", "link")
                wait_for_file_size(log, 14)
                time.sleep(0.15)  # about a third of the reply
                server.kill()
                killed = time.monotonic()
                run = Run(process, started)
                self.assertEqual(run.result["verdict"], "mismatch", run.stderr)
                self.assertLess(len(bytes.fromhex(run.result["reply_hex"])), len(PATTERN))
                self.assertGreater(len(run.result["reply_hex"]), 0)
                # The link read's interval is 100 ms: ending sooner than it shows the hang-up.
                self.assertLess(started + run.seconds - killed, 0.09)
                url = urls(server)["rfc2217" if port == "COM5:" else "socket"]
                self.assertRegex(run.result["error"], "^%s went away during the test: \\S"
                                 % re.escape(url))
                self.assertEqual(run.stderr.splitlines()[-1],
                                 b"tarrowin-check: " + run.result["error"].encode())
                server.start()
                server.wait_released()

    def test_not_running_then_restarted(self):
        sim = self.simulator()
        server = self.ser2net(sim.device)
        self.ports_file("COM5: " + urls(server)["rfc2217"], "COM6: " + urls(server)["socket"])
        server.stop()
        for port, url in (("COM5:", urls(server)["rfc2217"]), ("COM6:", urls(server)["socket"])):
            with self.subTest(port=port, server="stopped"):
                run = self.check("--port", port, "--json", "link")
                self.assert_open_failed(run, "cannot connect to " + url.split("//")[1] +
                                        ": Connection refused")
        server.start()
        for port in ("COM5:", "COM6:", "COM5:"):
            with self.subTest(port=port, server="restarted"):
                self.assertEqual(self.check_when_free(server, "--port", port, "link").status, 0)

    def test_a_busy_server_port_is_an_open_failure(self):
        sim = self.simulator("--delay", "2000")
        server = self.ser2net(sim.device)
        self.ports_file("COM5: " + urls(server)["rfc2217"], "COM6: " + urls(server)["socket"],
                        "COM7: " + urls(server)["socket"])
        for holder, second, reason in (
                ("COM6:", "COM5:", "closed the connection"),
                ("COM6:", "COM7:", "another program on this host has it open")):
            with self.subTest(second=second):
                first = self.start_check("--port", holder, "link")
                time.sleep(0.3)
                run = self.check("--port", second, "--json", "link")
                self.assert_open_failed(run, reason)
                self.assertEqual(Run(*first).status, 0)

    def test_a_server_busy_with_another_host_says_so_over_both_accepters(self):
        # Another host's client holds the line: ser2net says why it closes at once, and the
        # reason carries its words however the close and our first bytes cross.
        sim = self.simulator()
        server = self.ser2net(sim.device)
        self.ports_file("COM5: " + urls(server)["rfc2217"], "COM6: " + urls(server)["socket"])
        for port, kind, tcp_port in (("COM5:", "rfc2217", server.rfc2217_port),
                                     ("COM6:", "socket", server.raw_port)):
            with self.subTest(port=port), socket.create_connection(("127.0.0.1", tcp_port)):
                # That client holds the line once ser2net has opened the device for it.
                deadline = time.monotonic() + 10
                while not server.holds_device() and time.monotonic() < deadline:
                    time.sleep(0.005)
                time.sleep(0.05)
                for _ in range(10):
                    run = self.check("--port", port, "--json", "link")
                    self.assert_open_failed(
                        run, 'closed the connection (it sent "Port already in use")')
                    # Also when the close is noticed while the line settings go out.
                    self.assertTrue(run.result["error"].startswith(
                        "cannot open %s: " % urls(server)[kind]), run.result["error"])
            server.wait_released()

    def test_every_spelling_of_one_server_takes_one_lock(self):
        # ser2net lets them all in: only our lock keeps two tests off the one line.
        sim = self.simulator("--delay", "1500")
        server = self.ser2net(sim.device, max_connections=8)
        spellings = ["127.0.0.1", "localhost", "127.1", "2130706433", "0x7f.1",
                     "[::ffff:127.0.0.1]"]
        self.ports_file(*("COM%d: rfc2217://%s:%d" % (5 + i, host, server.rfc2217_port)
                          for i, host in enumerate(spellings)))
        com = {host: "COM%d:" % (5 + i) for i, host in enumerate(spellings)}
        for holder, holder_test, contenders, contender_test in (
                ("127.0.0.1", "link", spellings[1:], "status"),
                ("[::ffff:127.0.0.1]", "status", spellings[:3], "link")):
            with self.subTest(holder=holder):
                server.wait_released()
                first = self.start_check("--port", com[holder], "--json", holder_test)
                time.sleep(0.3)
                runs = {}
                threads = [threading.Thread(target=lambda h=host: runs.__setitem__(
                    h, self.check("--port", com[h], "--json", contender_test)))
                    for host in contenders]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                for host, run in runs.items():
                    self.assert_open_failed(run, "another program on this host has it open")
                    self.assertIn("of 127.0.0.1:%d is held" % server.rfc2217_port,
                                  run.result["error"], host)
                held = Run(*first)
                self.assertEqual(held.result["verdict"],
                                 "confirmed" if holder_test == "link" else "reported", held.stderr)
                self.assertEqual(held.status, 0)

    def test_connection_errors(self):
        self.ports_file("COM5: rfc2217://nosuch.invalid:2217",
                        "COM6: socket://127.0.0.1:%d" % free_port())
        run = self.check("--port", "COM5:", "--json", "link")
        self.assert_open_failed(run, "cannot connect to nosuch.invalid:2217: ")
        run = self.check("--port", "COM6:", "--json", "status")
        self.assert_open_failed(run, "Connection refused")


class SilenceLink(NetworkCase):
    def test_link_check_waits_its_10_s_through_rfc2217(self):
        sim = self.simulator("--silent")
        server = self.ser2net(sim.device)
        self.ports_file("COM5: " + urls(server)["rfc2217"])
        run = self.check("--port", "COM5:", "--json", "link")
        self.assertEqual((run.status, run.result["verdict"]), (3, "no-data"))
        self.assertGreaterEqual(run.seconds, 10)
        self.assertLess(run.seconds, 13)


class SilenceStatus(NetworkCase):
    def test_status_query_waits_its_25_s_through_a_raw_socket(self):
        sim = self.simulator("--silent")
        server = self.ser2net(sim.device)
        self.ports_file("COM6: " + urls(server)["socket"])
        run = self.check("--port", "COM6:", "--json", "status")
        self.assertEqual((run.status, run.result["verdict"]), (3, "no-data"))
        self.assertGreaterEqual(run.seconds, 25)
        self.assertLess(run.seconds, 28)


class PyserialPeer(NetworkCase):
    """A second, independent RFC 2217 server: pyserial's own server side."""

    def test_both_tests_through_pyserials_server(self):
        for sim_args, test, verdict, reply in (([], "link", "confirmed", PATTERN),
                                               ([], "status", "reported", WORKED_EXAMPLE),
                                               (["--crlf"], "link", "mismatch", CRLF_PATTERN)):
            sim = ModemSim(SIM, os.path.join(self.work.name, "sim"), sim_args)
            try:
                with PyserialServer(sim.device) as server:
                    self.ports_file("COM5: rfc2217://127.0.0.1:%d" % server.port)
                    with self.subTest(test=test, sim=sim_args):
                        run = self.check("--port", "COM5:", "--json", test)
                        self.assertEqual(run.result["verdict"], verdict, run.stderr)
                        self.assertEqual(bytes.fromhex(run.result["reply_hex"]), reply)
            finally:
                sim.stop()


def one_byte_segments(data):
    return [data[i:i + 1] for i in range(len(data))]


def cut_inside_doubled_iac(data):
    at = data.find(b" \xff\xff")
    return [data] if at < 0 else [data[:at + 2], data[at + 2:]]


class FakeServers(NetworkCase):
    """What real servers rarely do, scripted."""

    def run_against(self, server, test="link"):
        self.addCleanup(server.stop)
        self.ports_file("COM5: rfc2217://127.0.0.1:%d" % server.port)
        return self.check("--port", "COM5:", "--json", test)

    def test_well_formed_but_unusual_servers_still_carry_the_test(self):
        status_ff = b"1 2 3 4 5 6 7 8 9 10 \xff\r\n"
        cases = [
            ("every byte its own segment", dict(reply=PATTERN, segments=one_byte_segments),
             "link", "confirmed", PATTERN),
            ("IAC at a segment end", dict(reply=status_ff, segments=cut_inside_doubled_iac),
             "status", "reported", status_ff),
            ("SET-CONTROL rejected", dict(
                reply=PATTERN, answer=lambda c, v: b"\x09" if c == 5 else v),
             "link", "confirmed", PATTERN),
            ("data before the negotiation", dict(reply=PATTERN, before=b"garbage\xff\xff" * 50),
             "link", "confirmed", PATTERN),
        ]
        for name, options, test, verdict, reply in cases:
            with self.subTest(case=name):
                with FakeServer(**options) as server:
                    self.ports_file("COM5: rfc2217://127.0.0.1:%d" % server.port)
                    run = self.check("--port", "COM5:", "--json", test)
                self.assertEqual(run.result["verdict"], verdict, run.stderr)
                self.assertEqual(bytes.fromhex(run.result["reply_hex"]), reply)

    def test_servers_that_make_the_open_fail(self):
        cases = [
            ("banner, then close", dict(before=b"Port already in use\r\n",
                                        close_after_before=True),
             'closed the connection (it sent "Port already in use")'),
            # ser2net's greeting: our requests wait for it, or the close loses the banner.
            ("greeting, banner, then close", dict(
                greeting=SER2NET_GREETING, before=b"Port already in use\r\n",
                close_after_before=True),
             'closed the connection (it sent "Port already in use")'),
            ("baud rate not taken", dict(answer=lambda c, v: None if c == 5 else (
                b"\x00\x00\x04\xb0" if c == 1 else v)),
             "set the baud rate to 1200, not 9600"),
            ("COM port option refused", dict(grant=False),
             "refuses the COM port option"),
            ("an endless subnegotiation", dict(before=b"\xff\xfa\x2c\x65", endless=b"\0" * 65536),
             "did not finish the telnet negotiation within the open's 5000 ms"),
            ("no acknowledgements", dict(answer=lambda c, v: None),
             "did not acknowledge the baud rate within the open's 5000 ms"),
        ]
        for name, options, reason in cases:
            with self.subTest(case=name):
                with FakeServer(**options) as server:
                    self.ports_file("COM5: rfc2217://127.0.0.1:%d" % server.port)
                    run = self.check("--port", "COM5:", "--json", "link")
                self.assert_open_failed(run, reason)
                self.assertLess(run.seconds, 8)

    def test_a_server_that_goes_mid_reply_is_a_lost_line(self):
        def close(connection):
            time.sleep(0.02)

        def reset(connection):
            time.sleep(0.02)
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

        # A reset, as a server that closes with our bytes unread sends, is a hang-up too.
        for name, after_reply in (("closes", close), ("resets", reset)):
            with self.subTest(case=name):
                with FakeServer(reply=PATTERN[:100], after_reply=after_reply) as server:
                    run = self.run_against(server)
                self.assertEqual(run.result["verdict"], "mismatch", run.stderr)
                self.assertEqual(bytes.fromhex(run.result["reply_hex"]), PATTERN[:100])
                self.assertEqual(run.result["error"],
                                 "rfc2217://127.0.0.1:%d went away during the test: the server"
                                 " closed the connection" % server.port)
                # Ends at the hang-up, not at the read's 100 ms interval after the last byte.
                self.assertLess(run.seconds, 2)

    def test_a_flood_is_bounded_in_time_and_memory(self):
        def flood(connection):
            chunk = (b"\xff\xff\xff\xf1\xff\xfb\x18" + bytes(range(200))) * 300
            deadline = time.monotonic() + 15
            try:
                while time.monotonic() < deadline:
                    connection.sendall(chunk)
            except OSError:
                pass

        # AddressSanitizer keeps up to 256 MB of freed memory aside to catch late uses: the
        # bound is on what the program keeps, so its build keeps less aside here.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=4"]))
        with FakeServer(reply=b"", after_reply=flood) as server:
            self.ports_file("COM5: rfc2217://127.0.0.1:%d" % server.port)
            run = self.check("--port", "COM5:", "--json", "status",
                             env=dict(self.env, ASAN_OPTIONS=asan))
        self.assertEqual(run.result["verdict"], "unparsed", run.stderr)
        self.assertLess(run.seconds, 5)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertLess(peak_kib, 64 * 1024)


# The limits the README and the manual give: the whole open of a network port, and each
# test's reply, counted from its command.
OPEN_LIMIT_S = 5
LINK_REPLY_S = 10
STATUS_REPLY_S = 25
# What a run may take beyond them: the process, the connect on loopback, a loaded machine.
SLACK_S = 2


def stale_before_receive_ack(command, value):
    """Stale bytes, then the receive purge's acknowledgement."""
    if command == 5:
        return None
    return (b"STALE" if (command, value) == (12, b"\x01") else b"") + com_port_reply(command,
                                                                                   value)


def cut_before_stale(data):
    """The transmit purge's acknowledgement reaches the client on its own."""
    at = data.find(b"STALE")
    return [data] if at <= 0 else [data[:at], data[at:]]


def receive_purge_acknowledged_as(wrong):
    def respond(command, value):
        if command == 12 and value == b"\x01":
            return b"STALE" + com_port_reply(command, wrong)
        return None if command == 5 else com_port_reply(command, value)
    return respond


def acknowledged(wanted, make_value):
    return lambda command, value: (com_port_reply(command, make_value(value)) if command == wanted
                                   else None if command == 5 else com_port_reply(command, value))


class HostileServers(NetworkCase):
    """Servers that lie, flood or fall silent at each stage: never a wrong verdict, and no run
    past the documented limits. The cases run side by side, each against its own server."""

    CASES = [
        # name, server options, test, verdict, reply or reason, limits the run may spend
        ("purge acks: transmit, stale bytes, receive", dict(respond=stale_before_receive_ack,
                                                           segments=cut_before_stale),
         "link", "confirmed", PATTERN, 0),
        ("every acknowledgement in reverse order", dict(reverse=True),
         "link", "confirmed", PATTERN, 0),
        ("receive purge acknowledged with the wrong value",
         dict(respond=receive_purge_acknowledged_as(b"\x02")),
         "link", "confirmed", PATTERN, OPEN_LIMIT_S),
        ("receive purge acknowledged without a value",
         dict(respond=receive_purge_acknowledged_as(b"")),
         "link", "confirmed", PATTERN, OPEN_LIMIT_S),
        ("baud rate acknowledged in 2 bytes", dict(respond=acknowledged(1, lambda v: v[2:])),
         "link", "open-failed", "acknowledged the baud rate with 2 bytes, not 4", 0),
        ("baud rate acknowledged in 5 bytes", dict(respond=acknowledged(1, lambda v: v + b"\0")),
         "link", "open-failed", "acknowledged the baud rate with 5 bytes, not 4", 0),
        ("data size acknowledged without a value", dict(respond=acknowledged(2, lambda v: b"")),
         "link", "open-failed", "acknowledged the data size with 0 bytes, not 1", 0),
        ("data size set to another", dict(respond=acknowledged(2, lambda v: b"\x07")),
         "link", "open-failed", "set the data size to 7, not 8", 0),
        ("flood from the connect", dict(flood_at="connect"),
         "link", "open-failed", "did not finish the telnet negotiation", OPEN_LIMIT_S),
        ("flood for the line settings", dict(flood_at="settings"),
         "link", "open-failed", "did not acknowledge the baud rate", OPEN_LIMIT_S),
        ("flood for the receive purge", dict(flood_at="purge"),
         "link", "no-data", b"", OPEN_LIMIT_S + LINK_REPLY_S),
        ("flood after the link command", dict(flood_at="command"),
         "link", "no-data", b"", LINK_REPLY_S),
        ("flood after the status command", dict(flood_at="command"),
         "status", "no-data", b"", STATUS_REPLY_S),
        ("silence for the options", dict(negotiate=False),
         "link", "open-failed", "did not finish the telnet negotiation", OPEN_LIMIT_S),
        ("silence for the line settings", dict(answer=lambda c, v: None),
         "link", "open-failed", "did not acknowledge the baud rate", OPEN_LIMIT_S),
        ("silence for the purges", dict(answer=lambda c, v: None if c in (5, 12) else v),
         "link", "confirmed", PATTERN, OPEN_LIMIT_S),
        ("silence after the command", dict(),
         "link", "no-data", b"", LINK_REPLY_S),
        ("every answer 2.9 s late", dict(delay_s=2.9),
         "link", "open-failed", "did not acknowledge the baud rate", OPEN_LIMIT_S),
    ]

    def test_no_wrong_verdict_and_no_wait_past_the_limits(self):
        servers = []
        for name, options, _, verdict, expected, _ in self.CASES:
            reply = PATTERN if verdict == "confirmed" else b""
            server = FakeServer(**dict(dict(reply=reply), **options))
            self.addCleanup(server.stop)
            servers.append(server)
        self.ports_file(*("COM%d: rfc2217://127.0.0.1:%d" % (10 + i, server.port)
                          for i, server in enumerate(servers)))
        runs = [None] * len(self.CASES)

        def run(i):
            runs[i] = self.check("--port", "COM%d:" % (10 + i), "--json", self.CASES[i][2])
        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(self.CASES))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for (name, _, test, verdict, expected, limits_s), run in zip(self.CASES, runs):
            with self.subTest(case=name):
                print("%-50s %6.2f s" % (name, run.seconds), file=sys.stderr)
                self.assertIsNotNone(run.result, run.stderr)
                self.assertEqual(run.result["verdict"], verdict, run.stderr)
                if verdict == "open-failed":
                    self.assertIn(expected, run.result["error"])
                    self.assertTrue(run.result["error"].startswith("cannot open rfc2217://"),
                                    run.result["error"])
                else:
                    self.assertEqual(bytes.fromhex(run.result["reply_hex"]), expected)
                self.assertLess(run.seconds, limits_s + SLACK_S)
                if verdict == "no-data":
                    reply_s = STATUS_REPLY_S if test == "status" else LINK_REPLY_S
                    self.assertGreaterEqual(run.seconds, reply_s)


class PortsFileLines(NetworkCase):
    """URL lines in the ports file and in the listing."""

    def test_listing_and_malformed_lines(self):
        path = self.ports_file("COM5: rfc2217://[::1]:2217", "COM6: socket://gw.example:4001",
                               "COM7: rfc2217://gw.example", "COM8: telnet://gw.example:23")
        run = self.check("--list-ports", "--json")
        self.assertEqual(run.status, 0, run.stderr)
        listed = {port["com"]: port for port in json.loads(run.stdout)
                  if port["com"] in ("COM5:", "COM6:")}
        self.assertEqual(listed["COM5:"]["device"], "rfc2217://[::1]:2217")
        self.assertEqual(listed["COM5:"]["driver"], "rfc2217")
        self.assertEqual(listed["COM6:"]["driver"], "socket")
        self.assertEqual(listed["COM6:"]["rule"], path + ":2")
        for port in listed.values():
            self.assertIsNone(port["busy"])
            self.assertIn("network port", port["busy_unknown_because"])
        stderr = run.stderr.decode()
        self.assertIn(path + ':3: "rfc2217://gw.example" is no network port: HOST:PORT', stderr)
        self.assertIn(path + ":4:", stderr)
        self.assertEqual(stderr.count(path + ":3:"), 1)


if __name__ == "__main__":
    unittest.main()
