#!/usr/bin/python3
"""While the dialog waits for a late reply its result box must show "Sending command..." on
the screen; text typed into the box before is replaced."""

import time

import pyatspi

from gui_session import SessionError, Session, check_equal, same_pixels, wait_until

SENDING = 'Sending command...'


def main():
    with Session('progress', {'com2': ['--delay', '4000']}) as session:
        session.launch()
        box = session.result_box()
        extents = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        geometry = (extents.width, extents.height, extents.x, extents.y)
        session.type_into(box, 'typed before the test')
        typed = session.grab(geometry, session.artifact('progress-typed.png'))

        session.click_button('RS232')
        # The screen is what the user sees (the reply comes after 4 s). Once the box has
        # changed, let it settle, then keep what it shows.
        waiting = session.artifact('progress-waiting.png')
        wait_until('the typed text to go',
                   lambda: not same_pixels(session.grab(geometry, waiting), typed), timeout=3)
        time.sleep(0.3)
        session.grab(geometry, waiting)

        session.wait_for_result('Communication confirmed!')
        # The same box, focus and text, drawn while the dialog is idle again.
        box.queryEditableText().setTextContents(SENDING)
        wait_until('the reference text', lambda: session.result_text() == SENDING)
        # The text is set before it is drawn: the reference is what the screen shows once
        # it matches, or after a generous wait.
        reference = session.artifact('progress-reference.png')
        try:
            wait_until('the reference drawn', lambda: same_pixels(
                waiting, session.grab(geometry, reference)), timeout=3)
        except SessionError:
            raise SessionError(f'the box did not show {SENDING!r} while waiting; '
                               f'see {waiting} and {reference}') from None
        check_equal(session.port_text(), 'COM2:', 'port field')


if __name__ == '__main__':
    main()
