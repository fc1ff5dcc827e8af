#!/usr/bin/python3
"""What tarrowin-test.exe carries besides its code, read back from the built file with the
toolchain's resource compiler: the icon group from res/app.ico (nine images), the version
resource, and the manifest asking for common controls 6, per-monitor DPI awareness and no
elevation. Its --version names the same version, on standard output, with no display."""

import os
import re
import shutil
import struct
import subprocess
import tempfile

from wine_session import PROGRAM, SessionError, check_equal

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IDI_APP_ICON = 128
RES_DIR = os.environ['TARROWIN_RES_DIR']


def read_id(data, at):
    """A resource type or name: an ordinal, or a zero-ended UTF-16 string."""
    if struct.unpack_from('<H', data, at)[0] == 0xFFFF:
        return struct.unpack_from('<H', data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from('<H', data, end)[0] != 0:
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


def resources(path):
    """{(type, name): data} of a program, through a .res file."""
    windres = shutil.which('x86_64-w64-mingw32-windres')
    with tempfile.TemporaryDirectory() as folder:
        res = os.path.join(folder, 'program.res')
        subprocess.run([windres, '-J', 'coff', '-i', path, '-O', 'res', '-o', res], check=True)
        with open(res, 'rb') as f:
            data = f.read()
    found, at = {}, 0
    while at < len(data):
        size, header = struct.unpack_from('<II', data, at)
        kind, after = read_id(data, at + 8)
        name, _ = read_id(data, after)
        body = at + header
        if size:
            found[(kind, name)] = data[body:body + size]
        at = (body + size + 3) & ~3
    return found


def main():
    found = resources(PROGRAM)

    group = found.get((RT_GROUP_ICON, IDI_APP_ICON))
    if group is None:
        raise SessionError(f'no icon group {IDI_APP_ICON}')
    with open(os.path.join(RES_DIR, 'app.ico'), 'rb') as f:
        icon_file = f.read()
    count = struct.unpack_from('<H', group, 4)[0]
    check_equal(count, struct.unpack_from('<H', icon_file, 4)[0], 'images in the icon group')
    for i in range(count):
        width, height, _, _, _, bits, size, image_id = struct.unpack_from('<BBBBHHIH', group,
                                                                        6 + 14 * i)
        offset = struct.unpack_from('<I', icon_file, 6 + 16 * i + 12)[0]
        check_equal(found.get((RT_ICON, image_id)), icon_file[offset:offset + size],
                    f'icon image {width}x{height} at {bits} bits')

    version = found.get((RT_VERSION, 1))
    if version is None:
        raise SessionError('no version resource')
    strings = version.decode('utf-16-le', errors='replace')
    for key, value in (('ProductName', 'Tarrowin Test'),
                       ('OriginalFilename', 'tarrowin-test.exe')):
        if not re.search(key + r'\x00+' + re.escape(value), strings):
            raise SessionError(f'version resource: no {key} {value!r}')

    file_version = re.search(r'FileVersion\x00+([0-9.]+)', strings)
    if file_version is None:
        raise SessionError('version resource: no FileVersion')
    env = {key: value for key, value in os.environ.items()
           if key not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    answered = subprocess.run(['wine', PROGRAM, '--version'], env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
    check_equal((answered.returncode, answered.stdout),
                (0, f'tarrowin-test {file_version.group(1)}\r\n'.encode()), '--version')

    manifest = found.get((RT_MANIFEST, 1), b'').decode('utf-8')
    for wanted in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                   '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">'
                   'PerMonitorV2',
                   'level="asInvoker"'):
        if wanted not in ' '.join(manifest.split()):
            raise SessionError(f'manifest: no {wanted}')


if __name__ == '__main__':
    main()
