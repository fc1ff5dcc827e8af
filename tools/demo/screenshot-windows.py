#!/usr/bin/python3
"""Shoots the Windows dialog under Wine after a confirmed link check, title bar and frame
included (docs/screenshot-windows.png, from screenshot-windows.sh)."""

import subprocess
import sys

from wine_session import Session, wait_until

RS232 = 1001


def main(output):
    with Session('screenshot') as session:
        session.simulator(2)
        session.launch()
        window = wait_until('the window on the screen', session.x_window)
        # A click on the caption makes the window active, as a user's would; then the
        # pointer goes away from the buttons.
        subprocess.run(['xdotool', 'mousemove', '--window', window, '150', '8', 'click', '1',
                        'mousemove', '1000', '750'], env=session.env, check=True)
        session.driver('click', RS232)
        session.screenshot(output)


if __name__ == '__main__':
    main(sys.argv[1])
