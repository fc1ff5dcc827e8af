#!/usr/bin/python3
"""Boots a qemu-system-aarch64 virt guest whose PL011 UART (ttyAMA0) is wired to
tarrowin-modem-sim, and runs the arm64 build of tarrowin-check in it.

    pl011_harness.py prepare --image DIR --check PROGRAM
        downloads Debian's linux-image-arm64, the image package it depends on and
        busybox-static for arm64 into DIR/debs and unpacks them there (kept until DIR is
        removed); builds DIR/initramfs.cpio from busybox, PROGRAM, the libraries it needs from
        the host's arm64 multiarch folders with their loader, and the kernel's virtio_mmio and
        virtio_console modules, which give the guest its console (hvc0).
    pl011_harness.py boot --image DIR --sim PROGRAM --results DIR GROUP
        starts a fresh simulator, boots the guest under TCG on one core with GROUP's scenario
        and unpacks what its steps saw into RESULTS/GROUP, as tests/support/uart_harness.py does.

Exit status 0 done, 1 failed, 77 skipped: QEMU, the packages or cpio are missing; the reason
is printed and left in a file "skip" beside the results, for the checks to show.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
import uart_harness  # noqa: E402
from uart_harness import Console, Simulator, say, write_skip_note  # noqa: E402

import pl011_checks  # noqa: E402

SKIPPED = 77
QEMU = "qemu-system-aarch64"
KERNEL_META = "linux-image-arm64"
BUSYBOX = "busybox-static:arm64"
# virtio_mmio carries the board's virtio devices, virtio_console the console on one of them.
CONSOLE_MODULES = ["virtio_mmio.ko", "virtio_console.ko"]
LIBRARY_DIRS = ["/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu"]
GUEST_BOUND_S = 150


def missing_pieces(check):
    missing = []
    if not shutil.which(QEMU):
        missing.append(QEMU + " (package qemu-system-arm)")
    for tool, package in (("cpio", "cpio"), ("apt-get", "apt"), ("dpkg-deb", "dpkg"),
                          ("readelf", "binutils")):
        if not shutil.which(tool):
            missing.append("%s (package %s)" % (tool, package))
    if not os.access(check, os.X_OK):
        missing.append("the arm64 build's %s (make arm64)" % check)
    if not missing:
        return None
    return "skipped, the guest cannot boot here: missing " + "; ".join(missing) + \
           " (make deps installs them)"


def download(folder, package):
    """Fetches one package into folder; the file's path, or None and apt-get's words."""
    got = subprocess.run(["apt-get", "download", package], cwd=folder, capture_output=True,
                         text=True)
    name = package.split(":")[0]
    files = glob.glob(os.path.join(folder, name + "_*.deb"))
    if got.returncode != 0 or not files:
        return None, (got.stderr.strip().splitlines() or ["no file"])[-1]
    return max(files, key=os.path.getmtime), None


def unpacked(debs, package):
    """The package downloaded and unpacked into debs/root; None, or the reason it is not."""
    deb, error = download(debs, package)
    if deb is None:
        return "apt-get download %s failed: %s" % (package, error)
    subprocess.run(["dpkg-deb", "-x", deb, os.path.join(debs, "root")], check=True)
    return None


def fetch_packages(image_dir):
    """Kernel and busybox under DIR/debs/root, once; None, or why they are not there."""
    debs = os.path.join(image_dir, "debs")
    done = os.path.join(debs, "unpacked")
    if os.path.exists(done):
        return None
    shutil.rmtree(debs, ignore_errors=True)
    os.makedirs(debs)
    meta, error = download(debs, KERNEL_META)
    if meta is None:
        return "apt-get download %s failed: %s" % (KERNEL_META, error)
    depends = subprocess.run(["dpkg-deb", "-f", meta, "Depends"], capture_output=True,
                             text=True, check=True).stdout
    image = re.match(r"\s*(linux-image-[^\s,(]+)", depends)
    if not image:
        return "%s names no image package: %r" % (KERNEL_META, depends)
    for package in (image.group(1) + ":arm64", BUSYBOX):
        reason = unpacked(debs, package)
        if reason:
            return reason
    open(done, "w").close()
    return None


def kernel_tree(image_dir):
    """(vmlinuz, modules folder) from the unpacked image package."""
    root = os.path.join(image_dir, "debs", "root")
    images = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))
    if not images:
        return None, None
    version = os.path.basename(images[0]).partition("vmlinuz-")[2]
    return images[0], os.path.join(root, "lib", "modules", version)


def needed_libraries(program):
    """Every shared library program needs, found in the arm64 multiarch folders, and its
    loader; what cannot be found is a reason."""
    found, queue, missing = {}, [program], []
    while queue:
        elf = queue.pop()
        dynamic = subprocess.run(["readelf", "-d", elf], capture_output=True, text=True).stdout
        for name in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            if name in found:
                continue
            path = next((os.path.join(d, name) for d in LIBRARY_DIRS
                         if os.path.exists(os.path.join(d, name))), None)
            if path is None:
                missing.append(name)
                continue
            found[name] = path
            queue.append(path)
    headers = subprocess.run(["readelf", "-l", program], capture_output=True, text=True).stdout
    loader = re.search(r"program interpreter: ([^\]]+)\]", headers)
    if loader:
        found["loader"] = loader.group(1)
    return sorted(set(found.values())), missing


def place_program(stage, program):
    target = os.path.join(stage, "bin", os.path.basename(program))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    strip = shutil.which("aarch64-linux-gnu-strip")
    if not strip or subprocess.run([strip, "--strip-debug", "-o", target, program]).returncode:
        shutil.copy(program, target)
    shutil.copymode(program, target)


def build_initramfs(image_dir, check, modules):
    libraries, missing = needed_libraries(check)
    if missing:
        return "libraries for arm64 not found in %s: %s (make deps-arm64)" % (
            " ".join(LIBRARY_DIRS), " ".join(missing))
    stage = tempfile.mkdtemp(prefix="stage-", dir=image_dir)
    try:
        os.chmod(stage, 0o755)
        for folder in ("proc", "sys", "dev", "tmp", "results", "var/lock", "run/lock"):
            os.makedirs(os.path.join(stage, folder))
        root = os.path.join(image_dir, "debs", "root")
        uart_harness.place(stage, os.path.join(root, "bin", "busybox"), "/bin/busybox")
        place_program(stage, check)
        for library in libraries:
            # The loader's and the libraries' own paths, where the program looks for them.
            uart_harness.place(stage, os.path.realpath(library), library)
        for module in modules:
            uart_harness.place(stage, module, "/modules/" + os.path.basename(module))
        with open(os.path.join(stage, "modules", "order.txt"), "w") as order:
            order.write("".join(os.path.basename(m) + "\n" for m in modules))
        uart_harness.place(stage, os.path.join(HERE, "guest", "init"), "/init")
        uart_harness.place(stage, os.path.join(HERE, "..", "uart", "guest", "lib.sh"),
                           "/scenarios/lib.sh")
        for script in glob.glob(os.path.join(HERE, "guest", "*.sh")):
            uart_harness.place(stage, script, "/scenarios/" + os.path.basename(script))
        names = subprocess.run(["find", "."], cwd=stage, capture_output=True, check=True).stdout
        with open(os.path.join(image_dir, "initramfs.cpio"), "wb") as archive:
            subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=stage, input=names,
                           stdout=archive, check=True)
    finally:
        shutil.rmtree(stage)
    return None


def console_modules(modules_dir):
    found = []
    for name in CONSOLE_MODULES:
        paths = glob.glob(os.path.join(modules_dir, "kernel", "**", name), recursive=True)
        if not paths:
            return None, "no module %s under %s" % (name, modules_dir)
        found.append(paths[0])
    return found, None


def prepare(args):
    os.makedirs(args.image, exist_ok=True)
    skip = os.path.join(args.image, "skip")
    if os.path.exists(skip):
        os.remove(skip)
    started = time.monotonic()
    reason = missing_pieces(args.check) or fetch_packages(args.image)
    kernel, modules_dir = kernel_tree(args.image)
    if not reason and not kernel:
        reason = "no vmlinuz in the unpacked image package"
    modules = None
    if not reason:
        modules, reason = console_modules(modules_dir)
    if not reason:
        shutil.copy(kernel, os.path.join(args.image, "kernel"))
        reason = build_initramfs(args.image, args.check, modules)
    if reason:
        reason = reason if reason.startswith("skipped") else "skipped: " + reason
        write_skip_note(args.image, reason)
        say(reason)
        return SKIPPED
    size = os.path.getsize(os.path.join(args.image, "initramfs.cpio"))
    say("kernel %s; initramfs %.1f MB; prepared in %.1f s"
        % (os.path.basename(kernel), size / 1e6, time.monotonic() - started))
    return 0


def qemu_command(image_dir, group, link):
    cmdline = "console=hvc0 quiet loglevel=1 panic=-1 tarrowin_group=" + group
    return [QEMU, "-machine", "virt,accel=tcg", "-cpu", "cortex-a57", "-smp", "1", "-m", "256",
            "-nodefaults", "-display", "none", "-no-reboot",
            "-kernel", os.path.join(image_dir, "kernel"),
            "-initrd", os.path.join(image_dir, "initramfs.cpio"), "-append", cmdline,
            "-chardev", "serial,id=modem,path=" + link, "-serial", "chardev:modem",
            "-chardev", "stdio,id=console,signal=off",
            "-device", "virtio-serial-device", "-device", "virtconsole,chardev=console"]


def run_guest(image_dir, group, link):
    started = time.monotonic()
    guest = subprocess.Popen(qemu_command(image_dir, group, link), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    console = Console(guest.stdout)
    try:
        guest.wait(timeout=GUEST_BOUND_S)
    except subprocess.TimeoutExpired:
        guest.kill()
        guest.wait()
    console.reader.join(timeout=5)
    return started, time.monotonic(), guest.returncode, console


def boot(args):
    folder = os.path.join(args.results, args.group)
    shutil.rmtree(folder, ignore_errors=True)
    if uart_harness.skipped_by_note(os.path.join(args.image, "skip"), folder):
        return SKIPPED
    group = next(g for g in pl011_checks.GROUPS if g.group == args.group)
    simulator = Simulator(args.sim, group.sim_args)
    try:
        started, ended, status, console = run_guest(args.image, args.group, simulator.link)
    finally:
        simulator.stop()
    return uart_harness.keep_results(folder, status, console, started, ended)


def main():
    return uart_harness.run_command_line(__doc__, ("--check",), pl011_checks.GROUPS, prepare, boot)


if __name__ == "__main__":
    sys.exit(main())
