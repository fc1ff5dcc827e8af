#!/usr/bin/python3
"""The Windows build's link check on a network port under Wine, beside a local one: RUNS
exchanges of windows_exchange.exe on a pseudo-terminal COM port, through ser2net's rfc2217
accepter and through its raw accepter, each in front of a simulator of its own. Prints the
median time from the start to the command written (the open: lock, connect, negotiation,
line settings, purges) and of the read, in milliseconds, and the CPU time per exchange.

Run inside tools/wine/wine-session.sh, which provides WINEPREFIX; the ports file is the
prefix's own %APPDATA% file.
    bench/windows-network-exchange.py BUILD WINDOWS_BUILD [RUNS]
"""

import getpass
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from modem_sim import ModemSim  # noqa: E402
from network_servers import Ser2net  # noqa: E402

LOCAL, RFC2217, RAW = 51, 52, 53


def exchanges(exe, port, runs):
    out = subprocess.run(["wine", exe, port, "link", str(runs)], check=True,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
    rows = [line.split() for line in out.splitlines()]
    per_run = [row for row in rows if row[0] != "total"]
    failed = [row for row in per_run if row[0] != "ok"]
    cpu = float(rows[-1][2]) / runs
    return ([float(row[5]) for row in per_run], [float(row[6]) for row in per_run], cpu,
            len(failed))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    build, windows_build = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 20
    simulator = os.path.join(build, "programs/modem-sim/tarrowin-modem-sim")
    exe = os.path.join(windows_build, "bench/windows_exchange.exe")
    prefix = os.environ["WINEPREFIX"]
    app_data = os.path.join(prefix, "drive_c", "users", getpass.getuser(), "AppData", "Roaming",
                            "tarrowin")
    with tempfile.TemporaryDirectory() as work, \
            ModemSim(simulator, os.path.join(prefix, "dosdevices", "com%d" % LOCAL)), \
            ModemSim(simulator, os.path.join(work, "rfc")) as rfc_modem, \
            ModemSim(simulator, os.path.join(work, "raw")) as raw_modem, \
            Ser2net(work, rfc_modem.device) as rfc_server, \
            Ser2net(work, raw_modem.device) as raw_server:
        os.makedirs(app_data, exist_ok=True)
        with open(os.path.join(app_data, "ports.conf"), "w", encoding="utf-8") as ports:
            ports.write("COM%d: rfc2217://127.0.0.1:%d\nCOM%d: socket://127.0.0.1:%d\n"
                        % (RFC2217, rfc_server.rfc2217_port, RAW, raw_server.raw_port))
        print("%-26s %8s %8s %10s %7s" % ("link check, %d runs" % runs, "open ms", "read ms",
                                          "cpu ms/run", "failed"))
        for name, number in (("local pseudo-terminal", LOCAL), ("ser2net rfc2217", RFC2217),
                             ("ser2net raw socket", RAW)):
            opens, reads, cpu, failed = exchanges(exe, "COM%d:" % number, runs)
            print("%-26s %8.1f %8.1f %10.2f %7d" % (name, statistics.median(opens),
                                                    statistics.median(reads), cpu, failed))
        os.remove(os.path.join(app_data, "ports.conf"))


if __name__ == "__main__":
    main()
