#!/usr/bin/python3
"""The dialog on a network port: a ports-file line rfc2217:// leading through a real ser2net
to the simulator runs the link check as a local line does, and a server that is gone is the
usual open failure."""

import os
import shutil
import tempfile

from gui_session import Session

from network_servers import Ser2net  # noqa: E402

CONFIRMED = 'Communication confirmed!'
OPEN_FAILED = 'Failed opening port. Be sure the Morvane has the port closed!'


def main():
    with Session('network_port', {'bench-modem': []}) as session:
        config = tempfile.mkdtemp(prefix='tarrowin-gui-config-')
        modem = os.path.join(session.simulators.folder, 'bench-modem')
        server = Ser2net(config, modem)
        try:
            os.makedirs(os.path.join(config, 'tarrowin'))
            with open(os.path.join(config, 'tarrowin', 'ports.conf'), 'w',
                      encoding='utf-8') as ports:
                ports.write('COM7: rfc2217://127.0.0.1:%d\n' % server.rfc2217_port)
            env = {k: v for k, v in os.environ.items() if k != 'TARROWIN_DEVICE_DIR'}
            env['XDG_CONFIG_HOME'] = config
            session.launch(env=env)
            session.type_into(session.port_field(), 'COM7:')
            session.run_test('RS232', CONFIRMED)
            server.stop()
            session.run_test('RS232', OPEN_FAILED)
        finally:
            server.stop()
            shutil.rmtree(config, ignore_errors=True)


if __name__ == '__main__':
    main()
