#!/usr/bin/python3
"""Typed port names: a prefix of a list entry, in any case, selects that entry from the
test's first message on, while the test itself uses the name as typed; other names stay.
The result box shows only its one open-failure text; standard error says why."""

import os

from gui_session import Session, check_equal

OPEN_FAILED = 'Failed opening port. Be sure the Morvane has the port closed!'
CONFIRMED = 'Communication confirmed!'

# (typed, field after the first click, result of the first click, result of the next click)
CASES = [
    ('com3', 'COM3:', OPEN_FAILED, CONFIRMED),
    ('COM', 'COM2:', OPEN_FAILED, CONFIRMED),
    ('COM1:', 'COM1:', OPEN_FAILED, OPEN_FAILED),
    ('COM10000:', 'COM10000:', OPEN_FAILED, OPEN_FAILED),
]


def main():
    with Session('port_names', {'com2': [], 'com3': []}) as session:
        stderr_path = session.artifact('port_names.stderr')
        with open(stderr_path, 'w', encoding='utf-8') as stderr:
            session.launch(env=dict(os.environ, TARROWIN_DEVICE_DIR=session.simulators.folder),
                           stderr=stderr)
            for typed, shown, first, second in CASES:
                session.type_into(session.port_field(), typed)
                session.run_test('RS232', first)
                check_equal(session.port_text(), shown, f'port field after typing {typed!r}')
                session.run_test('RS232', second)
                check_equal(session.port_text(), shown, 'port field after the next click')
        with open(stderr_path, encoding='utf-8') as stderr:
            said = [line for line in stderr.read().splitlines()
                    if line.startswith('tarrowin-test: ')]
        missing = 'tarrowin-test: cannot open %s: No such file or directory' % os.path.join(
            session.simulators.folder, 'com1')
        too_long = 'tarrowin-test: the port name is longer than 7 characters'
        check_equal(said, ["tarrowin-test: 'com3' names no port (COM<n>: wanted)",
                           "tarrowin-test: 'COM' names no port (COM<n>: wanted)",
                           missing, missing, too_long, too_long],
                    'the reasons on standard error')


if __name__ == '__main__':
    main()
