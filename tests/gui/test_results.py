#!/usr/bin/python3
"""Both buttons end to end: the exact texts the dialog ends with, against real simulators."""

from gui_session import Session, check_equal, link_pattern

STATUS_REPLY = '3000 0 5 6 7 -0001 1 8 9 10 123\r\n'
STATUS_REPORT = ('Signal strength = 1095\r\nError number = 0 (no error)\r\nRange = 12.300000 m\r\n'
                 'Comm failure reported! (-0001)\r\nModem baud: 300 bps\r\nSensor output:\r\n'
                 + STATUS_REPLY)

LINKS = {
    'com2': ['--status', STATUS_REPLY.replace('\r', '\\r').replace('\n', '\\n')],
    'com3': ['--silent'],
    'com4': ['--crlf', '--status', '1 2 3'],
}

# (port, button, final text); one dialog runs them all, one after the other.
CASES = [
    ('COM2:', 'RS232', 'Communication confirmed!'),
    ('COM2:', 'SYNH', STATUS_REPORT),
    ('COM4:', 'RS232', 'Communication error! Sensor output:\r\n' + link_pattern('\r\n')),
    ('COM4:', 'SYNH', 'Failed parsing all fields. Sensor output:\r\n1 2 3'),
    ('COM3:', 'RS232', 'Communication error! No data received from sensor!'),
]


def main():
    with Session('results', LINKS) as session:
        session.launch()
        for port, button, expected in CASES:
            if session.port_text() != port:
                session.type_into(session.port_field(), port)
            session.run_test(button, expected)
            check_equal(session.port_text(), port, f'port field after {button} on {port}')


if __name__ == '__main__':
    main()
