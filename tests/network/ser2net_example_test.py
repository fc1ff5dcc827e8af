#!/usr/bin/python3
"""The shipped ser2net configuration (programs/gateway/ser2net.yaml), run by a real ser2net in
front of two simulators: both of its accepters carry the tests, a second client is refused
while one holds a line and the holder keeps it, and its address rule keeps out a host it
does not name. The README shows it whole.

Only what a gateway has of its own is changed for the test: the devices, the TCP ports (free
loopback ones) and, but in one case, the allowed addresses.
CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM.
"""

import os
import socket
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
from modem_sim import ModemSim  # noqa: E402
from network_servers import SER2NET, ServerProcess, free_port, wait_listening  # noqa: E402

CHECK = os.environ.get("TARROWIN_CHECK", "")
SIM = os.environ.get("TARROWIN_MODEM_SIM", "")
EXAMPLE = os.path.join(HERE, "..", "..", "programs", "gateway", "ser2net.yaml")
README = os.path.join(HERE, "..", "..", "README.md")
RUN_BOUND_S = 40
RELEASE_TIMEOUT_S = 10

# What the example has of a particular gateway: each must be there as often as given.
EXAMPLE_DEVICES = ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0",
                   "/dev/ttyS1")
EXAMPLE_PORTS = ("tcp,2217\n", "tcp,4001\n")
EXAMPLE_ADDRESSES = "192.0.2.21,0;192.0.2.22,0"


def replaced(text, old, new, count):
    if text.count(old) != count:
        raise AssertionError("the example holds %r %d times, not %d"
                             % (old, text.count(old), count))
    return text.replace(old, new)


class ExampleSer2net(ServerProcess):
    """ser2net on the example, its gateway's particulars swapped for the test's."""

    def __init__(self, work, devices, allow_loopback=True):
        with open(EXAMPLE, encoding="utf-8") as example:
            text = example.read()
        self.devices = [os.path.realpath(device) for device in devices]
        self.ports = [free_port() for _ in devices]
        for old, device in zip(EXAMPLE_DEVICES, self.devices):
            text = replaced(text, old + ",", device + ",", 1)
        for old, port in zip(EXAMPLE_PORTS, self.ports):
            text = replaced(text, old, "tcp,127.0.0.1,%d\n" % port, 1)
        if allow_loopback:
            text = replaced(text, EXAMPLE_ADDRESSES, "127.0.0.1,0", len(devices))
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w", encoding="utf-8") as written:
            written.write(text)
        self.process = subprocess.Popen(
            [SER2NET, "-n", "-d", "-c", config, "-P", config + ".pid"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for port in self.ports:
            wait_listening(port, self.process)
        self.wait_released()

    def wait_released(self):
        """Once ser2net has closed the devices, which it does a little after a client left
        (the start's probes included)."""
        deadline = time.monotonic() + RELEASE_TIMEOUT_S
        folder = "/proc/%d/fd" % self.process.pid
        while self.process.poll() is None:
            held = set()
            for entry in os.listdir(folder):
                try:
                    held.add(os.readlink(os.path.join(folder, entry)))
                except OSError:
                    pass
            if not held.intersection(self.devices):
                return
            if time.monotonic() > deadline:
                raise AssertionError("ser2net keeps the devices open")
            time.sleep(0.005)


@unittest.skipUnless(os.access(SER2NET, os.X_OK), "no ser2net (package ser2net)")
class Ser2netExample(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="tarrowin-ser2net-")
        self.addCleanup(self.work.cleanup)
        self.sims = []
        for name in ("rfc2217", "raw"):
            sim = ModemSim(SIM, os.path.join(self.work.name, name))
            self.addCleanup(sim.stop)
            self.sims.append(sim)
        config_home = os.path.join(self.work.name, "config")
        os.makedirs(os.path.join(config_home, "tarrowin"))
        self.env = dict(os.environ, XDG_CONFIG_HOME=config_home)
        self.env.pop("TARROWIN_DEVICE_DIR", None)
        self.ports_file = os.path.join(config_home, "tarrowin", "ports.conf")

    def start_server(self, **kwargs):
        server = ExampleSer2net(self.work.name, [sim.device for sim in self.sims], **kwargs)
        self.addCleanup(server.stop)
        with open(self.ports_file, "w", encoding="utf-8") as ports:
            ports.write("COM7: rfc2217://127.0.0.1:%d\nCOM8: socket://127.0.0.1:%d\n"
                        % tuple(server.ports))
        return server

    def check(self, port, test):
        return subprocess.run([CHECK, "--port", port, test], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=RUN_BOUND_S)

    def test_both_accepters_carry_both_tests(self):
        server = self.start_server()
        for port in ("COM7:", "COM8:"):
            for test, first_line in (("link", b"Communication confirmed!\n"),
                                     ("status", b"Signal strength = ")):
                with self.subTest(port=port, test=test):
                    server.wait_released()
                    run = self.check(port, test)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertTrue(run.stdout.startswith(first_line), run.stdout)

    def test_a_second_client_is_refused_and_the_first_keeps_the_line(self):
        server = self.start_server()
        for port, server_port in zip(("COM7:", "COM8:"), server.ports):
            with self.subTest(port=port):
                server.wait_released()
                with socket.create_connection(("127.0.0.1", server_port), timeout=5) as holder:
                    time.sleep(0.2)
                    run = self.check(port, "link")
                    holder.settimeout(0.5)
                    try:
                        kicked = holder.recv(4096, socket.MSG_PEEK) == b""
                    except socket.timeout:
                        kicked = False
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(b'closed the connection (it sent "Port already in use")',
                              run.stderr)
                self.assertFalse(kicked, "the second client kicked the first off")

    def test_the_readme_shows_it_whole(self):
        with open(EXAMPLE, encoding="utf-8") as example, open(README, encoding="utf-8") as readme:
            self.assertIn("```yaml\n" + example.read() + "```\n", readme.read())

    def test_a_host_the_addresses_leave_out_is_refused(self):
        server = self.start_server(allow_loopback=False)
        for port, server_port in zip(("COM7:", "COM8:"), server.ports):
            with self.subTest(port=port):
                run = self.check(port, "link")
                self.assertEqual(run.returncode, 2, run.stderr)
                # ser2net says why only when its words come before the connection ends.
                self.assertIn(b"127.0.0.1:%d closed the connection" % server_port, run.stderr)


if __name__ == "__main__":
    unittest.main()
