#!/usr/bin/python3
"""The Windows dialog's --trace: the exchange of each test, named, in a file written when the
program ends; one that cannot be written makes the exit status 5. On Windows a port's driver
gathers a read, so each read shows as one piece."""

import os
import subprocess

from wine_session import Session, check_equal

RESULT, RS232, PORT = 1000, 1001, 1004
VK_ESCAPE = 0x1B
CONFIRMED = 'Communication confirmed!'
PATTERN = ''.join(f'{k:016b}x\n' for k in range(20)).encode()


def windows_path(path):
    """A Linux path as Wine's Z: drive shows it."""
    return 'Z:' + path.replace('/', '\\')


def trace_parts(path):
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


def link_check(session, args, stderr=None):
    program = session.launch(args=args, stderr=stderr)
    session.driver('settext', PORT, 'COM2:')
    session.driver('click', RS232)
    check_equal(session.driver('text', RESULT), CONFIRMED, 'result of the link check')
    session.driver('key', VK_ESCAPE)
    return program, session.wait_exit(program)


def main():
    with Session('trace') as session:
        session.simulator(2, '--paced')
        path = os.path.join(session.folder, 'trace.txt')
        _, status = link_check(session, ['--trace', windows_path(path)])
        check_equal(status, 0, 'exit status')
        parts = trace_parts(path)
        check_equal(len(parts), 1, 'parts of the trace')
        check_equal((parts[0]['heading']['port'], parts[0]['heading']['device'],
                     parts[0]['heading']['test']), ('COM2:', '\\\\.\\COM2', 'link'), 'heading')
        chunks = [fields for name, fields in parts[0]['events'] if name == 'chunk']
        check_equal(b''.join(bytes.fromhex(chunk['hex']) for chunk in chunks), PATTERN,
                    'reply in the trace')
        check_equal([fields['rule'] for name, fields in parts[0]['events'] if name == 'end'],
                    ['interval'], 'what ended the read')

        missing = windows_path(os.path.join(session.folder, 'missing', 'trace.txt'))
        program, status = link_check(session, ['--trace', missing], stderr=subprocess.PIPE)
        check_equal(status, 5, 'exit status with a trace that cannot be written')
        check_equal(b'cannot write the trace' in program.stderr.read(), True,
                    'the reason on standard error')


if __name__ == '__main__':
    main()
