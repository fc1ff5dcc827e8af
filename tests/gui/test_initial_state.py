#!/usr/bin/python3
"""Right after start: caption, port list, field, empty result box, focus, layout, icons."""

import subprocess

import pyatspi

from gui_session import CAPTION, SessionError, Session, check_equal

PORTS = ['COM2:', 'COM3:', 'COM4:', 'COM6:', 'COM7:', 'COM8:', 'COM9:']

# Template positions and sizes in dialog units: (role, name, x, y, width, height); a height
# of None is the toolkit's own (the combo box's field).
DIALOG_UNITS = (179, 105)
LAYOUT = [
    ('label', 'Result:', 9, 6, 24, 8),
    ('scroll pane', None, 6, 17, 166, 66),
    ('push button', 'RS232', 96, 87, 36, 12),
    ('push button', 'SYNH', 135, 87, 36, 12),
    ('combo box', None, 7, 87, 48, None),
]


def check_layout(session):
    frame = session.dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    unit_x, unit_y = frame.width / DIALOG_UNITS[0], frame.height / DIALOG_UNITS[1]
    for role, name, x, y, width, height in LAYOUT:
        box = session.find(role, name).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        expected = [x * unit_x, y * unit_y, width * unit_x, (height or 0) * unit_y]
        actual = [box.x - frame.x, box.y - frame.y, box.width, box.height if height else 0]
        if any(abs(a - e) > 2 for a, e in zip(actual, expected)):
            raise SessionError(f'{role} {name or ""} at {actual}, expected about {expected}')


def check_tab_order(session):
    """Focus starts in the result box; Tab then visits the controls in template order."""
    session.wait_for_focus(session.result_box(), 'focus at start')
    for expected in (session.find('push button', 'RS232'), session.find('push button', 'SYNH'),
                     session.port_field()):
        session.key('Tab')
        session.wait_for_focus(expected, f'focus on {expected.name or expected.getRoleName()}')
    check_equal(session.result_text(), '', 'result box after Tab (no tab character)')


def check_icons():
    window = Session.xdotool_search(CAPTION)
    icons = subprocess.run(['xprop', '-id', window, '_NET_WM_ICON'], capture_output=True,
                           text=True).stdout
    for size in (48, 32, 16):
        if f'Icon ({size} x {size})' not in icons:
            raise SessionError(f'no {size} px window icon')


def main():
    with Session('initial_state', {'com2': []}) as session:
        session.launch()
        check_equal(session.dialog.name, CAPTION, 'caption')
        check_equal(session.port_text(), 'COM2:', 'port field')
        check_equal(session.port_entries(), PORTS, 'port list')
        check_equal(session.result_text(), '', 'result box')
        check_layout(session)
        check_icons()
        check_tab_order(session)


if __name__ == '__main__':
    main()
