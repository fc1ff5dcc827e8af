"""Serial device servers for the network port tests: ser2net, pyserial's RFC 2217 server side
and a scripted fake, each on loopback in front of what the test names."""

import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SER2NET = "/usr/sbin/ser2net"
READY_TIMEOUT_S = 10

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
BINARY, SGA, COM_PORT = 0, 3, 44
SET_BAUDRATE, PURGE_DATA, PURGE_RECEIVE = 1, 12, 1
FLOOD_S = 40
# How long a greeting server looks for client bytes that came before its greeting.
EARLY_BYTES_S = 0.01


def free_port():
    """A loopback TCP port nobody listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_listening(port, process=None, timeout_s=READY_TIMEOUT_S):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError("server ended before it listened on %d" % port)
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.02)
    raise RuntimeError("nothing listens on %d" % port)


def ser2net_for_devices(work, devices):
    """One ser2net with an RFC 2217 accepter for each device, on a loopback port of its own,
    once all listen: (process, ports). A port just freed may come back from free_port, and two
    names leading to one server port would share its network lock, so each is kept apart."""
    ports = []
    while len(ports) < len(devices):
        port = free_port()
        if port not in ports:
            ports.append(port)
    config = os.path.join(work, "ser2net.yaml")
    with open(config, "w", encoding="utf-8") as out:
        for n, (port, device) in enumerate(zip(ports, devices)):
            out.write("connection: &c%d\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                      "  connector: serialdev,%s,9600n81,local\n" % (n, port, device))
    server = subprocess.Popen([SER2NET, "-n", "-c", config, "-P", config + ".pid"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for port in ports:
        wait_listening(port, server)
    time.sleep(0.5)  # the readiness probes' connections gone
    return server, ports


class ServerProcess:
    """A server in a process of its own: stopped politely, killed when it does not go."""

    process = None

    def kill(self):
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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Ser2net(ServerProcess):
    """One ser2net process with an rfc2217 and a raw accepter in front of `device`.

    The probe connections of the start each open and close the device once, which the
    simulator takes as a client come and gone.
    """

    def __init__(self, work_dir, device, settings="9600n81", rfc2217_port=None, raw_port=None,
                 max_connections=1):
        self.device = os.path.realpath(device)
        self.rfc2217_port = rfc2217_port or free_port()
        self.raw_port = raw_port or free_port()
        self.config = os.path.join(work_dir, "ser2net-%d.yaml" % self.rfc2217_port)
        with open(self.config, "w", encoding="utf-8") as config:
            for name, accepter, port in (("rfc", "telnet(rfc2217),tcp", self.rfc2217_port),
                                         ("raw", "tcp", self.raw_port)):
                config.write("connection: &%s\n  accepter: %s,127.0.0.1,%d\n"
                             "  connector: serialdev,%s,%s,local\n"
                             "  options:\n    max-connections: %d\n"
                             % (name, accepter, port, device, settings, max_connections))
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            [SER2NET, "-n", "-d", "-c", self.config, "-P", self.config + ".pid"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_listening(self.rfc2217_port, self.process)
        wait_listening(self.raw_port, self.process)
        # The probes' own connections must be gone before a test connects.
        time.sleep(0.05)
        self.wait_released()

    def holds_device(self):
        folder = "/proc/%d/fd" % self.process.pid
        for entry in os.listdir(folder):
            try:
                if os.readlink(os.path.join(folder, entry)) == self.device:
                    return True
            except OSError:
                pass
        return False

    def wait_released(self, timeout_s=READY_TIMEOUT_S):
        """Returns once ser2net has closed the device: it does so a little after a client
        left, and until then refuses a client of its other accepter."""
        deadline = time.monotonic() + timeout_s
        while self.process.poll() is None and self.holds_device():
            if time.monotonic() > deadline:
                raise RuntimeError("ser2net keeps %s open" % self.device)
            time.sleep(0.005)

class PyserialServer(ServerProcess):
    """pyserial's RFC 2217 server side (serial.rfc2217.PortManager) in front of `device`."""

    def __init__(self, device):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "pyserial_rfc2217_server.py"),
             str(self.port), device],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_listening(self.port, self.process)

    def stop(self):
        super().stop()
        self.process.stderr.close()


def com_port_reply(command, value):
    return bytes([IAC, SB, COM_PORT, command + 100]) + value.replace(b"\xff", b"\xff\xff") \
        + bytes([IAC, SE])


class ClientStream:
    """What a client sent, taken apart: data bytes and COM port commands, fed in pieces."""

    def __init__(self):
        self.pending = b""
        self.data = b""
        self.commands = []
        self.negotiation = []

    def feed(self, chunk):
        self.pending += chunk
        while self.pending:
            if self.pending[0] != IAC:
                end = self.pending.find(bytes([IAC]))
                end = len(self.pending) if end < 0 else end
                self.data += self.pending[:end]
                self.pending = self.pending[end:]
                continue
            if len(self.pending) < 2:
                return
            verb = self.pending[1]
            if verb == IAC:
                self.data += b"\xff"
                self.pending = self.pending[2:]
            elif verb in (WILL, WONT, DO, DONT):
                if len(self.pending) < 3:
                    return
                self.negotiation.append((verb, self.pending[2]))
                self.pending = self.pending[3:]
            elif verb == SB:
                end = self.pending.find(bytes([IAC, SE]))
                if end < 0:
                    return
                body = self.pending[3:end].replace(b"\xff\xff", b"\xff")
                self.commands.append((body[0], body[1:]))
                self.pending = self.pending[end + 2:]
            else:
                self.pending = self.pending[2:]


