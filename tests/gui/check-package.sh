#!/usr/bin/env bash
# Checks what `make install` and `make package` give a user: the files in their places, a
# package whose dependencies cover every library the program links, that Debian's lintian
# passes without an error or a warning, whose desktop entry, AppStream data and systemd
# units their validators pass, and an installed program that starts and shows its dialog
# on a fresh X server.
# Usage: check-package.sh BUILD_DIR
#
# A throw-away root from debootstrap would need a named mirror; instead the package is
# unpacked into a fresh folder, apt resolves its dependencies against the archive's lists
# (simulated, nothing is installed) and the unpacked program runs on this machine's libraries.
set -euo pipefail

build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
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
    for file in bin/tarrowin-test bin/tarrowin-modem-sim \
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

# Every library the program links must come from a package that the .deb depends on.
check_dependencies() {
    local deb=$1 program=$2 depends library path package
    depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g')
    for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && !found {print $NF; found = 1}')
        [ -n "$path" ] || fail "$library is not on this machine"
        package=$(owner_of "$path" | sed -n 1p | cut -d: -f1)
        grep -qx "$package" <<<"$depends" ||
            fail "$library comes from $package, which the package does not depend on"
    done
    if [ "$(id -u)" -eq 0 ]; then
        apt-get install --simulate --no-install-recommends "$deb" >/dev/null ||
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

check_lintian() {
    local deb=$1 findings
    # Root is warned against only on the terminal; the package's own tags are what counts.
    findings=$(lintian --fail-on none "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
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

# systemd-analyze reads an instance from a file named after it; ':' would split its
# argument, so the port COM2: is given escaped. Both pairs: local ports and network ports.
check_units() {
    local root=$1 units=$work/units unit pair service
    mkdir "$units"
    for pair in tarrowin-check tarrowin-check-net; do
        for unit in service timer; do
            cp "$root/usr/lib/systemd/system/$pair@.$unit" "$units/$pair@COM2\x3a.$unit"
        done
        service="$units/$pair@COM2\x3a.service"
        grep -qx 'ExecStart=/usr/bin/tarrowin-check --port %I --textfile-dir /var/lib/prometheus/node-exporter link' \
            "$service" || fail "$pair: the service runs no installed program"
        validate_quietly "systemd-analyze verify" systemd-analyze verify --man=no \
            "$service" "$units/$pair@COM2\x3a.timer"
        # Exposure 2.0 at most, of systemd's scale to 10: the hardening is all still there.
        systemd-analyze security --offline=yes --threshold=20 "$service" >/dev/null ||
            fail "$pair lost its hardening: $(systemd-analyze security --offline=yes \
                "$service" | tail -1)"
    done
    grep -qx 'PrivateNetwork=yes' "$units/tarrowin-check@COM2\x3a.service" ||
        fail "the local checks' service reaches the network"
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

check_package() {
    local deb root=$work/root
    rm -f "$build"/tarrowin-test_*.deb
    (cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
    deb=$(ls "$build"/tarrowin-test_*.deb)
    mkdir "$root"
    dpkg-deb -x "$deb" "$root"
    for file in usr/bin/tarrowin-test usr/share/applications/tarrowin-test.desktop \
        usr/share/icons/hicolor/48x48/apps/tarrowin-test.png \
        usr/share/doc/tarrowin-test/copyright usr/share/doc/tarrowin-test/changelog.gz \
        usr/lib/systemd/system/tarrowin-check@.service usr/lib/systemd/system/tarrowin-check@.timer \
        usr/lib/systemd/system/tarrowin-check-net@.service \
        usr/lib/systemd/system/tarrowin-check-net@.timer; do
        [ -e "$root/$file" ] || fail "the package leaves out /$file"
    done
    check_dependencies "$deb" "$root/usr/bin/tarrowin-test"
    check_lock_folder "$deb" "$root"
    check_lintian "$deb"
    check_desktop_integration "$root"
    check_man_pages "$root"
    check_units "$root"
    run_until_mapped "$root/usr/bin/tarrowin-test"
    echo "check-package: $(basename "$deb") depends on: $(dpkg-deb -f "$deb" Depends)"
}

start_xvfb
check_install
check_package
