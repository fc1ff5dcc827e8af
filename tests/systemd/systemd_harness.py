#!/usr/bin/python3
"""Boots a Debian guest with a real systemd, this build's packages installed in it, its UARTs
wired to tarrowin-modem-sim, and runs a scenario group of the units there.

    systemd_harness.py prepare --image DIR --build BUILD
        makes this build's .deb files (cpack, as `make package` does, into DIR/debs), the
        single package of 1.0.0 that they upgrade, the kernel (as tests/uart takes it), an
        initramfs of busybox and the disk and ext4 modules, and the root file system: Debian
        from the archive that apt's own sources name, by mmdebstrap, with systemd, node
        exporter, ser2net and what the packages depend on, written to an ext4 image by
        `mkfs.ext4 -d`. That image is kept, named after its package list, and made again only
        when the list changes.
    systemd_harness.py boot --image DIR --sim PROGRAM --results DIR GROUP
        starts the simulators, boots the guest under QEMU's software emulation (the KVM of the
        machines this was made on cannot run guests), its root a snapshot of the kept image,
        and leaves what GROUP's steps saw in RESULTS/GROUP. The steps and the packages come in
        on a second disk, and their results go out on it.

The guest's ttyS0 is its console; ttyS1 is a healthy modem (COM2:), ttyS2 a silent one (COM3:),
ttyS3 a healthy one that ser2net in the guest serves (COM4: raw, COM5: RFC 2217).

Exit status 0 done, 1 failed, 77 skipped: QEMU, the kernel, busybox, mmdebstrap, e2fsprogs or
the package archive is missing, or this is not root (mmdebstrap's root mode, and the file
owners that mkfs.ext4 -d copies); the reason is printed and left in a file "skip" beside
the results, for the checks to show.
"""

import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
import uart_harness
from uart_harness import Console, Simulator, say, skipped_by_note, write_skip_note

import systemd_checks

SKIPPED = 77
QEMU = uart_harness.QEMU
# What the guest has beside the packages' own dependencies.
BASE_PACKAGES = ["systemd", "systemd-sysv", "udev", "prometheus-node-exporter", "ser2net"]
# Debian's kernel builds these as modules; the root disk needs them before systemd, and
# the resolver an interface with an address beside loopback (AI_ADDRCONFIG), which the
# dummy one gives without a network.
GUEST_MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic", "ext4", "dummy"]
ROOTFS_SIZE = "3G"
# Part of the kept image's name: a new one whenever make_rootfs changes what it makes.
ROOTFS_RECIPE = "mmdebstrap variant=apt, machine-id, hostname, ser2net off"
PAYLOAD_SIZE = "256M"
# A group boots in 40-90 s here; a guest not done by then hangs.
GUEST_BOUND_S = 420
# Words of apt and mmdebstrap when the archive cannot be reached at all.
UNREACHABLE = re.compile(r"Failed to fetch|Temporary failure resolving|Could not resolve|"
                         r"Could not connect|Unable to connect|Network is unreachable|"
                         r"Connection timed out|Connection refused")
# The network service of 1.0.0, before it joined the serial group.
OLD_NET_SERVICE_LINE = "SupplementaryGroups=dialout\n"


def missing_pieces():
    """What the guest needs and this machine lacks, as a sentence; None when nothing is."""
    missing = []
    if not shutil.which(QEMU):
        missing.append(QEMU + " (package qemu-system-x86)")
    kernel = uart_harness.newest_kernel()
    if not kernel or not os.access(kernel, os.R_OK):
        missing.append("a readable kernel image %s (package linux-image-amd64)"
                       % (kernel or "/boot/vmlinuz-*"))
    for program, package in (("mmdebstrap", "mmdebstrap"), ("mkfs.ext4", "e2fsprogs"),
                             ("debugfs", "e2fsprogs"), ("cpio", "cpio"), ("cpack", "cmake"),
                             ("dpkg-deb", "dpkg")):
        if not shutil.which(program):
            missing.append("%s (package %s)" % (program, package))
    if not uart_harness.busybox():
        missing.append("busybox (package busybox-static)")
    if missing:
        return "skipped, the guest cannot be made here: missing " + "; ".join(missing) + \
               " (make deps installs them)"
    _, modules_missing = uart_harness.module_order(GUEST_MODULES)
    if modules_missing:
        return "skipped, the guest's kernel lacks its modules: " + modules_missing
    if os.geteuid() != 0:
        return "skipped, making the guest's root file system needs root"
    return None


