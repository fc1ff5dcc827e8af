#!/usr/bin/python3
"""Boots a small Linux guest whose second UART (ttyS1) is wired to tarrowin-modem-sim.

    uart_harness.py prepare --image DIR --check PROGRAM --probe PROGRAM
        builds DIR/initramfs.cpio from busybox, the two programs, strace where the host has
        it, the libraries that ldd names and the loader, the kernel's USB serial modules
        (usbcore, xhci_pci, usbserial, ftdi_sio and what they need, from
        /lib/modules/<version>), and DIR/kernel: the kernel's uncompressed ELF when it can be
        taken out of the newest /boot/vmlinuz-* or $TARROWIN_UART_KERNEL (it reaches init in
        2.5 s rather than 6 s here), the image itself otherwise.
    uart_harness.py boot --image DIR --sim PROGRAM --results DIR GROUP
        starts a fresh simulator, boots the guest under QEMU's software emulation (the KVM of
        the machines this was made on cannot run guests) with GROUP's scenario, in 128 MB,
        and unpacks what its steps saw into RESULTS/GROUP. The console (ttyS0) carries the
        results back. The modem is the guest's second UART, or for a USB group QEMU's FTDI
        adapter on an xHCI bus, which the guest has pulled and put back through QEMU's
        monitor by writing "@@unplug" and "@@replug" on the console.

Exit status 0 done, 1 failed, 77 skipped: QEMU, a kernel image or busybox is missing (or,
for a USB group, the kernel's modules); the reason is printed and left in a file "skip"
beside the results, for the checks to show.
"""

import argparse
import base64
import glob
import io
import json
import lzma
import os
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zlib

import uart_checks

GUEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uart", "guest")
from modem_sim import ModemSim  # noqa: E402

SKIPPED = 77
QEMU = "qemu-system-x86_64"
BUSYBOX_PLACES = ["/bin/busybox", "/usr/bin/busybox"]
# A boot takes 3-8 s and a group under 30 s here; a guest that is not done by then hangs.
GUEST_BOUND_S = 150
ELF_MAGIC = b"\x7fELF"
COMPRESSED_STARTS = [(b"\xfd7zXZ\x00", "xz"), (b"\x1f\x8b\x08", "gzip")]


def say(text):
    print(text, flush=True)


def newest_kernel():
    override = os.environ.get("TARROWIN_UART_KERNEL")
    if override:
        return override
    images = sorted(glob.glob("/boot/vmlinuz-*"),
                    key=lambda path: [int(n) for n in re.findall(r"\d+", path)])
    return images[-1] if images else None


def missing_pieces():
    """What the guest needs and this machine lacks, as a sentence; None when nothing is."""
    missing = []
    if not shutil.which(QEMU):
        missing.append(QEMU + " (package qemu-system-x86)")
    kernel = newest_kernel()
    if not kernel or not os.access(kernel, os.R_OK):
        missing.append("a readable kernel image %s (package linux-image-amd64)"
                       % (kernel or "/boot/vmlinuz-*"))
    if not busybox():
        missing.append("busybox (package busybox-static)")
    if not shutil.which("cpio"):
        missing.append("cpio (package cpio)")
    if not missing:
        return None
    return "skipped, the guest cannot boot here: missing " + "; ".join(missing) + \
           " (make deps installs them)"


# The modules the USB groups load; their dependencies come from modules.dep.
USB_MODULES = ["xhci-pci", "ftdi_sio"]
USB_SKIP_NOTE = "usb-skip"
USB_DEVICE_ID = "modem0"
USB_SERIAL = "TM0042"
# QEMU 7.2 refuses to add the device again for a moment after removing it.
REPLUG_BOUND_S = 5


def modules_folder():
    kernel = newest_kernel()
    version = os.path.basename(kernel or "").partition("vmlinuz-")[2]
    return os.path.join("/lib/modules", version) if version else None


def usb_module_order():
    return module_order(USB_MODULES)


