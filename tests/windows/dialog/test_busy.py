#!/usr/bin/python3
"""While a test waits on a silent modem (10 s), the dialog goes on answering the system:
it is never taken for hung (Windows ghosts a window after 5 s without messages) and shows
"Sending command..." and the wait cursor; a second click and a typed key are dropped, not
queued; a close
request, by the close button or by Escape, ends the dialog once the test is over, with the
port closed the normal way, and the program ends with 0."""

import os
import time

from wine_session import Session, SessionError, check_equal, wait_until

RESULT, RS232, PORT = 1000, 1001, 1004
VK_ESCAPE, KEY_A = 0x1B, 0x41
NO_DATA = 'Communication error! No data received from sensor!'
FRAME_LENGTH = 14
SILENT_READ_S = 10


def check_answers_while_waiting(driver, started):
    """Polls until well past the 5 s after which a window without messages counts as hung."""
    while time.monotonic() - started < 7:
        check_equal(driver('answers', 1000), 'yes', 'the dialog answers during the test')
        time.sleep(0.25)
    check_equal(driver('hung'), 'no', 'the system takes the dialog for hung')
    check_equal(driver('text', RESULT), 'Sending command...', 'result box during the test')


def run_silent_test(session, close_request, log):
    received_before = os.path.getsize(log)
    program = session.launch()
    driver = session.driver
    driver('settext', PORT, 'COM3:')
    # The pointer over the result box, which shows its own cursor when idle.
    session.point_at(150, 80)
    time.sleep(0.5)
    idle_cursor = session.cursor()
    started = time.monotonic()
    driver('postclick', RS232)
    wait_until('the test to send its command',
               lambda: driver('text', RESULT) == 'Sending command...', timeout=8)
    if session.cursor() == idle_cursor:
        raise SessionError('no wait cursor during the test')
    driver('postclick', RS232)
    driver('focus', RESULT)
    driver('key', KEY_A)
    check_answers_while_waiting(driver, started)
    driver(*close_request)
    time.sleep(0.5)
    if program.poll() is not None:
        raise SessionError(f'{close_request[0]} ended the dialog during the test')
    check_equal(session.wait_exit(program), 0, f'exit status after {close_request[0]}')
    if time.monotonic() - started < SILENT_READ_S:
        raise SessionError('the dialog ended before the test had')
    check_equal(os.path.getsize(log) - received_before, FRAME_LENGTH,
                'bytes the modem got: one command')


def main():
    with Session('busy') as session:
        log = session.simulator(3, '--silent')
        for close_request in (('close',), ('key', VK_ESCAPE)):
            run_silent_test(session, close_request, log)


if __name__ == '__main__':
    main()
