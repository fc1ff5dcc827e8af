#!/usr/bin/python3
"""While the dialog waits for a late reply it handles nothing, yet its result box must show
"Sending command..." on the screen; text typed into the box before is replaced."""

import subprocess
import time

import pyatspi

from gui_session import GuiError, Session, check_equal, wait_until

SENDING = 'Sending command...'


def same_pixels(first, second):
    """True when two images match pixel for pixel."""
    compared = subprocess.run(['compare', '-metric', 'AE', first, second, 'null:'],
                              capture_output=True, text=True)
    return compared.stderr.strip() == '0'


def main():
    with Session('progress', {'com2': ['--delay', '4000']}) as session:
        session.launch()
        box = session.result_box()
        extents = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        geometry = (extents.width, extents.height, extents.x, extents.y)
        session.type_into(box, 'typed before the test')
        typed = session.grab(geometry, session.artifact('progress-typed.png'))

        session.click_button('RS232')
        # The dialog no longer answers (the reply comes after 4 s): the screen is all there
        # is to look at. Once the box has changed, let it settle, then keep what it shows.
        waiting = session.artifact('progress-waiting.png')
        wait_until('the typed text to go',
                   lambda: not same_pixels(session.grab(geometry, waiting), typed), timeout=3)
        time.sleep(0.3)
        session.grab(geometry, waiting)

        session.wait_for_result('Communication confirmed!')
        # The same box, focus and text, drawn while the dialog is idle again.
        box.queryEditableText().setTextContents(SENDING)
        wait_until('the reference text', lambda: session.result_text() == SENDING)
        reference = session.grab(geometry, session.artifact('progress-reference.png'))
        if not same_pixels(waiting, reference):
            raise GuiError(f'the box did not show {SENDING!r} while waiting; '
                           f'see {waiting} and {reference}')
        check_equal(session.port_text(), 'COM2:', 'port field')


if __name__ == '__main__':
    main()
