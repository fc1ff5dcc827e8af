#!/usr/bin/python3
"""pyserial's RFC 2217 server side in front of a serial device: PORT DEVICE.

One client at a time; the device is opened for each client and closed when it leaves.
"""

import socket
import sys
import threading

import serial
import serial.rfc2217


class PtyLine(serial.Serial):
    """A serial line whose modem lines may be missing, as a pseudo-terminal's are: setting
    them does nothing and they read as off."""

    def _update_dtr_state(self):
        try:
            super()._update_dtr_state()
        except OSError:
            pass

    def _update_rts_state(self):
        try:
            super()._update_rts_state()
        except OSError:
            pass

    def _modem_line(self, name):
        try:
            return getattr(serial.Serial, name).fget(self)
        except OSError:
            return False

    cts = property(lambda self: self._modem_line("cts"))
    dsr = property(lambda self: self._modem_line("dsr"))
    ri = property(lambda self: self._modem_line("ri"))
    cd = property(lambda self: self._modem_line("cd"))


class Writer:
    """The connection as PortManager writes to it."""

    def __init__(self, connection):
        self.write = connection.sendall


def serve(connection, device):
    line = PtyLine(device, timeout=0.05)
    manager = serial.rfc2217.PortManager(line, Writer(connection))
    stop = threading.Event()

    def line_to_network():
        while not stop.is_set():
            data = line.read(4096)
            if data:
                connection.sendall(b"".join(manager.escape(data)))
            manager.check_modem_lines()

    forward = threading.Thread(target=line_to_network, daemon=True)
    forward.start()
    try:
        while True:
            data = connection.recv(4096)
            if not data:
                break
            line.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    finally:
        stop.set()
        forward.join()
        line.close()


def main():
    port, device = int(sys.argv[1]), sys.argv[2]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with connection:
            try:
                serve(connection, device)
            except OSError:
                pass  # a client gone at once, as the test's probe is


if __name__ == "__main__":
    main()
