#!/usr/bin/python3
"""A close request during a silent test, under xfwm4: the window manager gets its ping
answered and offers no kill; the dialog ends with status 0 once the test has ended and the
port is closed, and the next test opens the port again at once."""

import re
import subprocess
import time

from gui_session import CAPTION, SessionError, Session, check_equal

SENDING = 'Sending command...'
LINK_CHECK_TIMEOUT = 10.0
# xfwm4 offers to kill a window that has not answered its ping for about 3 s, metacity after
# about 5.5 s.
PROMPT_WAIT = 6.5


def other_windows():
    """Managed windows other than the dialog, such as a window manager's kill prompt."""
    listed = subprocess.run(['wmctrl', '-l'], capture_output=True, text=True).stdout
    return [line for line in listed.splitlines() if not line.endswith(' ' + CAPTION)]


def check_no_prompt(seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if other_windows():
            raise SessionError(f'the window manager put up {other_windows()}')
        time.sleep(0.2)


def close_button(session):
    """A click on the close button at the right end of the title bar (xfwm4's, metacity's).
    A real click, as the window manager pings only with the time stamp of one."""
    window = session.xdotool_search(CAPTION)
    info = subprocess.run(['xwininfo', '-id', window], capture_output=True, text=True,
                          check=True).stdout
    x, y, width = (int(re.search(rf'{field}:\s+(-?\d+)', info).group(1))
                   for field in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width'))
    extents = subprocess.run(['xprop', '-id', window, '_NET_FRAME_EXTENTS'], capture_output=True,
                             text=True, check=True).stdout
    _, right, title, _ = (int(n) for n in extents.split('=')[1].split(','))
    session.xdotool('mousemove', str(x + width + right - title // 2), str(y - title // 2),
                    'click', '1')


def alt_f4(session):
    session.key('alt+F4')


def escape(session):
    session.key('Escape')


def close_during_a_silent_test(session, close):
    """No kill prompt; the dialog ends when the test has ended, with status 0. The port
    opens again at once: the next round's test gets as far as sending."""
    session.launch()
    session.type_into(session.port_field(), 'COM3:')
    session.click_button('RS232')
    started = time.monotonic()
    # The dialog answers the accessibility bus too while it waits.
    session.wait_for_result(SENDING, timeout=3)
    close(session)
    check_no_prompt(PROMPT_WAIT)
    check_equal(session.wait_exit(LINK_CHECK_TIMEOUT + 5), 0,
                f'exit status after {close.__name__}')
    elapsed = time.monotonic() - started
    if elapsed < LINK_CHECK_TIMEOUT - 1:
        raise SessionError(f'ended {elapsed:.1f} s into a test of {LINK_CHECK_TIMEOUT} s')


def run(name, window_manager, closes):
    with Session(name, {'com3': ['--silent']}, window_manager=window_manager) as session:
        for close in closes:
            close_during_a_silent_test(session, close)


if __name__ == '__main__':
    run('busy_close', ['xfwm4', '--compositor=off'], (close_button, alt_f4, escape))
