#!/usr/bin/env bash
# Checks what `make install` and `make package` give a user: tarrowin-check, headless, with the C
# and C++ runtime, libudev and libacl as its only dependencies, and (in a build with the dialog)
# tarrowin-test; each with its files in their places, dependencies that cover every library its
# programs link, no finding of Debian's lintian down to the hardening flags, systemd units and
# lock folder entry that systemd's tools take, an upgrade from the single package of 1.0.0; the
# dialog's desktop entry and AppStream data valid, and the installed dialog starting on a fresh X
# server. A cross build's programs run under TARROWIN_EMULATOR.
# Usage: check-package.sh BUILD_DIR
#
# A throw-away root from debootstrap would need a named mirror; instead the package is
# unpacked into a fresh folder, apt resolves its dependencies against the archive's lists
# (simulated, nothing is installed) and the unpacked program runs on this machine's libraries.
set -euo pipefail

build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
read -r -a emulator <<<"${TARROWIN_EMULATOR:-}"
# A cross build may go without the exporter (its libraries of the target are not there).
exporter_files="usr/bin/tarrowin-exporter usr/lib/systemd/system/tarrowin-exporter.service
    usr/share/doc/tarrowin-check/examples/exporter/prometheus-sharded.yml"
[ -z "${emulator[*]}" ] || [ -x "$build/programs/exporter/tarrowin-exporter" ] || exporter_files=
# The libraries a package may depend on without a desktop.
headless_depends="libc6 libgcc-s1 libstdc++6 libudev1 libacl1 libmicrohttpd12 libgnutls30 libyaml-cpp0.7 libcrypt1"
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}

start_xvfb() {
    exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
    read -r _ xvfb_pid <&3
    read -r display <&3 || fail "Xvfb did not start"
    export DISPLAY=":$display"
}

# Starts PROGRAM, waits until its dialog is on the screen, closes it with Escape and
# expects exit status 0.
run_until_mapped() {
    local program=$1 pid window=
    env -u TARROWIN_DEVICE_DIR "$program" &
    pid=$!
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --name '^Tarrowin Test$' 2>/dev/null | sed -n 1p) && [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "$program ended before showing its dialog"
        sleep 0.05
    done
    [ -n "$window" ] || fail "$program showed no dialog"
    xdotool windowfocus --sync "$window" key Escape
    wait "$pid" || fail "$program ended with status $? after Escape"
    echo "check-package: $program showed its dialog and ended cleanly"
}

check_install() {
    local prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    for file in bin/tarrowin-test bin/tarrowin-check bin/tarrowin-modem-sim \
        share/applications/tarrowin-test.desktop \
        share/icons/hicolor/{16x16,32x32,48x48}/apps/tarrowin-test.png \
        lib/tmpfiles.d/tarrowin-test.conf; do
        [ -e "$prefix/$file" ] || fail "make install left out $file"
    done
    run_until_mapped "$prefix/bin/tarrowin-test"
}

# The package that owns a shared library, whichever of its merged-/usr paths dpkg knows.
owner_of() {
    local path
    path=$(readlink -f "$1")
    dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null || dpkg -S "$1"
}

depends_of() {
    dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g'
}

# Where the package's architecture keeps LIBRARY on this machine (multiarch for a cross build).
library_path() {
    local library=$1 arch=$2 triplet dir
    triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH -a"$arch" 2>/dev/null)
    for dir in /lib/"$triplet" /usr/lib/"$triplet"; do
        [ -e "$dir/$library" ] && { echo "$dir/$library"; return; }
    done
}

# Every library a program links must come from a package that the .deb depends on.
check_dependencies() {
    local deb=$1 program=$2 depends library path package arch
    depends=$(depends_of "$deb")
    arch=$(dpkg-deb -f "$deb" Architecture)
    for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(library_path "$library" "$arch")
        [ -n "$path" ] || fail "$library ($arch) is not on this machine"
        package=$(owner_of "$path" | sed -n 1p | cut -d: -f1)
        grep -qx "$package" <<<"$depends" ||
            fail "$library comes from $package, which the package does not depend on"
    done
    if [ "$(id -u)" -eq 0 ] && [ "$arch" = "$(dpkg --print-architecture)" ]; then
        # tarrowin-test's own dependency comes beside it, from no archive.
        apt-get install --simulate --no-install-recommends $(printf '%s\n' "$check_deb" "$deb" | sort -u) >/dev/null ||
            fail "apt cannot resolve the dependencies of $deb"
    fi
}

