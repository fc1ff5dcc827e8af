#!/usr/bin/python3
"""The dialog manager's keys and the caption's close button. Enter in the port field (OK),
Escape, Alt+F4 and the close button (Cancel) end the program with status 0. Enter on a
focused push button clicks it. Enter in the multi-line result box has the effect of the
dialog's default push button, and this dialog has none: under Wine it does nothing, no line
break and no end."""

import time

from wine_session import Session, SessionError, check_equal

RESULT, RS232, PORT = 1000, 1001, 1004
VK_RETURN, VK_ESCAPE, VK_F4 = 0x0D, 0x1B, 0x73

# (what, focus, driver command); each ends the program.
ENDINGS = [
    ('Enter in the port field', PORT, ('key', VK_RETURN)),
    ('Escape in the result box', RESULT, ('key', VK_ESCAPE)),
    ('Escape in the port field', PORT, ('key', VK_ESCAPE)),
    ('Alt+F4', RESULT, ('altkey', VK_F4)),
    ('the close button', RESULT, ('close',)),
]


def main():
    with Session('closing') as session:
        session.simulator(2)
        for what, focus, command in ENDINGS:
            program = session.launch()
            session.driver('focus', focus)
            session.driver(*command)
            check_equal(session.wait_exit(program), 0, f'exit status after {what}')

        program = session.launch()
        driver = session.driver
        driver('focus', RS232)
        driver('key', VK_RETURN)
        session_deadline = time.monotonic() + 30
        while driver('text', RESULT) != 'Communication confirmed!':
            if time.monotonic() > session_deadline:
                raise SessionError('Enter on the focused RS232 button ran no link check')
            time.sleep(0.1)
        driver('focus', RESULT)
        driver('settext', RESULT, 'no line break here')
        driver('key', VK_RETURN)
        time.sleep(1)
        if program.poll() is not None:
            raise SessionError('Enter in the result box ended the dialog')
        check_equal(driver('text', RESULT), 'no line break here', 'result box after Enter')
        driver('key', VK_ESCAPE)
        check_equal(session.wait_exit(program), 0, 'exit status after Escape')


if __name__ == '__main__':
    main()
