#!/usr/bin/python3
"""How the dialog answers the window manager's ping while idle and while a silent link check
waits its 10 s, and how soon SIGTERM during a test ends it. Reported, never asserted.
Usage: gui-busy.py BUILD_DIR [PROGRAM]   (PROGRAM: another build of tarrowin-test to compare)
Runs itself under dbus-run-session, as the GUI tests do."""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PINGS_IDLE = 20
PINGS_BUSY = 40
PING_INTERVAL_MS = 200
SIGNAL_RUNS = 5
NO_DATA = 'Communication error! No data received from sensor!'


def build_probe(build):
    probe = os.path.join(build, 'bench', 'gui_ping_probe')
    source = os.path.join(HERE, 'gui_ping_probe.cpp')
    if not os.path.exists(probe) or os.path.getmtime(source) > os.path.getmtime(probe):
        os.makedirs(os.path.dirname(probe), exist_ok=True)
        subprocess.run(['c++', '-std=c++17', '-O2', '-Wall', '-Wextra', '-Werror', source, '-lX11',
                        '-o', probe], check=True)
    return probe


def pings(probe, window, count):
    out = subprocess.run([probe, window, str(count), str(PING_INTERVAL_MS)], check=True,
                         capture_output=True, text=True).stdout.split()
    answered = [float(ms) for ms in out if ms != 'none']
    return answered, len(out) - len(answered)


def row(what, answered, missed):
    if not answered:
        print(f'{what:<32} {"-":>8} {"-":>8} {missed:>9}')
        return
    print(f'{what:<32} {statistics.median(answered):>8.2f} {max(answered):>8.2f} {missed:>9}')


def start_silent_test(session):
    session.launch()
    session.type_into(session.port_field(), 'COM3:')
    window = session.xdotool_search(CAPTION)
    session.click_button('RS232')
    return window


def main():
    build = os.path.abspath(sys.argv[1])
    os.environ.setdefault('TARROWIN_TEST_PROGRAM',
                          sys.argv[2] if len(sys.argv) > 2 else
                          os.path.join(build, 'app/wx/tarrowin-test'))
    os.environ['TARROWIN_MODEM_SIM'] = os.path.join(build, 'programs/modem-sim/tarrowin-modem-sim')
    probe = build_probe(build)
    with tempfile.TemporaryDirectory() as artifacts:
        os.environ['TARROWIN_GUI_ARTIFACTS'] = artifacts
        with Session('bench-busy', {'com3': ['--silent']}) as session:
            print(f'program: {os.environ["TARROWIN_TEST_PROGRAM"]}')
            print(f'{"_NET_WM_PING round trip, ms":<32} {"median":>8} {"max":>8} {"no answer":>9}')
            session.launch()
            row(f'idle ({PINGS_IDLE} pings)', *pings(probe, session.xdotool_search(CAPTION),
                                                      PINGS_IDLE))
            session.key('Escape')
            session.wait_exit()
            window = start_silent_test(session)
            row(f'silent link check ({PINGS_BUSY})', *pings(probe, window, PINGS_BUSY))
            session.wait_for_result(NO_DATA)
            session.key('Escape')
            session.wait_exit()

            ended = []
            for _ in range(SIGNAL_RUNS):
                start_silent_test(session)
                time.sleep(0.5)
                sent = time.monotonic()
                session.process.send_signal(signal.SIGTERM)
                status = session.wait_exit(15)
                ended.append((time.monotonic() - sent) * 1000)
            print(f'SIGTERM during a test to exit (status {status}), ms, {SIGNAL_RUNS} runs: '
                  f'median {statistics.median(ended):.1f}, max {max(ended):.1f}')


if __name__ == '__main__':
    if 'GUI_BUSY_INNER' not in os.environ:
        os.environ['GUI_BUSY_INNER'] = '1'
        inner = subprocess.run(['dbus-run-session', '--', '/usr/bin/python3', *sys.argv],
                               capture_output=True, text=True)
        noise = ('dbus-daemon', 'SpiRegistry', 'X connection')
        for text, stream in ((inner.stdout, sys.stdout), (inner.stderr, sys.stderr)):
            stream.write(''.join(line for line in text.splitlines(keepends=True)
                                 if not line.startswith(noise)))
        sys.exit(inner.returncode)
    sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))
    from gui_session import CAPTION, Session  # noqa: E402
    main()
