#!/usr/bin/python3
"""Shoots the dialog after a confirmed link check (docs/screenshot.png, from screenshot.sh)."""

import subprocess
import sys

from gui_session import CAPTION, Session


def main(output):
    with Session('screenshot', {'com2': []}) as session:
        session.launch()
        session.run_test('RS232', 'Communication confirmed!')
        # Away from the button, so that it is not drawn hovered.
        session.xdotool('mousemove', '1000', '750')
        subprocess.run(['import', '-window', session.xdotool_search(CAPTION), output],
                       check=True)


if __name__ == '__main__':
    main(sys.argv[1])
