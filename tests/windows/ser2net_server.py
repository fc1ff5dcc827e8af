"""A real ser2net on loopback in front of simulators' pseudo-terminals, for the Windows tests.

Each connection is one accepter (rfc2217 or raw TCP) on a free port of its own, in front of one
device; the server runs in the foreground and is stopped (or killed, to cut connections) by the
test.
"""

import os
import signal
import socket
import subprocess
import time

SER2NET = "/usr/sbin/ser2net"
LISTEN_TIMEOUT_S = 10
LISTEN_STATE = "0A"  # TCP_LISTEN in /proc/net/tcp


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening_ports():
    with open("/proc/net/tcp", encoding="ascii") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return {int(row[1].split(":")[1], 16) for row in rows if row[3] == LISTEN_STATE}


class Ser2net:
    """`connections` maps a name to (kind, device), kind "rfc2217" or "raw"; `port[name]` is
    its TCP port once the server listens on all of them."""

    def __init__(self, connections, work_dir):
        self.port = {name: free_port() for name in connections}
        config = os.path.join(work_dir, "ser2net.yaml")
        with open(config, "w", encoding="utf-8") as out:
            for name, (kind, device) in connections.items():
                protocol = "telnet(rfc2217),tcp" if kind == "rfc2217" else "tcp"
                # "local": a pseudo-terminal has no modem lines to watch.
                out.write("connection: &%s\n  accepter: %s,127.0.0.1,%d\n"
                          "  connector: serialdev,%s,115200n81,local\n"
                          % (name, protocol, self.port[name], device))
        self.log = open(os.path.join(work_dir, "ser2net.log"), "wb")
        # -u: the device is a simulator's pseudo-terminal, no UUCP lock file is wanted.
        self.process = subprocess.Popen([SER2NET, "-n", "-u", "-c", config],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + LISTEN_TIMEOUT_S
        while not set(self.port.values()) <= listening_ports():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("ser2net did not listen on %s" % sorted(self.port.values()))
            time.sleep(0.05)

    def kill(self):
        """Ends the server at once: its connections close under their clients."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.kill()
        self.process.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