def module_order(wanted_modules):
    """The .ko paths (relative to the modules folder) of the modules named and what they need,
    in load order, or a sentence saying what is missing."""
    folder = modules_folder()
    dep_file = os.path.join(folder or "/lib/modules/?", "modules.dep")
    if not folder or not os.path.exists(dep_file):
        return None, "no %s for the kernel (package linux-image-amd64)" % dep_file
    depends = {}
    with open(dep_file, encoding="utf-8") as deps:
        for line in deps:
            module, _, needed = line.partition(":")
            depends[module] = needed.split()
    order = []
    for wanted in wanted_modules:
        module = next((m for m in depends
                       if os.path.basename(m).split(".ko")[0] == wanted), None)
        if module is None:
            return None, "no module %s in %s" % (wanted, dep_file)
        # modules.dep lists what a module needs with the most basic last.
        for needed in list(reversed(depends[module])) + [module]:
            if needed not in order:
                order.append(needed)
    compressed = [m for m in order if not m.endswith(".ko")]
    if compressed:
        return None, "compressed modules, which busybox insmod cannot load: %s" % compressed
    return order, None


def busybox():
    return next((path for path in BUSYBOX_PLACES if os.access(path, os.X_OK)), None)


def shared_libraries(program):
    """The libraries and loader that ldd names for a program; none for a static one."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True)
    if listing.returncode != 0:
        return []
    found = []
    for line in listing.stdout.splitlines():
        path = line.split("=>")[-1].split("(")[0].strip()
        if path.startswith("/"):
            found.append(path)
    return found


def place(stage, source, inside):
    target = os.path.join(stage, inside.lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy(source, target)


def place_program(stage, program):
    """A program without its debug sections: the initramfs stays small, and a guest of 128 MB
    unpacks it quickly under software emulation."""
    target = os.path.join(stage, "bin", os.path.basename(program))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    stripped = subprocess.run(["objcopy", "--strip-debug", program, target],
                              capture_output=True)
    if stripped.returncode != 0:
        shutil.copy(program, target)
    shutil.copymode(program, target)


def place_usb_modules(stage, image_dir):
    order, missing = usb_module_order()
    if missing:
        write_skip_note(image_dir, "skipped, no USB adapter in the guest: " + missing,
                        USB_SKIP_NOTE)
        return
    for module in order:
        place(stage, os.path.join(modules_folder(), module), "/modules/" + os.path.basename(module))
    with open(os.path.join(stage, "modules", "order.txt"), "w") as listing:
        listing.write("".join(os.path.basename(m) + "\n" for m in order))


def build_initramfs(image_dir, programs):
    stage = tempfile.mkdtemp(prefix="stage-", dir=image_dir)
    try:
        os.chmod(stage, 0o755)  # the guest's root: an unprivileged opener must pass through it
        for folder in ("proc", "sys", "dev", "tmp", "results", "var/lock", "run/lock"):
            os.makedirs(os.path.join(stage, folder))
        place(stage, busybox(), "/bin/busybox")
        for program in programs:
            place_program(stage, program)
        for library in {lib for program in [busybox(), *programs]
                        for lib in shared_libraries(program)}:
            place(stage, library, library)
        place_usb_modules(stage, image_dir)
        place(stage, os.path.join(GUEST, "init"), "/init")
        for script in glob.glob(os.path.join(GUEST, "*.sh")):
            place(stage, script, "/scenarios/" + os.path.basename(script))
        with open(os.path.join(stage, "scenarios", "records.txt"), "w") as records:
            for record in uart_checks.RECORDS:
                records.write("%s %s\n" % (record.name, record.probe_args))
        names = subprocess.run(["find", "."], cwd=stage, capture_output=True, check=True).stdout
        with open(os.path.join(image_dir, "initramfs.cpio"), "wb") as archive:
            subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=stage, input=names,
                           stdout=archive, check=True)
    finally:
        shutil.rmtree(stage)


def uncompressed_kernel(image):
    """The ELF inside a compressed kernel image, or None when it cannot be taken out."""
    with open(image, "rb") as file:
        data = file.read()
    for magic, kind in COMPRESSED_STARTS:
        start = data.find(magic)
        while start >= 0:
            try:
                if kind == "xz":
                    inner = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[start:])
                else:
                    inner = zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(data[start:])
                if inner.startswith(ELF_MAGIC):
                    return inner
            except (lzma.LZMAError, zlib.error):
                pass
            start = data.find(magic, start + 1)
    return None


def prepare_kernel(image_dir):
    image = newest_kernel()
    target = os.path.join(image_dir, "kernel")
    stamp_path = os.path.join(image_dir, "kernel.source")
    stamp = "%s %d %d" % (image, os.path.getsize(image), int(os.path.getmtime(image)))
    if os.path.exists(target) and os.path.exists(stamp_path):
        with open(stamp_path) as old:
            if old.read() == stamp:
                return "kept"
    inner = uncompressed_kernel(image)
    with open(target + ".new", "wb") as out:
        if inner:
            out.write(inner)
        else:
            with open(image, "rb") as compressed:
                shutil.copyfileobj(compressed, out)
    os.replace(target + ".new", target)
    with open(stamp_path, "w") as new:
        new.write(stamp)
    return "the uncompressed ELF of " + image if inner else image + " as it is"


def write_skip_note(folder, reason, name="skip"):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w", encoding="utf-8") as note:
        note.write(reason + "\n")


def prepare(args):
    os.makedirs(args.image, exist_ok=True)
    for note in ("skip", USB_SKIP_NOTE):
        if os.path.exists(os.path.join(args.image, note)):
            os.remove(os.path.join(args.image, note))
    reason = missing_pieces()
    if reason:
        write_skip_note(args.image, reason)
        say(reason)
        return SKIPPED
    started = time.monotonic()
    kernel = prepare_kernel(args.image)
    tracer = shutil.which("strace")
    build_initramfs(args.image, [args.check, args.probe] + ([tracer] if tracer else []))
    size = os.path.getsize(os.path.join(args.image, "initramfs.cpio"))
    say("kernel: %s; initramfs %.1f MB; prepared in %.1f s"
        % (kernel, size / 1e6, time.monotonic() - started))
    return 0


class Simulator(ModemSim):
    """A fresh tarrowin-modem-sim at a link of its own, stopped by stop()."""

    def __init__(self, program, sim_args):
        self.folder = tempfile.mkdtemp(prefix="tarrowin-uart-")
        super().__init__(program, os.path.join(self.folder, "modem"), sim_args)

    def stop(self):
        super().stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class Monitor:
    """QEMU's human monitor on a unix socket: one command at a time, its answer returned."""

    PROMPT = b"(qemu) "

    def __init__(self, path):
        self.path = path
        self.sock = None

    def command(self, text):
        if self.sock is None:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.settimeout(10)
            self.sock.connect(self.path)
            self._until_prompt()
        self.sock.sendall(text.encode() + b"\n")
        return self._until_prompt()

    def _until_prompt(self):
        answer = b""
        while not answer.endswith(self.PROMPT):
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            answer += chunk
        return answer.decode("utf-8", "replace")

    def close(self):
        if self.sock:
            self.sock.close()