# Every complaint of a validator fails the check, down to hints and warnings.
validate_quietly() {
    local what=$1 output
    shift
    output=$("$@" 2>&1) || fail "$what: $output"
    [ -z "$output" ] || fail "$what: $output"
}

# Errors and warnings, and the hardening flags' notes, which lintian gives as information.
check_lintian() {
    local deb=$1 findings
    # Root is warned against only on the terminal; the package's own tags are what counts.
    findings=$(lintian --info --fail-on none "$deb" 2>/dev/null |
        grep -E '^[EW]: |^I: [^ ]+ hardening-' || true)
    [ -z "$findings" ] || fail "lintian: $findings"
}

check_desktop_integration() {
    local root=$1 metainfo
    validate_quietly desktop-file-validate \
        desktop-file-validate "$root/usr/share/applications/tarrowin-test.desktop"
    metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
    grep -q '<image>' "$metainfo" || fail "the AppStream data has no screenshot"
    grep -q '<project_license>MIT</project_license>' "$metainfo" ||
        fail "the AppStream data names no licence"
    appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null ||
        fail "appstreamcli: $(appstreamcli validate --no-net --pedantic "$metainfo")"
}

check_man_pages() {
    local root=$1 program
    for program in "$root"/usr/bin/*; do
        [ -e "$root/usr/share/man/man1/$(basename "$program").1.gz" ] ||
            fail "no man page for $(basename "$program")"
    done
}

# Each package has its own copyright and changelog, in its own doc folder.
check_docs() {
    local deb=$1 root=$2 name
    name=$(dpkg-deb -f "$deb" Package)
    for file in copyright changelog.gz; do
        [ -e "$root/usr/share/doc/$name/$file" ] || fail "$name leaves out /usr/share/doc/$name/$file"
    done
    zcat "$root/usr/share/doc/$name/changelog.gz" | head -1 | grep -q "^$name ($(dpkg-deb -f "$deb" Version))" ||
        fail "the changelog of $name does not start with its version"
}

# systemd-analyze takes FILE:NAME for a unit file checked under another name: the instance
# COM2: is spelled as systemd-escape spells it, the colon in it no separator. Both pairs: local
# ports and network ports.
check_units() {
    local root=$1 pair dir service
    dir=$root/usr/lib/systemd/system
    for pair in tarrowin-check tarrowin-check-net; do
        service=$dir/$pair@.service
        grep -qx 'ExecStart=/usr/bin/tarrowin-check --port %I --textfile-dir /var/lib/prometheus/node-exporter link' \
            "$service" || fail "$pair: the service runs no installed program"
        validate_quietly "systemd-analyze verify" systemd-analyze verify --man=no \
            "$service:$pair@COM2:.service" "$dir/$pair@.timer:$pair@COM2:.timer"
        # Exposure 2.0 at most, of systemd's scale to 10: the hardening is all still there.
        systemd-analyze security --offline=yes --threshold=20 "$service:$pair@COM2:.service" >/dev/null ||
            fail "$pair lost its hardening: $(systemd-analyze security --offline=yes \
                "$service:$pair@COM2:.service" | tail -1)"
    done
    grep -qx 'PrivateNetwork=yes' "$dir/tarrowin-check@.service" ||
        fail "the local checks' service reaches the network"
    [ -n "$exporter_files" ] || return 0
    local units=$work/units
    mkdir -p "$units"
    service=$root/usr/lib/systemd/system/tarrowin-exporter.service
    grep -qx 'ExecStart=/usr/bin/tarrowin-exporter $ARGS' "$service" ||
        fail "the exporter's service runs no installed program"
    # The unit as it would run the extracted program: verify looks for the binary.
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$service" >"$units/tarrowin-exporter.service"
    validate_quietly "systemd-analyze verify" systemd-analyze verify --man=no \
        "$units/tarrowin-exporter.service"
    systemd-analyze security --offline=yes --threshold=20 "$service" >/dev/null ||
        fail "the exporter's service lost its hardening: $(systemd-analyze security \
            --offline=yes "$service" | tail -1)"
}

# The package's tmpfiles.d entry makes the lock folder the serial group's and takes lock files
# left open to everyone away from others; its postinst applies it at install.
check_lock_folder() {
    local deb=$1 root=$2 image=$work/tmpfiles-root conf=usr/lib/tmpfiles.d/tarrowin-test.conf
    [ -e "$root/$conf" ] || fail "the package leaves out /$conf"
    dpkg-deb -e "$deb" "$work/control"
    [ -x "$work/control/postinst" ] || fail "the package has no postinst to make the lock folder"
    if ! command -v systemd-tmpfiles >/dev/null || ! getent group dialout >/dev/null; then
        echo "check-package: no systemd-tmpfiles or no group dialout here; lock folder not tried"
        return
    fi
    mkdir -p "$image/etc" "$image/run/lock/tarrowin"
    cp /etc/passwd /etc/group "$image/etc/"
    chmod 1777 "$image/run/lock/tarrowin"
    install -m 0644 -o nobody /dev/null "$image/run/lock/tarrowin/mutex-0043"
    systemd-tmpfiles --create --root="$image" "$root/$conf" ||
        fail "systemd-tmpfiles refused /$conf"
    [ "$(stat -c '%a %U %G' "$image/run/lock/tarrowin")" = "2775 root dialout" ] ||
        fail "the lock folder is $(stat -c '%a %U %G' "$image/run/lock/tarrowin")"
    [ "$(stat -c '%a %U %G' "$image/run/lock/tarrowin/mutex-0043")" = "660 root dialout" ] ||
        fail "an old lock file stays $(stat -c '%a %U %G' "$image/run/lock/tarrowin/mutex-0043")"
    echo "check-package: the lock folder comes as root:dialout 2775, its files 0660"
}

make_packages() {
    rm -f "$build"/tarrowin-*.deb
    (cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
    check_deb=$(ls "$build"/tarrowin-check_*.deb)
    dialog_deb=$(ls "$build"/tarrowin-test_*.deb 2>/dev/null || true)
}

check_headless_package() {
    local root=$work/check-root name
    mkdir "$root"
    dpkg-deb -x "$check_deb" "$root"
    for file in usr/bin/tarrowin-check usr/bin/tarrowin-modem-sim \
        usr/lib/systemd/system/tarrowin-check@.service usr/lib/systemd/system/tarrowin-check@.timer \
        usr/lib/systemd/system/tarrowin-check-net@.service \
        usr/lib/systemd/system/tarrowin-check-net@.timer \
        usr/share/doc/tarrowin-check/examples/tarrowin-alerts.rules.yml \
        usr/share/doc/tarrowin-check/examples/ser2net.yaml \
        $exporter_files; do
        [ -e "$root/$file" ] || fail "tarrowin-check leaves out /$file"
    done
    for name in $(depends_of "$check_deb"); do
        grep -qw "$name" <<<"$headless_depends" || fail "tarrowin-check depends on $name"
    done
    check_dependencies "$check_deb" "$root/usr/bin/tarrowin-check"
    check_dependencies "$check_deb" "$root/usr/bin/tarrowin-modem-sim"
    [ -z "$exporter_files" ] || check_dependencies "$check_deb" "$root/usr/bin/tarrowin-exporter"
    check_lock_folder "$check_deb" "$root"
    check_lintian "$check_deb"
    check_docs "$check_deb" "$root"
    check_man_pages "$root"
    check_units "$root"
    "${emulator[@]}" "$root/usr/bin/tarrowin-check" --help >/dev/null ||
        fail "the packaged tarrowin-check does not run"
    echo "check-package: $(basename "$check_deb") ($(du -k "$check_deb" | cut -f1) KiB) depends on: $(dpkg-deb -f "$check_deb" Depends)"
}

check_dialog_package() {
    local root=$work/dialog-root
    mkdir "$root"
    dpkg-deb -x "$dialog_deb" "$root"
    for file in usr/bin/tarrowin-test usr/share/applications/tarrowin-test.desktop \
        usr/share/icons/hicolor/48x48/apps/tarrowin-test.png; do
        [ -e "$root/$file" ] || fail "tarrowin-test leaves out /$file"
    done
    depends_of "$dialog_deb" | grep -qx tarrowin-check || fail "tarrowin-test does not depend on tarrowin-check"
    check_dependencies "$dialog_deb" "$root/usr/bin/tarrowin-test"
    check_lintian "$dialog_deb"
    check_docs "$dialog_deb" "$root"
    check_desktop_integration "$root"
    check_man_pages "$root"
    run_until_mapped "$root/usr/bin/tarrowin-test"
    echo "check-package: $(basename "$dialog_deb") ($(du -k "$dialog_deb" | cut -f1) KiB) depends on: $(dpkg-deb -f "$dialog_deb" Depends)"
}

# The single package of version 1.0.0, rebuilt from today's files: every program, the units,
# the lock folder's entry, all under tarrowin-test.
make_old_package() {
    local tree=$work/old-tree deb
    mkdir -p "$tree/DEBIAN"
    for deb in "$check_deb" $dialog_deb; do
        dpkg-deb -x "$deb" "$tree"
    done
    mv "$tree/usr/share/doc/tarrowin-check/examples" "$tree/usr/share/doc/tarrowin-test/" 2>/dev/null ||
        mv "$tree/usr/share/doc/tarrowin-check" "$tree/usr/share/doc/tarrowin-test"
    rm -rf "$tree/usr/share/doc/tarrowin-check"
    printf '%s\n' "Package: tarrowin-test" "Version: 1.0.0" \
        "Architecture: $(dpkg-deb -f "$check_deb" Architecture)" \
        "Maintainer: $(dpkg-deb -f "$check_deb" Maintainer)" \
        "Description: field test tool for a Tarrowin modem on a serial port" >"$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$tree" "$work/old.deb" >/dev/null
}

# dpkg on a tree of its own, as apt runs it (--auto-deconfigure); the maintainer scripts run
# outside the tree, told of it by DPKG_ROOT.
dpkg_in() {
    local root=$1
    shift
    dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-architecture \
        --force-depends --no-triggers --auto-deconfigure "$@"
}

new_dpkg_root() {
    local root=$1
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc" "$root/run/lock"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    cp /etc/passwd /etc/group "$root/etc/"
}

owner_in() {
    dpkg-query --admindir="$1/var/lib/dpkg" -S "$2" 2>/dev/null | cut -d: -f1
}

# Upgrades from 1.0.0: to both packages, and on a headless host to tarrowin-check alone, the
# old package then removed. The files tarrowin-check took over stay, and are its own.
check_upgrades() {
    local root file output
    if [ "$(id -u)" -ne 0 ]; then
        echo "check-package: not root; the upgrades are not tried"
        return
    fi
    make_old_package
    root=$work/upgrade-headless
    new_dpkg_root "$root"
    dpkg_in "$root" -i "$work/old.deb" >/dev/null || fail "the old package does not install"
    # dpkg leaves the old package deconfigured, as it breaks; it fails for that one alone.
    output=$(dpkg_in "$root" -i "$check_deb" 2>&1) || true
    [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' tarrowin-check)" = \
        "install ok installed" ] || fail "tarrowin-check does not install over tarrowin-test 1.0.0: $output"
    dpkg_in "$root" -r tarrowin-test >/dev/null 2>&1 || fail "tarrowin-test 1.0.0 does not go"
    for file in /usr/bin/tarrowin-check /usr/lib/tmpfiles.d/tarrowin-test.conf \
        /usr/lib/systemd/system/tarrowin-check@.timer; do
        [ -e "$root$file" ] || fail "$file is gone with tarrowin-test 1.0.0"
        [ "$(owner_in "$root" "$file")" = tarrowin-check ] || fail "$file is not tarrowin-check's"
    done
    [ ! -e "$root/usr/bin/tarrowin-test" ] || fail "the old dialog stayed"
    if getent group dialout >/dev/null; then
        [ "$(stat -c '%a %U %G' "$root/run/lock/tarrowin")" = "2775 root dialout" ] ||
            fail "the installed package did not make its lock folder"
    fi
    [ -n "$dialog_deb" ] || { echo "check-package: 1.0.0 upgrades to tarrowin-check alone"; return; }

    root=$work/upgrade-both
    new_dpkg_root "$root"
    dpkg_in "$root" -i "$work/old.deb" >/dev/null || fail "the old package does not install"
    output=$(dpkg_in "$root" -i "$check_deb" "$dialog_deb" 2>&1) ||
        fail "the two packages do not install over tarrowin-test 1.0.0: $output"
    [ "$(owner_in "$root" /usr/bin/tarrowin-check)" = tarrowin-check ] ||
        fail "/usr/bin/tarrowin-check is not tarrowin-check's after the upgrade"
    [ "$(owner_in "$root" /usr/bin/tarrowin-test)" = tarrowin-test ] ||
        fail "/usr/bin/tarrowin-test is not tarrowin-test's after the upgrade"
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Version} ${Status}\n' |
        grep -vq " $(dpkg-deb -f "$check_deb" Version) install ok installed$" && fail "not every package is new and installed"
    echo "check-package: 1.0.0 upgrades to both packages and to tarrowin-check alone"
}

make_packages
check_headless_package
if [ -n "$dialog_deb" ]; then
    start_xvfb
    check_install
    check_dialog_package
fi
check_upgrades
