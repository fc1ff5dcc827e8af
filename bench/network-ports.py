#!/usr/bin/python3
"""Network ports against the local line, side by side in one run.

Usage: bench/network-ports.py BUILD_DIR [RUNS]

One simulator answers the link check at the line rate of 9600 baud (--paced); ser2net serves
its pseudo-terminal through four accepters: rfc2217 and raw, each with ser2net's default
hold-back of received bytes (chardelay) and with it off. For each way to the modem the table
shows, as median [min-max] over RUNS (default 15) link checks, in milliseconds:

- open: the first step to the command written (lock, power, connect, negotiation, line
  settings), ours (bench/network_probe) and pyserial's serial_for_url on the same URL (its
  rfc2217 client needs ?ign_set_control, as a pseudo-terminal has no modem lines);
- read end - (last byte + 100 ms): how exactly the interval rule ends our read, against the
  last byte's arrival that plain reads of the same path saw (their median);
- CPU: our process's CPU time over the whole exchange; pyserial's over the same exchange.
"""

import os
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from modem_sim import ModemSim  # noqa: E402
from network_servers import SER2NET, free_port, wait_listening  # noqa: E402

import serial  # noqa: E402

COMMAND = b"~%TWUWM.COMD56"
INTERVAL_S = 0.1
PATTERN_LENGTH = 360


def stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%.2f [%.2f-%.2f]" % (statistics.median(values), min(values), max(values))


