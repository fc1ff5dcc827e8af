#!/usr/bin/python3
"""Enter (OK), Escape and the close button (Cancel) each end the program with status 0."""

from gui_session import Session, check_equal


def enter_in_result_box(session):
    session.type_into(session.result_box(), 'no line break here')
    session.key('Return')


def enter_in_port_field(session):
    session.type_into(session.port_field(), 'COM7:')
    session.key('KP_Enter')


def escape(session):
    session.key('Escape')


def close_button(session):
    session.close_button()


def main():
    with Session('closing') as session:
        for action in (enter_in_result_box, enter_in_port_field, escape, close_button):
            session.launch()
            action(session)
            check_equal(session.wait_exit(), 0, f'exit status after {action.__name__}')


if __name__ == '__main__':
    main()
