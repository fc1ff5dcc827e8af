#!/usr/bin/python3
"""The installer, silent (/S) both ways: it puts both programs and uninstall.exe into
%ProgramFiles%\\Tarrowin Test, a shortcut into the Start menu and the uninstaller into Add/
Remove Programs; the installed dialog starts and the installed headless runner works; the
silent uninstall takes it all away again."""

import os
import subprocess
import time

from wine_session import Session, SessionError, check_equal, wait_until

INSTALLER = os.environ['TARROWIN_INSTALLER']
FOLDER = r'C:\Program Files\Tarrowin Test'
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarrowinTest'
PROGRAMS = ['tarrowin-check.exe', 'tarrowin-test.exe', 'uninstall.exe']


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
        check_equal(sorted(os.listdir(folder)), PROGRAMS, 'installed files')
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

        # The uninstaller runs on from a copy of itself, so that it can delete itself.
        check_equal(subprocess.run(['wine', FOLDER + r'\uninstall.exe', '/S'], env=session.env,
                                   timeout=120).returncode, 0, 'uninstaller exit status')
        wait_until('the uninstaller to finish', lambda: not os.path.exists(folder), timeout=30)
        if os.path.exists(shortcut):
            raise SessionError('the Start-menu shortcut is still there')
        time.sleep(0.2)
        check_equal(registry_value(session, 'UninstallString'), None, 'Add/Remove Programs entry')


if __name__ == '__main__':
    main()
