#!/usr/bin/python3
"""While a test waits on a silent modem (10 s), the dialog goes on answering the system:
it is never taken for hung (Windows ghosts a window after 5 s without messages) and shows
"Sending command..." and the wait cursor; a second click and a typed key are dropped, not
queued; a close request, by the close button or by Escape, ends the dialog once the test is
over, with the port closed the normal way, and the program ends with 0."""

import os
import time

from wine_session import Session, SessionError, check_equal, wait_until

RESULT, RS232, PORT = 1000, 1001, 1004
VK_ESCAPE, KEY_A = 0x1B, 0x41
SENDING = 'Sending command...'
NO_DATA = 'Communication error! No data received from sensor!'
FRAME_LENGTH = 14
SILENT_READ_S = 10


def start_silent_test(driver):
    driver('settext', PORT, 'COM3:')
    started = time.monotonic()
    driver('postclick', RS232)
    wait_until('the test to send its command', lambda: driver('text', RESULT) == SENDING,
               timeout=8)
    return started


def check_answers_while_waiting(driver, started):
    """Polls until well past the 5 s after which a window without messages counts as hung."""
    while time.monotonic() - started < 7:
        check_equal(driver('answers', 1000), 'yes', 'the dialog answers during the test')
        time.sleep(0.25)
    check_equal(driver('hung'), 'no', 'the system takes the dialog for hung')
    check_equal(driver('text', RESULT), SENDING, 'result box during the test')


def check_input_dropped(session, log):
    """A second click and a key typed into the result box during the test change nothing."""
    driver = session.driver
    received_before = os.path.getsize(log)
    # The pointer over the result box, which shows its own cursor when idle.
    session.point_at(150, 80)
    time.sleep(0.5)
    idle_cursor = session.cursor()
    started = start_silent_test(driver)
    if session.cursor() == idle_cursor:
        raise SessionError('no wait cursor during the test')
    driver('postclick', RS232)
    driver('focus', RESULT)
    driver('key', KEY_A)
    check_answers_while_waiting(driver, started)
    wait_until('the test to end', lambda: driver('text', RESULT) != SENDING,
               timeout=SILENT_READ_S + 10)
    time.sleep(1)
    check_equal(driver('text', RESULT), NO_DATA, 'result after the test')
    check_equal(os.path.getsize(log) - received_before, FRAME_LENGTH,
                'bytes the modem got: one command')


def check_close_during_test(session, program, close_request):
    driver = session.driver
    started = start_silent_test(driver)
    time.sleep(1)
    driver(*close_request)
    time.sleep(1)
    if program.poll() is not None:
        raise SessionError(f'{close_request[0]} ended the dialog during the test')
    check_equal(session.wait_exit(program), 0, f'exit status after {close_request[0]}')
    if time.monotonic() - started < SILENT_READ_S:
        raise SessionError('the dialog ended before the test had')


def main():
    with Session('busy') as session:
        log = session.simulator(3, '--silent')
        program = session.launch()
        check_input_dropped(session, log)
        check_close_during_test(session, program, ('close',))
        check_close_during_test(session, session.launch(), ('key', VK_ESCAPE))


if __name__ == '__main__':
    main()
