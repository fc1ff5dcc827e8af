#!/usr/bin/python3
"""The native dialog under Wine, driven from another process through window messages:
caption, layout, tab order, port list and icons right after start, then both buttons end
to end against the Linux simulator, and the port field's prefix selection."""

import os
import struct
import subprocess
import zlib

from wine_session import CAPTION, Session, SessionError, check_equal, wait_until

RESULT, RS232, SYNH, PORT = 1000, 1001, 1002, 1004
PORTS = ['COM2:', 'COM3:', 'COM4:', 'COM6:', 'COM7:', 'COM8:', 'COM9:']
RES_DIR = os.environ['TARROWIN_RES_DIR']

# The template in dialog units: (control, x, y, width, height); the combo box's height is
# the field's own, its template height includes the dropped list. 0xFFFF: the label.
DIALOG_UNITS = (179, 105)
LAYOUT = [(0xFFFF, 9, 6, 24, 8), (RESULT, 6, 17, 166, 66), (RS232, 96, 87, 36, 12),
          (SYNH, 135, 87, 36, 12), (PORT, 7, 87, 48, None)]

OPEN_FAILED = 'Failed opening port. Be sure the Morvane has the port closed!'
CONFIRMED = 'Communication confirmed!'
STATUS_REPLY = '3000 0 5 6 7 -0001 1 8 9 10 123\r\n'
STATUS_REPORT = ('Signal strength = 1095\r\nError number = 0 (no error)\r\nRange = 12.300000 m\r\n'
                 'Comm failure reported! (-0001)\r\nModem baud: 300 bps\r\nSensor output:\r\n'
                 + STATUS_REPLY)
PATTERN_CRLF = ''.join(f'{k:016b}x\r\n' for k in range(20))

# (port typed, button, final text, port field after the test)
RESULTS = [
    ('COM2:', RS232, CONFIRMED, 'COM2:'),
    ('COM2:', SYNH, STATUS_REPORT, 'COM2:'),
    ('COM4:', RS232, 'Communication error! Sensor output:\r\n' + PATTERN_CRLF, 'COM4:'),
    ('COM4:', SYNH, 'Failed parsing all fields. Sensor output:\r\n1 2 3', 'COM4:'),
    ('COM3:', RS232, 'Communication error! No data received from sensor!', 'COM3:'),
    ('COM6:', RS232, OPEN_FAILED, 'COM6:'),
    # A prefix of an entry, in any case: the test uses the name as typed (no such device),
    # and from its first message on the field shows the entry.
    ('com3', RS232, OPEN_FAILED, 'COM3:'),
    ('COM', RS232, OPEN_FAILED, 'COM2:'),
    ('COM1:', RS232, OPEN_FAILED, 'COM1:'),
]


def check_layout(driver):
    client = [int(v) for v in driver('rect', 0).split()]
    unit_x, unit_y = client[2] / DIALOG_UNITS[0], client[3] / DIALOG_UNITS[1]
    for control, x, y, width, height in LAYOUT:
        actual = [int(v) for v in driver('rect', control).split()]
        expected = [x * unit_x, y * unit_y, width * unit_x, (height or 0) * unit_y]
        if height is None:
            actual[3] = 0
        if any(abs(a - e) > 2 for a, e in zip(actual, expected)):
            raise SessionError(f'control {control} at {actual}, expected about {expected}')


def check_tab_order(driver):
    """Focus starts in the result box; Tab visits the controls in template order."""
    check_equal(driver('focused'), str(RESULT), 'focus at start')
    for expected in (RS232, SYNH, PORT, RESULT):
        driver('key', 0x09)
        wait_until(f'the focus on {expected} after Tab',
                   lambda: driver('focused') == str(expected), timeout=5)
    check_equal(driver('text', RESULT), '', 'result box after Tab (no tab character)')


def png_pixels(path):
    """RGBA rows of res/icon-<n>.png, which make-icon.py writes unfiltered."""
    with open(path, 'rb') as f:
        data = f.read()
    width, height = struct.unpack('>II', data[16:24])
    chunks, at = b'', 8
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        if kind == b'IDAT':
            chunks += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(chunks)
    stride = 1 + 4 * width
    return [[tuple(raw[r * stride + 1 + 4 * c:r * stride + 5 + 4 * c]) for c in range(width)]
            for r in range(height)]


def x_icons(session):
    """The window's icons as Wine hands them to X: {size: ARGB rows}."""
    values = subprocess.run(['xprop', '-notype', '-id', session.x_window(), '32c',
                             '_NET_WM_ICON'], env=session.env, capture_output=True,
                            text=True).stdout.split('=', 1)[1].replace(',', ' ').split()
    numbers, icons = [int(v) for v in values], {}
    while numbers:
        width, height = numbers[0], numbers[1]
        pixels = numbers[2:2 + width * height]
        icons[width] = [pixels[r * width:(r + 1) * width] for r in range(height)]
        numbers = numbers[2 + width * height:]
    return icons


def check_icons(session, driver):
    # WM_GETICON gives the icon handles across processes on Windows; Wine 8 cannot pass the
    # message between processes ("not supported yet") and answers none, so the images are
    # read where Wine puts the window's big and small icon: the X window's _NET_WM_ICON.
    sizes = driver('icons').split()
    if sizes != ['none', 'none']:
        check_equal(sizes, ['32x32', '16x16'], 'WM_GETICON big and small')
    icons = x_icons(session)
    check_equal(sorted(icons), [16, 32], 'icon sizes on the window')
    for size, rows in icons.items():
        expected = png_pixels(os.path.join(RES_DIR, f'icon-{size}.png'))
        for y, (row, want_row) in enumerate(zip(rows, expected)):
            for x, (argb, (r, g, b, a)) in enumerate(zip(row, want_row)):
                want = (0xFF000000 | r << 16 | g << 8 | b) if a >= 128 else 0
                if (argb if argb >> 24 else 0) != want:
                    raise SessionError(f'{size} px icon at {x},{y}: {argb:08x}, not {want:08x}')


def main():
    with Session('dialog') as session:
        session.simulator(2, '--status', STATUS_REPLY.replace('\r', '\\r').replace('\n', '\\n'))
        session.simulator(3, '--silent')
        session.simulator(4, '--crlf', '--status', '1 2 3')
        program = session.launch()
        driver = session.driver
        check_equal(driver('text', 0), CAPTION, 'caption')
        check_equal(driver.list('items', PORT), PORTS, 'port list')
        check_equal(driver('selection', PORT), '0', 'selected entry')
        check_equal(driver('text', PORT), 'COM2:', 'port field')
        check_equal(driver('text', RESULT), '', 'result box')
        check_layout(driver)
        check_tab_order(driver)
        check_icons(session, driver)
        for typed, button, expected, shown in RESULTS:
            driver('settext', PORT, typed)
            driver('settext', RESULT, '(before the click)')
            driver('click', button)
            check_equal(driver('text', RESULT), expected, f'result of {button} on {typed!r}')
            check_equal(driver('text', PORT), shown, f'port field after {typed!r}')
        if program.poll() is not None:
            raise SessionError('the dialog ended during the tests')


if __name__ == '__main__':
    main()