def usb_adapter():
    return "usb-serial,bus=xhci.0,chardev=modem,id=%s,serial=%s" % (USB_DEVICE_ID, USB_SERIAL)


class Plugger:
    """Pulls and puts back the guest's USB adapter when the guest asks on its console."""

    def __init__(self, monitor):
        self.monitor = monitor
        self.events = []

    @staticmethod
    def refused(answer):
        # The monitor echoes the command with line-editing escapes; only an error says more.
        return "Error" in answer

    def __call__(self, line):
        if line == "@@unplug":
            answer = self.monitor.command("device_del " + USB_DEVICE_ID)
            self.events.append({"request": "unplug", "tries": 1, "done": not self.refused(answer)})
        elif line == "@@replug":
            deadline = time.monotonic() + REPLUG_BOUND_S
            tries = 0
            while True:
                tries += 1
                answer = self.monitor.command("device_add " + usb_adapter())
                if not self.refused(answer) or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.events.append({"request": "replug", "tries": tries,
                                "done": not self.refused(answer)})


class Console:
    """The guest's console lines as they come, each with the time it came; each line is
    handed to `on_line` too."""

    def __init__(self, stream, on_line=None):
        self.lines = []
        self.on_line = on_line
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.lines.append((time.monotonic(), line))
            if self.on_line:
                self.on_line(line)

    def first(self, marker):
        return next(((when, line) for when, line in self.lines if line.startswith(marker)),
                    (None, None))

    def results_tar(self):
        texts = [line for _, line in self.lines]
        if "@@results-begin" not in texts or "@@results-end" not in texts:
            return None
        body = texts[texts.index("@@results-begin") + 1:texts.index("@@results-end")]
        return base64.b64decode("".join(body))


def qemu_command(image_dir, group, link, monitor_path):
    cmdline = "console=ttyS0 quiet loglevel=1 panic=-1 tarrowin_group=" + group.group
    command = [QEMU, "-machine", "accel=tcg", "-m", "128", "-nodefaults", "-display", "none",
               "-no-reboot", "-kernel", os.path.join(image_dir, "kernel"),
               "-initrd", os.path.join(image_dir, "initramfs.cpio"), "-append", cmdline,
               "-chardev", "serial,id=modem,path=" + link, "-serial", "stdio"]
    if getattr(group, "usb", False):
        return command + ["-device", "qemu-xhci,id=xhci", "-device", usb_adapter(),
                          "-monitor", "unix:%s,server=on,wait=off" % monitor_path]
    return command + ["-serial", "chardev:modem"]