def run_logged(command, log_path, **kwargs):
    with open(log_path, "w", encoding="utf-8") as log:
        return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, text=True, **kwargs)


def tail(path, lines=15):
    with open(path, encoding="utf-8", errors="replace") as file:
        return "".join(file.readlines()[-lines:])


def make_debs(build, image_dir):
    """This build's .deb files, made by cpack into a folder of their own."""
    build, image_dir = os.path.abspath(build), os.path.abspath(image_dir)
    out = os.path.join(image_dir, "debs", "new")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    log = os.path.join(image_dir, "cpack.log")
    done = run_logged(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                       "-B", os.path.join(image_dir, "cpack")], log, cwd=build)
    if done.returncode != 0:
        raise RuntimeError("cpack failed:\n" + tail(log))
    for deb in glob.glob(os.path.join(image_dir, "cpack", "*.deb")):
        shutil.move(deb, out)
    debs = sorted(glob.glob(os.path.join(out, "*.deb")))
    if not debs:
        raise RuntimeError("cpack made no .deb file")
    return debs


def deb_field(deb, field):
    return subprocess.run(["dpkg-deb", "-f", deb, field], capture_output=True, text=True,
                          check=True).stdout.strip()


def depended_on(debs):
    """The names that the packages depend on, the first of each choice, without our own."""
    ours = {deb_field(deb, "Package") for deb in debs}
    names = set()
    for deb in debs:
        for relation in deb_field(deb, "Depends").split(","):
            name = relation.split("|")[0].split("(")[0].strip()
            if name and name not in ours:
                names.add(name)
    return names


def make_old_package(debs, image_dir):
    """The single package tarrowin-test of 1.0.0, rebuilt from this build's files: every
    program, the units (its network service still outside the serial group), the lock
    folder's entry and postinst."""
    out = os.path.join(image_dir, "debs", "old")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    tree = tempfile.mkdtemp(prefix="old-", dir=image_dir)
    try:
        os.chmod(tree, 0o755)  # the package's "./": the guest's root takes its mode
        control = os.path.join(tree, "DEBIAN")
        for deb in debs:
            subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
            if deb_field(deb, "Package") == "tarrowin-check":
                subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
        docs = os.path.join(tree, "usr", "share", "doc")
        for name in os.listdir(docs):
            if name != "tarrowin-test":
                shutil.rmtree(os.path.join(docs, name))
        net = os.path.join(tree, "usr", "lib", "systemd", "system", "tarrowin-check-net@.service")
        with open(net, encoding="utf-8") as unit:
            text = unit.read()
        with open(net, "w", encoding="utf-8") as unit:
            unit.write(text.replace(OLD_NET_SERVICE_LINE, ""))
        for name in os.listdir(control):
            if name != "postinst":
                os.remove(os.path.join(control, name))
        with open(os.path.join(control, "control"), "w", encoding="utf-8") as fields:
            fields.write("Package: tarrowin-test\nVersion: 1.0.0\nArchitecture: %s\n"
                         "Maintainer: %s\nDepends: %s\n"
                         "Description: field test tool for a Tarrowin modem on a serial port\n"
                         % (deb_field(debs[0], "Architecture"), deb_field(debs[0], "Maintainer"),
                            ", ".join(sorted(depended_on(debs)))))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree,
                        os.path.join(out, "tarrowin-test_1.0.0.deb")],
                       check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(tree)


def host_codename():
    with open("/etc/os-release", encoding="utf-8") as release:
        for line in release:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    return "stable"


def apt_sources():
    """The host's apt source files, which mmdebstrap copies into the guest as they are."""
    files = sorted(glob.glob("/etc/apt/sources.list.d/*.list") +
                   glob.glob("/etc/apt/sources.list.d/*.sources"))
    main = "/etc/apt/sources.list"
    if os.path.exists(main):
        with open(main, encoding="utf-8") as sources:
            if any(line.strip() and not line.lstrip().startswith("#") for line in sources):
                files.insert(0, main)
    return files


