#!/usr/bin/python3
"""Without a sockets layer: exactly one message box, titled with the program's name, with
the string table's text and an OK button; no dialog; a failure exit status."""

import os

from wine_session import CAPTION, Session, SessionError, check_equal

MESSAGE = 'Windows sockets initialization failed.'
IDOK = 1


def main():
    with Session('sockets_failure') as session:
        program = session.launch(os.environ['TARROWIN_NO_SOCKETS_EXE'], caption='tarrowin-test')
        check_equal(session.driver.list('statics'), [MESSAGE], 'message box text')
        check_equal(session.driver('text', IDOK), 'OK', 'message box button')
        if session.x_window(CAPTION) is not None:
            raise SessionError('the dialog showed after the sockets failure')
        session.driver('click', IDOK)
        if session.wait_exit(program) == 0:
            raise SessionError('exit status 0 after the sockets failure')


if __name__ == '__main__':
    main()
