#!/usr/bin/python3
"""tarrowin-test.exe answers its command line as the Linux dialog does, with no display:
the same help, version and usage errors, on the same stream with the same status, in the
CR LF line ends of a Windows program. Arguments travel as UTF-16, so a character outside
the ANSI code page comes back in the message as it was given."""

import os
import subprocess
import sys

from wine_session import LINUX_BUILD, PROGRAM, SessionError

LINUX_PROGRAM = os.path.join(LINUX_BUILD, 'app', 'wx', 'tarrowin-test')
CASES = (['--help'], ['-h'], ['--version'], ['--bogus'], ['-x'], ['COM2:'],
         ['--bogus', '--help'], ['--\u0142\u0105cze'])


def answers(command):
    env = {key: value for key, value in os.environ.items()
           if key not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    done = subprocess.run(command, env=env, capture_output=True, stdin=subprocess.DEVNULL,
                          timeout=60)
    return done.returncode, done.stdout, done.stderr


def main():
    if not os.access(LINUX_PROGRAM, os.X_OK):
        sys.exit(f'TARROWIN_LINUX_BUILD has no dialog to compare with: {LINUX_PROGRAM!r}')
    for args in CASES:
        status, out, err = answers(['wine', PROGRAM, *args])
        linux = answers([LINUX_PROGRAM, *args])
        for what, windows_text, linux_text in (('stdout', out, linux[1]),
                                               ('stderr', err, linux[2])):
            if windows_text != linux_text.replace(b'\n', b'\r\n'):
                raise SessionError(f'{args}: {what} {windows_text!r}, the Linux dialog '
                                   f'{linux_text!r}')
        if status != linux[0] or not (out or err):
            raise SessionError(f'{args}: status {status}, the Linux dialog {linux[0]}')


if __name__ == '__main__':
    main()