def rootfs_key(packages, suite):
    text = "\n".join([ROOTFS_RECIPE, suite, ROOTFS_SIZE] + packages)
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def make_rootfs(image_dir, packages, suite, sources, key):
    """Debian with PACKAGES, by mmdebstrap, as an ext4 image; None when done, else the
    reason (and whether it is a skip)."""
    tree = tempfile.mkdtemp(prefix="rootfs-", dir=image_dir)
    try:
        log = os.path.join(image_dir, "mmdebstrap.log")
        root = os.path.join(tree, "root")
        # A fixed machine id: no first boot, whose presets would enable what they like.
        machine_id = hashlib.md5(key.encode()).hexdigest()
        made = run_logged(["mmdebstrap", "--mode=root", "--variant=apt",
                           "--include=" + ",".join(packages),
                           "--customize-hook=echo %s > \"$1/etc/machine-id\"" % machine_id,
                           "--customize-hook=echo tarrowin-guest > \"$1/etc/hostname\"",
                           "--customize-hook=systemctl --root=\"$1\" disable ser2net.service",
                           suite, root] + sources, log)
        if made.returncode != 0:
            text = tail(log, 200)
            if UNREACHABLE.search(text):
                return ("skipped, the package archive cannot be reached (%s says why)" % log,
                        True)
            return "mmdebstrap failed:\n" + tail(log), False
        image = os.path.join(image_dir, "rootfs-%s.ext4" % key)
        made = run_logged(["mkfs.ext4", "-q", "-F", "-L", "tarrowin-root", "-d", root,
                           image + ".new", ROOTFS_SIZE], os.path.join(image_dir, "mkfs.log"))
        if made.returncode != 0:
            return "mkfs.ext4 failed:\n" + tail(os.path.join(image_dir, "mkfs.log")), False
        os.replace(image + ".new", image)
        return None, False
    finally:
        shutil.rmtree(tree, ignore_errors=True)


def build_initramfs(image_dir):
    order, _ = uart_harness.module_order(GUEST_MODULES)
    stage = tempfile.mkdtemp(prefix="stage-", dir=image_dir)
    try:
        for folder in ("proc", "sys", "dev", "newroot", "modules"):
            os.makedirs(os.path.join(stage, folder))
        uart_harness.place(stage, uart_harness.busybox(), "/bin/busybox")
        for library in uart_harness.shared_libraries(uart_harness.busybox()):
            uart_harness.place(stage, library, library)
        for module in order:
            uart_harness.place(stage, os.path.join(uart_harness.modules_folder(), module),
                               "/modules/" + os.path.basename(module))
        with open(os.path.join(stage, "modules", "order.txt"), "w") as listing:
            listing.write("".join(os.path.basename(m) + "\n" for m in order))
        uart_harness.place(stage, os.path.join(HERE, "guest", "init"), "/init")
        os.chmod(os.path.join(stage, "init"), 0o755)
        names = subprocess.run(["find", "."], cwd=stage, capture_output=True, check=True).stdout
        with open(os.path.join(image_dir, "initramfs.cpio"), "wb") as archive:
            subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=stage, input=names,
                           stdout=archive, check=True)
    finally:
        shutil.rmtree(stage)


def prepare(args):
    os.makedirs(args.image, exist_ok=True)
    skip_note = os.path.join(args.image, "skip")
    if os.path.exists(skip_note):
        os.remove(skip_note)
    reason = missing_pieces()
    if reason:
        write_skip_note(args.image, reason)
        say(reason)
        return SKIPPED
    started = time.monotonic()
    try:
        debs = make_debs(args.build, args.image)
    except RuntimeError as failure:
        say(str(failure))
        return 1
    make_old_package(debs, args.image)
    kernel = uart_harness.prepare_kernel(args.image)
    build_initramfs(args.image)
    packages = sorted(set(BASE_PACKAGES) | depended_on(debs))
    suite = host_codename()
    key = rootfs_key(packages, suite)
    image = os.path.join(args.image, "rootfs-%s.ext4" % key)
    if os.path.exists(image):
        rootfs = "kept " + os.path.basename(image)
    else:
        for old in glob.glob(os.path.join(args.image, "rootfs-*.ext4")):
            os.remove(old)
        made_at = time.monotonic()
        failure, skip = make_rootfs(args.image, packages, suite, apt_sources(), key)
        if failure:
            say(failure)
            if skip:
                write_skip_note(args.image, failure.splitlines()[0])
                return SKIPPED
            return 1
        rootfs = "made %s in %.1f s" % (os.path.basename(image), time.monotonic() - made_at)
    with open(os.path.join(args.image, "rootfs"), "w") as name:
        name.write(os.path.basename(image) + "\n")
    say("packages: %s; kernel: %s; root (%s of %s): %s; prepared in %.1f s"
        % (" ".join(os.path.basename(d) for d in debs), kernel, suite, " ".join(packages),
           rootfs, time.monotonic() - started))
    return 0