class Ser2netAccepters:
    def __init__(self, work, device):
        self.device = os.path.realpath(device)
        self.ports = {}
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w", encoding="utf-8") as out:
            for name, accepter, hold_back in (("rfc2217", "telnet(rfc2217),tcp", True),
                                              ("socket", "tcp", True),
                                              ("rfc2217, no hold-back", "telnet(rfc2217),tcp",
                                               False),
                                              ("socket, no hold-back", "tcp", False)):
                port = free_port()
                self.ports[name] = ("rfc2217" if "telnet" in accepter else "socket", port)
                out.write("connection: &c%d\n  accepter: %s,127.0.0.1,%d\n"
                          "  connector: serialdev,%s,9600n81,local\n" % (
                              port, accepter, port, device))
                if not hold_back:
                    out.write("  options:\n    chardelay: false\n")
        self.process = subprocess.Popen([SER2NET, "-n", "-c", config, "-P", config + ".pid"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        for _, port in self.ports.values():
            wait_listening(port, self.process)

    def url(self, name):
        scheme, port = self.ports[name]
        return "%s://127.0.0.1:%d" % (scheme, port)

    def wait_released(self):
        folder = "/proc/%d/fd" % self.process.pid
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            held = False
            for entry in os.listdir(folder):
                try:
                    held = held or os.readlink(os.path.join(folder, entry)) == self.device
                except OSError:
                    pass
            if not held:
                return
            time.sleep(0.002)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def last_byte_ms(read_some, write):
    """Writes the command and reads until 100 ms of silence: the last byte's time."""
    write(COMMAND)
    written = time.monotonic()
    last = written
    count = 0
    while count < PATTERN_LENGTH:
        wait = (10 if count == 0 else INTERVAL_S) - (time.monotonic() - last)
        data = read_some(max(wait, 0))
        if not data:
            break
        last = time.monotonic()
        count += len(data)
    return (last - written) * 1e3


def probe_direct(device):
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIOFLUSH)

        def read_some(wait):
            import select
            ready, _, _ = select.select([fd], [], [], wait)
            return os.read(fd, 4096) if ready else b""
        return last_byte_ms(read_some, lambda data: os.write(fd, data))
    finally:
        os.close(fd)


def probe_network(url):
    host_port = url.split("//")[1]
    host, port = host_port.rsplit(":", 1)
    with socket.create_connection((host, int(port))) as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        time.sleep(0.05)  # the telnet accepter's own offers come first
        connection.setblocking(False)
        try:
            connection.recv(4096)
        except BlockingIOError:
            pass
        connection.setblocking(True)

        def read_some(wait):
            connection.settimeout(wait if wait > 0 else 0.0001)
            try:
                data = connection.recv(4096)
            except (socket.timeout, BlockingIOError):
                return b""
            # Telnet bytes are not the reply's; the pattern has no IAC.
            return bytes(b for b in data if b < 0xF0)
        return last_byte_ms(read_some, connection.sendall)


def run_ours(build, env, port):
    out = subprocess.run([os.path.join(build, "bench", "network_probe"), port, "1"], env=env,
                         check=True, capture_output=True, text=True).stdout.split()
    verdict, count, before_write, read, cpu = out
    return verdict, int(count), float(before_write), float(read), float(cpu)


def run_pyserial(url):
    if url.startswith("rfc2217"):
        url += "?ign_set_control"
    cpu_start = time.process_time()
    start = time.monotonic()
    port = serial.serial_for_url(url, baudrate=9600, timeout=10)
    port.reset_input_buffer()
    opened = time.monotonic()
    port.write(COMMAND)
    reply = bytearray(port.read(1))
    port.timeout = INTERVAL_S
    while reply and len(reply) < 511:
        byte = port.read(1)
        if not byte:
            break
        reply += byte
    port.close()
    return (opened - start) * 1e3, (time.process_time() - cpu_start) * 1e3, len(reply)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(argv[1])
    runs = int(argv[2]) if len(argv) == 3 else 15
    work = tempfile.mkdtemp(prefix="tarrowin-netbench-")
    sim = ModemSim(os.path.join(build, "tools", "modem-sim", "tarrowin-modem-sim"),
                   os.path.join(work, "sim"), ["--paced"])
    servers = Ser2netAccepters(work, sim.device)
    names = ["direct pty"] + list(servers.ports)
    os.makedirs(os.path.join(work, "tarrowin"))
    with open(os.path.join(work, "tarrowin", "ports.conf"), "w", encoding="utf-8") as ports:
        ports.write("COM9: %s\n" % sim.device)
        for number, name in enumerate(servers.ports, start=5):
            ports.write("COM%d: %s\n" % (number, servers.url(name)))
    env = dict(os.environ, XDG_CONFIG_HOME=work, TARROWIN_LOCK_DIR=work)
    env.pop("TARROWIN_DEVICE_DIR", None)
    port_of = {"direct pty": "COM9:"}
    port_of.update({name: "COM%d:" % n for n, name in enumerate(servers.ports, start=5)})
    results = {name: {"open": [], "late": [], "cpu": [], "py_open": [], "py_cpu": [],
                      "last": [], "bad": 0} for name in names}
    try:
        for _ in range(runs):
            for name in names:
                servers.wait_released()
                r = results[name]
                r["last"].append(probe_direct(sim.device) if name == "direct pty"
                                 else probe_network(servers.url(name)))
                servers.wait_released()
                verdict, count, before_write, read, cpu = run_ours(build, env, port_of[name])
                if verdict != "confirmed":
                    r["bad"] += 1
                    continue
                r["open"].append(before_write)
                r["read"] = r.get("read", []) + [read]
                r["cpu"].append(cpu)
                if name != "direct pty":
                    servers.wait_released()
                    py_open, py_cpu, py_count = run_pyserial(servers.url(name))
                    if py_count >= PATTERN_LENGTH:
                        r["py_open"].append(py_open)
                        r["py_cpu"].append(py_cpu)
        print("%-24s %-24s %-24s %-26s %-24s %-24s %s" % (
            "way to the modem", "open, ours", "open, pyserial",
            "read end-(last+100), ours", "CPU, ours", "CPU, pyserial", "failed"))
        for name in names:
            r = results[name]
            last = statistics.median(r["last"]) if r["last"] else 0
            late = [read - (last + 100) for read in r.get("read", [])]
            print("%-24s %-24s %-24s %-26s %-24s %-24s %d of %d" % (
                name, stats(r["open"]), stats(r["py_open"]), stats(late), stats(r["cpu"]),
                stats(r["py_cpu"]), r["bad"], runs))
    finally:
        servers.stop()
        sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
