# The single package of 1.0.0 with its timers enabled, upgraded to this build's packages.
apt_install old-install /payload/debs/old/*.deb
setup_ports
step old-enable systemctl enable --now tarrowin-check@COM2:.timer tarrowin-check-net@COM4:.timer
dialog_user_run user-net COM4:
unit_run old-net tarrowin-check-net@COM4:.service

step new-packages ls /payload/debs/new
apt_install upgrade /payload/debs/new/*.deb
step enabled systemctl is-enabled tarrowin-check@COM2:.timer tarrowin-check-net@COM4:.timer
step active systemctl is-active tarrowin-check@COM2:.timer tarrowin-check-net@COM4:.timer
units=/usr/lib/systemd/system
step owners dpkg -S /usr/bin/tarrowin-check /usr/bin/tarrowin-test \
    $units/tarrowin-check@.timer $units/tarrowin-check-net@.service \
    /usr/lib/tmpfiles.d/tarrowin-test.conf
step versions dpkg-query -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' 'tarrowin-*'
unit_run new-net tarrowin-check-net@COM4:.service
unit_run new-local tarrowin-check@COM2:.service
step lock-folder stat -c '%a %U %G' /run/lock/tarrowin