def run_guest(image_dir, group, link):
    monitor_path = os.path.join(os.path.dirname(link), "monitor")
    monitor = Monitor(monitor_path)
    plugger = Plugger(monitor)
    started = time.monotonic()
    guest = subprocess.Popen(qemu_command(image_dir, group, link, monitor_path),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    console = Console(guest.stdout, plugger)
    try:
        guest.wait(timeout=GUEST_BOUND_S)
    except subprocess.TimeoutExpired:
        guest.kill()
        guest.wait()
    console.reader.join(timeout=5)
    monitor.close()
    return started, time.monotonic(), guest.returncode, console, plugger.events


def unpack(tar_bytes, folder):
    with tarfile.open(fileobj=io.BytesIO(tar_bytes), mode="r:gz") as archive:
        if hasattr(tarfile, "data_filter"):
            archive.extractall(folder, filter="data")
        else:
            archive.extractall(folder)


def timing_of(started, ended, console):
    up_at, up_line = console.first("@@up ")
    done_at, done_line = console.first("@@done ")
    timing = {"wall_s": round(ended - started, 2)}
    if up_at is not None:
        timing["host_s_to_init"] = round(up_at - started, 2)
        timing["guest_uptime_at_init_s"] = float(up_line.split()[1])
    if done_at is not None:
        timing["host_s_to_done"] = round(done_at - started, 2)
    return timing


def skipped_by_note(note_path, folder):
    """True, the reason said and kept in `folder`, when a note says why a group cannot run."""
    if not os.path.exists(note_path):
        return False
    with open(note_path, encoding="utf-8") as note:
        reason = note.read().strip()
    write_skip_note(folder, reason)
    say(reason)
    return True


def keep_results(folder, status, console, started, ended):
    """Keeps the guest's console, its steps' results and the timing in `folder`; 1 when the
    guest ended without its results."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "console.log"), "w", encoding="utf-8") as log:
        log.write("".join(line + "\n" for _, line in console.lines))
    tar_bytes = console.results_tar()
    if tar_bytes is None or console.first("@@done ")[0] is None:
        say("the guest ended (status %s) without its results; its console:" % status)
        say("\n".join(line for _, line in console.lines[-40:]))
        return 1
    unpack(tar_bytes, folder)
    timing = timing_of(started, ended, console)
    with open(os.path.join(folder, "timing.json"), "w") as out:
        json.dump(timing, out)
    say("group %s: %s" % (os.path.basename(folder), json.dumps(timing)))
    return 0


def boot(args):
    folder = os.path.join(args.results, args.group)
    shutil.rmtree(folder, ignore_errors=True)
    if skipped_by_note(os.path.join(args.image, "skip"), folder):
        return SKIPPED
    group = next(g for g in uart_checks.GROUPS if g.group == args.group)
    if getattr(group, "usb", False) and \
            skipped_by_note(os.path.join(args.image, USB_SKIP_NOTE), folder):
        return SKIPPED
    simulator = Simulator(args.sim, group.sim_args)
    try:
        started, ended, status, console, plugs = run_guest(args.image, group, simulator.link)
    finally:
        simulator.stop()
    if keep_results(folder, status, console, started, ended) != 0:
        return 1
    with open(os.path.join(folder, "monitor.json"), "w") as out:
        json.dump(plugs, out)
    return 0


def run_command_line(doc, prepare_options, groups, prepare_step, boot_step):
    """The command line every guest harness takes: prepare with its own options, then boot one
    group against the simulator, keeping the results for the checks."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    prep = commands.add_parser("prepare")
    for option in ("--image", *prepare_options):
        prep.add_argument(option, required=True)
    run = commands.add_parser("boot")
    for option in ("--image", "--sim", "--results"):
        run.add_argument(option, required=True)
    run.add_argument("group", choices=[g.group for g in groups])
    args = parser.parse_args()
    return prepare_step(args) if args.command == "prepare" else boot_step(args)


def main():
    return run_command_line(__doc__, ("--check", "--probe"), uart_checks.GROUPS, prepare, boot)


if __name__ == "__main__":
    sys.exit(main())
