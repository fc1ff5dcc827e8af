#!/usr/bin/python3
"""Network ports against the local line, side by side in one run.

Usage: bench/network-ports.py BUILD_DIR [RUNS]

One simulator answers the link check at the line rate of 9600 baud (--paced); ser2net serves
its pseudo-terminal through four accepters: rfc2217 and raw, each with ser2net's default
hold-back of received bytes (chardelay) and with it off. For each way to the modem the table
shows, as median [min-max] over RUNS (default 15) link checks, in milliseconds:

- open: the first step to the command written (lock, power, connect, negotiation, line
  settings), ours (bench/network_probe) and pyserial's serial_for_url on the same URL (its
  rfc2217 client needs ?ign_set_control, as a pseudo-terminal has no modem lines), each in a
  fresh process, as a script or a timer runs a check: pyserial's includes the import of the
  URL's handler that its first serial_for_url makes;
- read end - (last byte + 100 ms): how exactly the interval rule ends our read, against the
  last byte's arrival that plain reads of the same path saw (their median);
- CPU, exchange: each process's CPU time over the exchange alone; CPU, process: the whole
  process's (wait4), its start, imports and end included.

A run that did not get the whole reply counts as failed, on either side.

pyserial's rfc2217 open is about 0.55 s whatever the server: its client sleeps a fixed 50 ms in
each of its waits for the option negotiation, the line settings and each purge (the script's
reset_input_buffer makes a third), and with ign_set_control 100 ms after each of the three
control requests (flow control, DTR, RTS). Its close sleeps another 300 ms.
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

PYTHON = "/usr/bin/python3"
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


def run_measured(argv, env=None):
    """Runs argv to its end: its standard output and its CPU time, user and system, in ms."""
    process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    out = process.stdout.read()
    process.stdout.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return out.split(), (usage.ru_utime + usage.ru_stime) * 1e3


def run_ours(build, env, port):
    out, process_cpu = run_measured([os.path.join(build, "bench", "network_probe"), port, "1"],
                                    env)
    verdict, count, before_write, read, cpu = out
    return verdict, int(count), float(before_write), float(read), float(cpu), process_cpu


def pyserial_once(url):
    """The pyserial side, in the process of its own that run_pyserial starts."""
    cpu_start = time.process_time()
    import serial
    if url.startswith("rfc2217"):
        url += "?ign_set_control"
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
    print("%.3f %.3f %d" % ((opened - start) * 1e3, (time.process_time() - cpu_start) * 1e3,
                            len(reply)))


def run_pyserial(url):
    out, process_cpu = run_measured([PYTHON, os.path.abspath(__file__), "--pyserial-once", url])
    if len(out) != 3:
        return None, None, process_cpu, 0
    return float(out[0]), float(out[1]), process_cpu, int(out[2])


def main(argv):
    if len(argv) == 3 and argv[1] == "--pyserial-once":
        pyserial_once(argv[2])
        return 0
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(argv[1])
    runs = int(argv[2]) if len(argv) == 3 else 15
    work = tempfile.mkdtemp(prefix="tarrowin-netbench-")
    sim = ModemSim(os.path.join(build, "programs", "modem-sim", "tarrowin-modem-sim"),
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
    results = {name: {"open": [], "read": [], "cpu": [], "process_cpu": [], "py_open": [],
                      "py_cpu": [], "py_process_cpu": [], "last": [], "bad": 0, "py_bad": 0}
               for name in names}
    try:
        for _ in range(runs):
            for name in names:
                servers.wait_released()
                r = results[name]
                r["last"].append(probe_direct(sim.device) if name == "direct pty"
                                 else probe_network(servers.url(name)))
                servers.wait_released()
                verdict, count, before_write, read, cpu, process_cpu = run_ours(
                    build, env, port_of[name])
                if verdict != "confirmed" or count < PATTERN_LENGTH:
                    r["bad"] += 1
                else:
                    r["open"].append(before_write)
                    r["read"].append(read)
                    r["cpu"].append(cpu)
                    r["process_cpu"].append(process_cpu)
                if name != "direct pty":
                    servers.wait_released()
                    py_open, py_cpu, py_process_cpu, py_count = run_pyserial(servers.url(name))
                    if py_count < PATTERN_LENGTH:
                        r["py_bad"] += 1
                    else:
                        r["py_open"].append(py_open)
                        r["py_cpu"].append(py_cpu)
                        r["py_process_cpu"].append(py_process_cpu)
        columns = ("open", "py_open", "late", "cpu", "py_cpu", "process_cpu", "py_process_cpu")
        print(("%-24s" + " %-24s" * len(columns) + " %s") % (
            "way to the modem", "open, ours", "open, pyserial", "read end-(last+100), ours",
            "CPU exchange, ours", "CPU exchange, pyserial", "CPU process, ours",
            "CPU process, pyserial", "failed, ours / pyserial"))
        for name in names:
            r = results[name]
            last = statistics.median(r["last"]) if r["last"] else 0
            r["late"] = [read - (last + 100) for read in r["read"]]
            failed = "%d / %s of %d" % (r["bad"], "-" if name == "direct pty" else r["py_bad"],
                                        runs)
            print(("%-24s" + " %-24s" * len(columns) + " %s") % (
                (name,) + tuple(stats(r[c]) for c in columns) + (failed,)))
    finally:
        servers.stop()
        sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
