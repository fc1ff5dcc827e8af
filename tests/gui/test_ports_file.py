#!/usr/bin/python3
"""The dialog looks its port up in the ports file as tarrowin-check does, and names the
file's faulty line on standard error once, however often its buttons open the port."""

import os
import shutil
import tempfile

from gui_session import Session, check_equal

CONFIRMED = 'Communication confirmed!'


def main():
    with Session('ports_file', {'bench-modem': []}) as session:
        config = tempfile.mkdtemp(prefix='tarrowin-gui-config-')
        try:
            os.makedirs(os.path.join(config, 'tarrowin'))
            ports_file = os.path.join(config, 'tarrowin', 'ports.conf')
            modem = os.path.join(session.simulators.folder, 'bench-modem')
            with open(ports_file, 'w', encoding='utf-8') as ports:
                ports.write('COM2 %s\nCOM6:  %s\n' % (modem, modem))
            env = {k: v for k, v in os.environ.items() if k != 'TARROWIN_DEVICE_DIR'}
            env['XDG_CONFIG_HOME'] = config
            stderr_path = session.artifact('ports_file.stderr')
            with open(stderr_path, 'w', encoding='utf-8') as stderr:
                session.launch(env=env, stderr=stderr)
                session.type_into(session.port_field(), 'COM6:')
                for _ in range(2):
                    session.run_test('RS232', CONFIRMED)
            with open(stderr_path, encoding='utf-8') as stderr:
                said = [line for line in stderr.read().splitlines() if 'ports.conf' in line]
            check_equal(said, ['tarrowin-test: %s:1: does not start with a port name such as'
                               ' COM5:; line skipped' % ports_file], 'standard error')
        finally:
            shutil.rmtree(config, ignore_errors=True)


if __name__ == '__main__':
    main()
