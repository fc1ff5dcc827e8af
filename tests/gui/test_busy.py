#!/usr/bin/python3
"""While a test waits for the modem, under a real window manager: the dialog repaints, shows
a busy cursor and drops clicks and keys instead of replaying them afterwards. A termination
signal ends the test's wait and the program, and the port opens again at once. Closing the
window during a test: test_busy_close."""

import fcntl
import os
import signal
import struct
import subprocess
import tempfile
import threading
import time

import pyatspi

from gui_session import CAPTION, SessionError, Session, check_equal, same_pixels, wait_until

SENDING = 'Sending command...'
CONFIRMED = 'Communication confirmed!'
LINK_FRAME = b'~%TWUWM.COMD56'
REPLY_DELAY_MS = 3000
TIOCGEXCL = 0x80045440
# Without compositing, a window that was hidden must paint itself again when shown.
WINDOW_MANAGER = ['xfwm4', '--compositor=off']


def cursor():
    """Name, size and pixel hash of the pointer's cursor, e.g. 'text 24x24 1f3a...'."""
    return subprocess.run([os.environ['TARROWIN_CURSOR_NAME']], capture_output=True, text=True,
                          check=True).stdout.strip()


def name_and_size(cursor_text):
    """An animated cursor's frames differ in pixels only."""
    return cursor_text.rsplit(' ', 1)[0]


def cursor_at(session, point):
    session.xdotool('mousemove', *map(str, point))
    time.sleep(0.2)
    return cursor()


class Controls:
    """Where the controls are, read while the dialog is idle."""

    def __init__(self, session):
        box = session.result_box().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.box_geometry = (box.width, box.height, box.x, box.y)
        self.box = session.centre(session.result_box())
        self.rs232 = session.centre(session.find('push button', 'RS232'))
        self.synh = session.centre(session.find('push button', 'SYNH'))


def input_during_a_test(session, log):
    """Clicks on both buttons and keys typed into the box during a test, Enter among them,
    change nothing; the box stays painted after the window was hidden and shown again."""
    session.launch()
    at = Controls(session)
    idle_cursors = (cursor_at(session, at.box), cursor_at(session, at.rs232))
    session.xdotool('mousemove', *map(str, at.rs232), 'click', '1')
    wait_until('the command sent', lambda: open(log, 'rb').read() == LINK_FRAME, timeout=3)
    busy_cursors = (cursor_at(session, at.box), cursor_at(session, at.rs232))
    for point in (at.rs232, at.synh, at.box):
        session.xdotool('mousemove', *map(str, point), 'click', '1')
    session.xdotool('type', '--delay', '15', 'typed')
    session.key('Return')
    window = session.xdotool_search(CAPTION)
    session.xdotool('windowminimize', '--sync', window)
    session.xdotool('windowactivate', '--sync', window)
    time.sleep(0.5)
    waiting = session.grab(at.box_geometry, session.artifact('busy-waiting.png'))

    session.wait_for_result(CONFIRMED, timeout=REPLY_DELAY_MS / 1000 + 5)
    # A replayed click would start its test at once, and its frame reach the simulator.
    time.sleep(1)
    check_equal(open(log, 'rb').read(), LINK_FRAME, 'bytes the modem received')
    check_equal(session.result_text(), CONFIRMED, 'result after the test')
    if session.process.poll() is not None:
        raise SessionError('a replayed Enter ended the dialog')
    for idle, busy in zip(idle_cursors, busy_cursors):
        if busy == idle:
            raise SessionError(f'cursor during the test: {busy}, as when idle')
    if name_and_size(busy_cursors[0]) != name_and_size(busy_cursors[1]):
        raise SessionError(f'busy cursors differ over the box and a button: {busy_cursors}')
    check_equal(cursor_at(session, at.box), idle_cursors[0], 'cursor after the test')

    session.result_box().queryEditableText().setTextContents(SENDING)
    wait_until('the reference text', lambda: session.result_text() == SENDING)
    reference = session.grab(at.box_geometry, session.artifact('busy-reference.png'))
    if not same_pixels(waiting, reference):
        raise SessionError(f'the box did not show {SENDING!r} while waiting; '
                       f'see {waiting} and {reference}')
    session.key('Escape')
    check_equal(session.wait_exit(), 0, 'exit status')


def keys_into_focused_controls(session, log):
    """Keys typed into the focused result box or port field during a test are dropped. The
    test starts through the accessibility bus here, which leaves the focus where it was."""
    session.launch()
    cases = ((session.result_box, session.result_text, CONFIRMED),
             (session.port_field, session.port_text, 'COM2:'))
    for control, text_of, expected in cases:
        session.click(control())
        session.wait_for_focus(control(), 'the focus in the control')
        sent = len(open(log, 'rb').read()) + len(LINK_FRAME)
        action = session.find('push button', 'RS232').queryAction()
        # The call may return only once the test has ended; until then only the X server is
        # asked.
        click = threading.Thread(target=action.doAction, args=(0,))
        click.start()
        wait_until('the command sent', lambda: len(open(log, 'rb').read()) == sent, timeout=3)
        session.xdotool('type', '--delay', '15', 'typed')
        click.join()
        session.wait_for_result(CONFIRMED, timeout=REPLY_DELAY_MS / 1000 + 5)
        time.sleep(0.5)
        check_equal(text_of(), expected, 'focused control after keys typed during the test')
    session.key('Escape')
    check_equal(session.wait_exit(), 0, 'exit status')


def check_port_released(device):
    """No UUCP lock file and no exclusive mode left on the tty: a normal close."""
    lock = '/var/lock/LCK..' + device[len('/dev/'):].replace('/', '_')
    if os.path.exists(lock):
        raise SessionError(f'{lock} was left behind')
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        exclusive = fcntl.ioctl(fd, TIOCGEXCL, struct.pack('i', 0))
    finally:
        os.close(fd)
    check_equal(struct.unpack('i', exclusive)[0], 0, f'exclusive mode of {device}')


def terminated(session, during_test, number, status):
    """A termination request ends the dialog with the shell's status for the signal; during a
    test it ends the port wait early, and the port is closed the normal way."""
    session.launch()
    if during_test:
        session.type_into(session.port_field(), 'COM3:')
        session.click_button('RS232')
        session.wait_for_result(SENDING, timeout=3)
    sent = time.monotonic()
    session.process.send_signal(number)
    check_equal(session.wait_exit(5), status, f'exit status after signal {number}')
    print(f'signal {number} to exit: {time.monotonic() - sent:.3f} s')
    check_port_released(os.path.realpath(os.path.join(session.simulators.folder, 'com3')))


def main():
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, 'com2.log')
        links = {'com2': ['--delay', str(REPLY_DELAY_MS), '--log', log], 'com3': ['--silent']}
        with Session('busy', links, window_manager=WINDOW_MANAGER) as session:
            input_during_a_test(session, log)
            keys_into_focused_controls(session, log)
            terminated(session, False, signal.SIGHUP, 128 + signal.SIGHUP)
            terminated(session, True, signal.SIGTERM, 128 + signal.SIGTERM)
            # Its test gets as far as sending only if the port opens again at once.
            terminated(session, True, signal.SIGINT, 128 + signal.SIGINT)


if __name__ == '__main__':
    main()