class FakeServer:
    """A scripted RFC 2217 server for one connection at a time, in a thread of the test.

    It grants BINARY both ways and the COM port option, answers COM port commands through
    `answer(command, value)` (None: no answer), and once `command_length` data bytes came it
    sends `reply`. Everything it sends goes through `send`, which `segments` may cut into
    separate TCP segments. `before` is sent on connecting, `close_after_before` closes then;
    `greeting` goes out first, and a `close_after_before` server that finds the client's bytes
    came before it resets without `before`: a busy ser2net's close with our bytes unread is a
    reset, and the system drops the banner it still held;
    `endless` is sent after it again and again, for as long as the client takes it.

    Hostile habits: `respond(command, value)` gives the raw bytes sent for a command in place
    of `answer`'s acknowledgement (None: nothing); `negotiate=False` answers no option;
    `delay_s` holds every answer back; `reverse` sends the answers to one piece in reverse
    order; `flood_at` floods IAC NOP instead of going on once the stage is reached: "connect",
    "settings" (the baud rate asked for), "purge" (the receive purge asked for), "command".
    """

    def __init__(self, reply=b"", command_length=14, answer=None, before=b"",
                 close_after_before=False, segments=None, grant=True, after_reply=None,
                 endless=b"", respond=None, negotiate=True, delay_s=0, reverse=False,
                 flood_at=None, greeting=b""):
        self.reply, self.command_length = reply, command_length
        self.greeting = greeting
        self.answer = answer or (lambda command, value: None if command == 5 else value)
        self.before, self.close_after_before = before, close_after_before
        self.segments, self.grant, self.after_reply = segments, grant, after_reply
        self.endless = endless
        self.respond = respond or self.acknowledgement
        self.negotiate, self.delay_s, self.reverse = negotiate, delay_s, reverse
        self.flood_at = flood_at
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        # accept() does not end when another thread closes the socket: it looks up often.
        self.listener.settimeout(0.05)
        self.port = self.listener.getsockname()[1]
        self.received = []
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def acknowledgement(self, command, value):
        answer = self.answer(command, value)
        return None if answer is None else com_port_reply(command, answer)

    def flood(self, connection):
        """IAC NOP without end, until the client goes (the send fails) or FLOOD_S passed."""
        chunk = bytes([IAC, NOP]) * 32768
        deadline = time.monotonic() + FLOOD_S
        # Blocking: a send cut by a time-out could leave half a pair, and IAC IAC is data.
        connection.settimeout(None)
        while not self.stopping and time.monotonic() < deadline:
            connection.sendall(chunk)

    def floods_at(self, stage, stream, done):
        if stage != self.flood_at:
            return False
        if stage == "settings":
            return any(c == SET_BAUDRATE for c, _ in stream.commands[done:])
        if stage == "purge":
            return any(c == PURGE_DATA and v == bytes([PURGE_RECEIVE])
                       for c, v in stream.commands[done:])
        return True

    def send(self, connection, data):
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pieces = self.segments(data) if self.segments else [data]
        for piece in pieces:
            connection.sendall(piece)
            if self.segments:
                time.sleep(0.002)

    def serve(self):
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            connection.settimeout(None)
            with connection:
                try:
                    self.converse(connection)
                except OSError:
                    pass

    def converse(self, connection):
        stream = ClientStream()
        self.received.append(stream)
        if self.greeting:
            early = select.select([connection], [], [], EARLY_BYTES_S)[0]
            self.send(connection, self.greeting)
            if early and self.close_after_before:
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
        if self.before:
            self.send(connection, self.before)
        if self.close_after_before:
            return
        if self.floods_at("connect", stream, 0):
            self.flood(connection)
            return
        deadline = time.monotonic() + 30
        while self.endless and not self.stopping and time.monotonic() < deadline:
            connection.sendall(self.endless)
        answered_options = set()
        replied = False
        connection.settimeout(0.1)
        while not self.stopping:
            try:
                chunk = connection.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                return
            done = len(stream.commands)
            stream.feed(chunk)
            answers = []
            for verb, option in stream.negotiation:
                if (verb, option) in answered_options or not self.negotiate:
                    continue
                answered_options.add((verb, option))
                if verb in (WILL, DO):
                    yes = (DO if verb == WILL else WILL) if self.grant else \
                        (DONT if verb == WILL else WONT)
                    answers.append(bytes([IAC, yes, option]))
            if self.floods_at("settings", stream, done) or self.floods_at("purge", stream, done):
                self.flood(connection)
                return
            for command, value in stream.commands[done:]:
                answer = self.respond(command, value)
                if answer is not None:
                    answers.append(answer)
            if len(stream.data) >= self.command_length and not replied:
                replied = True
                if self.floods_at("command", stream, done):
                    self.flood(connection)
                    return
                answers.append(self.reply.replace(b"\xff", b"\xff\xff"))
            out = b"".join(reversed(answers) if self.reverse else answers)
            if out:
                time.sleep(self.delay_s)
                self.send(connection, out)
            if replied and self.after_reply:
                self.after_reply(connection)
                return

    def stop(self):
        self.stopping = True
        self.listener.close()
        self.thread.join(timeout=5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


if __name__ == "__main__":
    sys.exit("a module of the network port tests")