def make_payload(image_dir, work):
    """The second disk: the scenario scripts, the packages, an empty results folder."""
    stage = os.path.join(work, "payload")
    shutil.copytree(os.path.join(HERE, "guest"), os.path.join(stage, "guest"))
    shutil.copytree(os.path.join(image_dir, "debs"), os.path.join(stage, "debs"))
    os.makedirs(os.path.join(stage, "results"))
    image = os.path.join(work, "payload.ext4")
    subprocess.run(["mkfs.ext4", "-q", "-F", "-L", "tarrowin-payload", "-d", stage, image,
                    PAYLOAD_SIZE], check=True)
    return image


def qemu_command(image_dir, group, payload, links):
    with open(os.path.join(image_dir, "rootfs")) as name:
        rootfs = os.path.join(image_dir, name.read().strip())
    cmdline = ("console=ttyS0 panic=-1 quiet loglevel=3 systemd.show_status=1 "
               "tarrowin_group=" + group.group)
    command = [QEMU, "-machine", "accel=tcg", "-m", "1024", "-smp", "2", "-nodefaults",
               "-display", "none", "-no-reboot", "-kernel", os.path.join(image_dir, "kernel"),
               "-initrd", os.path.join(image_dir, "initramfs.cpio"), "-append", cmdline,
               "-drive", "file=%s,format=raw,if=virtio,snapshot=on" % rootfs,
               "-drive", "file=%s,format=raw,if=virtio" % payload, "-serial", "stdio"]
    for number, link in enumerate(links, 1):
        command += ["-chardev", "serial,id=modem%d,path=%s" % (number, link),
                    "-serial", "chardev:modem%d" % number]
    return command


def run_guest(command):
    started = time.monotonic()
    guest = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    console = Console(guest.stdout)
    try:
        guest.wait(timeout=GUEST_BOUND_S)
    except subprocess.TimeoutExpired:
        guest.kill()
        guest.wait()
    console.reader.join(timeout=5)
    return started, time.monotonic(), guest.returncode, console


def keep_results(folder, payload, status, console, started, ended):
    """The console, the steps' results from the payload disk and the timing, in `folder`; 1
    when the guest ended without them."""
    with open(os.path.join(folder, "console.log"), "w", encoding="utf-8") as log:
        log.write("".join(line + "\n" for _, line in console.lines))
    if console.first("@@done ")[0] is None:
        say("the guest ended (status %s) before its scenario was done; its console:" % status)
        say("\n".join(line for _, line in console.lines[-60:]))
        return 1
    out = tempfile.mkdtemp(prefix="rdump-", dir=folder)
    subprocess.run(["debugfs", "-R", "rdump /results " + out, payload], check=True,
                   capture_output=True)
    for name in os.listdir(os.path.join(out, "results")):
        os.replace(os.path.join(out, "results", name), os.path.join(folder, name))
    shutil.rmtree(out)
    timing = {"wall_s": round(ended - started, 2)}
    for marker, key in (("@@up ", "guest_s_to_root"), ("@@scenario ", "guest_s_to_scenario"),
                        ("@@done ", "guest_s_to_done")):
        line = console.first(marker)[1]
        if line:
            timing[key] = float(line.split()[-1])
    with open(os.path.join(folder, "timing.json"), "w") as out_file:
        json.dump(timing, out_file)
    say("group %s: %s" % (os.path.basename(folder), json.dumps(timing)))
    return 0


def boot(args):
    folder = os.path.join(args.results, args.group)
    shutil.rmtree(folder, ignore_errors=True)
    if skipped_by_note(os.path.join(args.image, "skip"), folder):
        return SKIPPED
    os.makedirs(folder)
    group = next(g for g in systemd_checks.GROUPS if g.group == args.group)
    work = tempfile.mkdtemp(prefix="tarrowin-systemd-")
    simulators = []
    try:
        payload = make_payload(args.image, work)
        for sim_args in group.modems:
            simulators.append(Simulator(args.sim, sim_args))
        command = qemu_command(args.image, group, payload, [s.link for s in simulators])
        started, ended, status, console = run_guest(command)
        return keep_results(folder, payload, status, console, started, ended)
    finally:
        for simulator in simulators:
            simulator.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    return uart_harness.run_command_line(__doc__, ("--build",), systemd_checks.GROUPS, prepare, boot)


if __name__ == "__main__":
    sys.exit(main())
