#!/usr/bin/python3
"""Without a sockets layer: exactly one message box, no dialog, a failure exit status."""

import os

from gui_session import SessionError, Session, check_equal, wait_until

MESSAGE = 'Windows sockets initialization failed.'
TITLE = 'tarrowin-test'


def main():
    with Session('sockets_failure') as session:
        session.launch(os.environ['TARROWIN_NO_SOCKETS_PROGRAM'], expect_caption=None)
        box = wait_until('the message box', lambda: session.windows())[0]
        check_equal([w.getRoleName() for w in session.windows()], ['alert'], 'windows')
        check_equal(session.visible_captions(), [TITLE], 'windows on the screen')
        texts = [label.name for label in session.find_all('label', root=box)]
        if MESSAGE not in texts:
            raise SessionError(f'message box says {texts!r}')
        check_equal([b.name for b in session.find_all('push button', root=box)], ['OK'],
                    'buttons')
        session.screenshot('sockets_failure-message')
        session.click_button('OK', root=box)
        if session.wait_exit() == 0:
            raise SessionError('exit status 0 after the sockets failure')


if __name__ == '__main__':
    main()
