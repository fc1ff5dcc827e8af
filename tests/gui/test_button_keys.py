#!/usr/bin/python3
"""Enter on a focused button clicks it, as Space does: the test runs and the dialog stays.
Enter elsewhere still gives OK (test_closing)."""

from gui_session import Session, check_equal

STATUS_REPORT = ('Signal strength = 1095\r\nError number = 0 (no error)\r\nRange = 12.300000 m\r\n'
                 'Comm failure reported! (-0001)\r\nModem baud: 300 bps\r\nSensor output:\r\n'
                 '3000 0 5 6 7 -0001 1 8 9 10 123\r\n')

# (button, key, result); Tab from the result box reaches RS232 first, then SYNH.
CASES = [
    ('RS232', 'Return', 'Communication confirmed!'),
    ('SYNH', 'KP_Enter', STATUS_REPORT),
    ('RS232', 'space', 'Communication confirmed!'),
]


def main():
    with Session('button_keys', {'com2': []}) as session:
        session.launch()
        for button, key, expected in CASES:
            box = session.result_box()
            box.queryEditableText().setTextContents('(before the key)')
            session.click(box)
            session.wait_for_focus(box, 'the focus in the result box')
            for _ in range(1 if button == 'RS232' else 2):
                session.key('Tab')
            session.wait_for_focus(session.find('push button', button), f'the focus on {button}')
            session.key(key)
            session.wait_for_result(expected)
            check_equal(session.process.poll(), None, f'program after {key} on {button}')
        session.key('Escape')
        check_equal(session.wait_exit(), 0, 'exit status after Escape')


if __name__ == '__main__':
    main()
