#!/usr/bin/python3
"""The dialog on a COM name that the prefix's ports file gives a network port: both buttons
through a real ser2net's rfc2217 accepter in front of the simulator, as on a local port."""

import getpass
import os
import sys

from test_dialog import CONFIRMED, PORT, RESULT, RS232, STATUS_REPLY, STATUS_REPORT, SYNH
from wine_session import LINUX_BUILD, SIMULATOR, Session, check_equal
from modem_sim import ModemSim
from network_servers import Ser2net


def main():
    if not LINUX_BUILD:
        sys.exit('TARROWIN_LINUX_BUILD names no Linux build')
    with Session('network_port') as session, \
            ModemSim(SIMULATOR, os.path.join(session.folder, 'modem'),
                     ['--status', STATUS_REPLY]) as modem, \
            Ser2net(session.folder, modem.device) as server:
        app_data = os.path.join(session.env['WINEPREFIX'], 'drive_c', 'users', getpass.getuser(),
                                'AppData', 'Roaming', 'tarrowin')
        os.makedirs(app_data)
        with open(os.path.join(app_data, 'ports.conf'), 'w', encoding='utf-8') as ports:
            ports.write('COM7: rfc2217://127.0.0.1:%d\n' % server.rfc2217_port)
        session.launch()
        driver = session.driver
        driver('settext', PORT, 'COM7:')
        driver('click', RS232)
        check_equal(driver('text', RESULT), CONFIRMED, 'result of RS232 on the network port')
        driver('click', SYNH)
        check_equal(driver('text', RESULT), STATUS_REPORT, 'result of SYNH on the network port')


if __name__ == '__main__':
    main()
