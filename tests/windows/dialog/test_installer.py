#!/usr/bin/python3
"""The installer, silent (/S) both ways: it puts both programs, the licence, the readme and
uninstall.exe into %ProgramFiles%\\Tarrowin Test, a shortcut into the Start menu and the
uninstaller into Add/Remove Programs; the installed dialog starts and the installed headless
runner works; the silent uninstall has taken it all away again when it returns, so that a
script can go on at once. The .zip holds the same programs and texts. The readme is the
Windows one, with Windows line ends."""

import os
import subprocess
import zipfile

from wine_session import Session, SessionError, check_equal

INSTALLER = os.environ['TARROWIN_INSTALLER']
ZIP = os.environ['TARROWIN_ZIP']
FOLDER = r'C:\Program Files\Tarrowin Test'
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarrowinTest'
TEXTS = ['LICENSE.txt', 'README.txt']
PROGRAMS = ['tarrowin-check.exe', 'tarrowin-test.exe']
WINDOWS_README = os.path.join(os.environ['TARROWIN_WINDOWS_SOURCE'], 'README.txt')


def windows_readme():
    with open(WINDOWS_README, 'rb') as source:
        return source.read().replace(b'\n', b'\r\n')


def registry_value(session, name):
    found = subprocess.run(['wine', 'reg', 'query', UNINSTALL_KEY, '/v', name], env=session.env,
                           capture_output=True, text=True)
    for line in found.stdout.splitlines():
        if line.strip().startswith(name):
            return line.split(None, 2)[2]
    return None


def unix_path(session, windows_path):
    drive_c = os.path.join(session.env['WINEPREFIX'], 'drive_c')
    return os.path.join(drive_c, *windows_path[3:].split('\\'))


def main():
    if not os.path.exists(INSTALLER):
        raise SessionError(f'{INSTALLER} is missing: make windows-installer')
    with Session('installer') as session:
        session.simulator(2)
        check_equal(subprocess.run(['wine', INSTALLER, '/S'], env=session.env,
                                   timeout=120).returncode, 0, 'installer exit status')
        folder = unix_path(session, FOLDER)
        shortcut = unix_path(session, r'C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
                                      r'\Tarrowin Test.lnk')
        check_equal(sorted(os.listdir(folder)), sorted(TEXTS + PROGRAMS + ['uninstall.exe']),
                    'installed files')
        with open(os.path.join(folder, 'LICENSE.txt'), 'rb') as licence:
            if not licence.read().startswith(b'MIT License\r\n'):
                raise SessionError('LICENSE.txt is not the licence with Windows line ends')
        with open(os.path.join(folder, 'README.txt'), 'rb') as readme:
            if readme.read() != windows_readme():
                raise SessionError('README.txt is not the Windows readme with Windows line ends')
        if not os.path.isfile(shortcut):
            raise SessionError('no Start-menu shortcut')
        check_equal(registry_value(session, 'UninstallString'), f'"{FOLDER}\\uninstall.exe"',
                    'uninstaller in Add/Remove Programs')

        dialog = session.launch(FOLDER + r'\tarrowin-test.exe')
        session.driver('click', 1001)
        check_equal(session.driver('text', 1000), 'Communication confirmed!', 'installed dialog')
        session.driver('close')
        check_equal(session.wait_exit(dialog), 0, 'installed dialog exit status')
        check = subprocess.run(['wine', FOLDER + r'\tarrowin-check.exe', '--port', 'COM2:',
                                'link'], env=session.env, capture_output=True, timeout=60)
        check_equal(check.returncode, 0, 'installed tarrowin-check exit status')

        # Everything must be gone when it returns: no waiting here.
        check_equal(subprocess.run(['wine', FOLDER + r'\uninstall.exe', '/S'], env=session.env,
                                   timeout=120).returncode, 0, 'uninstaller exit status')
        # Windows lets a running program's file be renamed, and uninstall.exe moves itself out
        # so; Wine refuses that rename, and uninstall.exe stays until the next start, for which
        # it is registered. A restart of the prefix stands for that start.
        if os.path.exists(folder):
            check_equal(os.listdir(folder), ['uninstall.exe'], 'files left behind')
            subprocess.run(['wineboot', '-r'], env=session.env, check=True, timeout=120)
            if os.path.exists(folder):
                raise SessionError('the folder is still there after a restart')
        if os.path.exists(shortcut):
            raise SessionError('the Start-menu shortcut is still there')
        check_equal(registry_value(session, 'UninstallString'), None, 'Add/Remove Programs entry')

    with zipfile.ZipFile(ZIP) as archive:
        check_equal(sorted(archive.namelist()), sorted(PROGRAMS + TEXTS), 'files in the .zip')
        if archive.read('README.txt') != windows_readme():
            raise SessionError("the .zip's README.txt is not the Windows readme")


if __name__ == '__main__':
    main()
