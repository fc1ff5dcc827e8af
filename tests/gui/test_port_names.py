#!/usr/bin/python3
"""Typed port names: a prefix of a list entry, in any case, selects that entry from the
test's first message on, while the test itself uses the name as typed; other names stay."""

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
        session.launch()
        for typed, shown, first, second in CASES:
            session.type_into(session.port_field(), typed)
            session.run_test('RS232', first)
            check_equal(session.port_text(), shown, f'port field after typing {typed!r}')
            session.run_test('RS232', second)
            check_equal(session.port_text(), shown, 'port field after the next click')


if __name__ == '__main__':
    main()
