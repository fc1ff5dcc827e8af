#!/usr/bin/python3
"""The dialog's --trace: the exchange of each test it runs, with the test's name, in a file
written when the program ends; one that cannot be written makes the exit status 5."""

import os
import subprocess
import tempfile

from gui_session import Session, check_equal, link_pattern

LINKS = {'com2': ['--paced']}
CONFIRMED = 'Communication confirmed!'


def trace_parts(path):
    """Each open's heading and its events (name, fields)."""
    parts = []
    with open(path, encoding='ascii') as trace:
        for line in trace.read().split('\n')[:-1]:
            columns = line.split('\t')
            if line.startswith('# trace'):
                parts.append({'heading': {}, 'events': []})
            if line.startswith('# '):
                parts[-1]['heading'][columns[0][2:]] = columns[1]
            else:
                parts[-1]['events'].append(
                    (columns[1], dict(column.split('=', 1) for column in columns[2:])))
    return parts


def received(part):
    return b''.join(bytes.fromhex(fields['hex']) for name, fields in part['events']
                    if name == 'chunk')


def run_link_checks(session, args, runs):
    session.launch(args=args)
    session.type_into(session.port_field(), 'COM2:')
    for _ in range(runs):
        session.run_test('RS232', CONFIRMED)
    session.key('Escape')
    return session.wait_exit()


def main():
    with tempfile.TemporaryDirectory(prefix='tarrowin-trace-') as folder:
        with Session('trace', LINKS) as session:
            path = os.path.join(folder, 'trace.txt')
            check_equal(run_link_checks(session, ['--trace', path], 2), 0, 'exit status')
            parts = trace_parts(path)
            check_equal(len(parts), 2, 'one part for each test run')
            for part in parts:
                check_equal((part['heading']['port'], part['heading']['test']),
                            ('COM2:', 'link'), 'heading')
                check_equal(received(part), link_pattern('\n').encode(), 'reply in the trace')
                check_equal([fields['rule'] for name, fields in part['events'] if name == 'end'],
                            ['interval'], 'what ended the read')

            session.process = None
            session.launch(args=['--trace', os.path.join(folder, 'missing', 'trace.txt')],
                           stderr=subprocess.PIPE)
            session.type_into(session.port_field(), 'COM2:')
            session.run_test('RS232', CONFIRMED)
            session.key('Escape')
            check_equal(session.wait_exit(), 5, 'exit status with a trace that cannot be written')
            stderr = session.process.stderr.read()
            check_equal(b'cannot write the trace' in stderr, True, 'the reason on standard error')


if __name__ == '__main__':
    main()
