#!/usr/bin/python3
"""The modem exchanges done the way a small pyserial program does them.

Usage: pyserial_exchange.py DEVICE link|status RUNS

Opens DEVICE at 9600 baud 8N1 without handshake, writes the command frame, reads the reply
and judges it, RUNS times. Prints one line per run:

    ok BYTES WALL_MS CPU_MS CPU_AFTER_OPEN_MS BEFORE_WRITE_MS READ_MS

WALL_MS runs from the open to the close, BEFORE_WRITE_MS from the open to the write, READ_MS
from the end of the write to the end of the read. CPU_MS is the process's CPU time over the
exchange, CPU_AFTER_OPEN_MS its part from the write to the close.

pyserial's inter_byte_timeout does not end a read on Linux, so the reply is read the closest
way pyserial offers: the first byte against the total time-out, then one byte at a time with
a 0.1 s time-out until the line is quiet or the reply is full.
"""

import sys
import time

import serial

INTERVAL_S = 0.1


def link_pattern():
    return b"".join(format(k, "016b").encode("ascii") + b"x\n" for k in range(20))


def link_ok(reply):
    pattern = link_pattern()
    return reply[: len(pattern)] == pattern


def status_ok(reply):
    return len([field for field in reply.split(b" ") if field]) >= 11


# frame, time-out for the first byte in seconds, longest reply, verdict
EXCHANGES = {
    "link": (b"~%TWUWM.COMD56", 10.0, 511, link_ok),
    "status": (b"~%TWUWM.COMD01", 25.0, 78, status_ok),
}


def read_reply(port, first_timeout, max_bytes):
    port.timeout = first_timeout
    reply = bytearray(port.read(1))
    port.timeout = INTERVAL_S
    while reply and len(reply) < max_bytes:
        byte = port.read(1)
        if not byte:
            break
        reply += byte
    return bytes(reply)


def run_once(device, exchange):
    frame, first_timeout, max_bytes, judge = exchange
    cpu_start = time.process_time()
    start = time.monotonic()
    port = serial.Serial(
        device,
        baudrate=9600,
        bytesize=serial.EIGHTBITS,
        parity=serial.PARITY_NONE,
        stopbits=serial.STOPBITS_ONE,
        xonxoff=False,
        rtscts=False,
        dsrdtr=False,
        exclusive=True,
    )
    port.reset_input_buffer()
    cpu_open = time.process_time()
    before_write = time.monotonic()
    port.write(frame)
    written = time.monotonic()
    reply = read_reply(port, first_timeout, max_bytes)
    read_end = time.monotonic()
    ok = judge(reply)
    port.close()
    end = time.monotonic()
    cpu_end = time.process_time()
    return (
        ok,
        len(reply),
        end - start,
        cpu_end - cpu_start,
        cpu_end - cpu_open,
        before_write - start,
        read_end - written,
    )


def main(argv):
    if len(argv) != 4 or argv[2] not in EXCHANGES:
        sys.stderr.write(__doc__)
        return 2
    device, exchange, runs = argv[1], EXCHANGES[argv[2]], int(argv[3])
    for _ in range(runs):
        ok, count, *times = run_once(device, exchange)
        print("ok" if ok else "bad", count, *("%.3f" % (t * 1e3) for t in times), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
