#!/usr/bin/python3
"""Boots a small Linux guest whose second UART (ttyS1) is wired to tarrowin-modem-sim.

    uart_harness.py prepare --image DIR --check PROGRAM --probe PROGRAM
        builds DIR/initramfs.cpio from busybox, the two programs, the libraries that ldd
        names and the loader, and DIR/kernel: the kernel's uncompressed ELF when it can be
        taken out of the newest /boot/vmlinuz-* or $TARROWIN_UART_KERNEL (it reaches init in
        2.5 s rather than 6 s here), the image itself otherwise.
    uart_harness.py boot --image DIR --sim PROGRAM --results DIR GROUP
        starts a fresh simulator, boots the guest under QEMU's software emulation (the KVM of
        the machines this was made on cannot run guests) with GROUP's scenario, in 128 MB,
        and unpacks what its steps saw into RESULTS/GROUP. The console (ttyS0) carries the
        results back.

Exit status 0 done, 1 failed, 77 skipped: QEMU, a kernel image or busybox is missing; the
reason is printed and left in a file "skip" beside the results, for the checks to show.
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
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zlib

import uart_checks

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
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


def build_initramfs(image_dir, programs):
    stage = tempfile.mkdtemp(prefix="stage-", dir=image_dir)
    try:
        os.chmod(stage, 0o755)  # the guest's root: an unprivileged opener must pass through it
        for folder in ("proc", "sys", "dev", "tmp", "results", "var/lock", "run/lock"):
            os.makedirs(os.path.join(stage, folder))
        place(stage, busybox(), "/bin/busybox")
        for program in programs:
            place(stage, program, "/bin/" + os.path.basename(program))
            # The guest has 128 MB and unpacks its root into them: debug information, most of
            # a RelWithDebInfo program, stays outside.
            subprocess.run(["strip", "--strip-debug",
                            os.path.join(stage, "bin", os.path.basename(program))], check=True)
        for library in {lib for program in [busybox(), *programs]
                        for lib in shared_libraries(program)}:
            place(stage, library, library)
        place(stage, os.path.join(HERE, "guest", "init"), "/init")
        for script in glob.glob(os.path.join(HERE, "guest", "*.sh")):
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


def write_skip_note(folder, reason):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "skip"), "w", encoding="utf-8") as note:
        note.write(reason + "\n")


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
    kernel = prepare_kernel(args.image)
    build_initramfs(args.image, [args.check, args.probe])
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


class Console:
    """The guest's console lines as they come, each with the time it came."""

    def __init__(self, stream):
        self.lines = []
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for raw in stream:
            self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\r\n")))

    def first(self, marker):
        return next(((when, line) for when, line in self.lines if line.startswith(marker)),
                    (None, None))

    def results_tar(self):
        texts = [line for _, line in self.lines]
        if "@@results-begin" not in texts or "@@results-end" not in texts:
            return None
        body = texts[texts.index("@@results-begin") + 1:texts.index("@@results-end")]
        return base64.b64decode("".join(body))


def qemu_command(image_dir, group, link):
    cmdline = "console=ttyS0 quiet loglevel=1 panic=-1 tarrowin_group=" + group
    return [QEMU, "-machine", "accel=tcg", "-m", "128", "-nodefaults", "-display", "none",
            "-no-reboot", "-kernel", os.path.join(image_dir, "kernel"),
            "-initrd", os.path.join(image_dir, "initramfs.cpio"), "-append", cmdline,
            "-chardev", "serial,id=modem,path=" + link,
            "-serial", "stdio", "-serial", "chardev:modem"]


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


def boot(args):
    folder = os.path.join(args.results, args.group)
    shutil.rmtree(folder, ignore_errors=True)
    image_skip = os.path.join(args.image, "skip")
    if os.path.exists(image_skip):
        with open(image_skip, encoding="utf-8") as note:
            reason = note.read().strip()
        write_skip_note(folder, reason)
        say(reason)
        return SKIPPED
    group = next(g for g in uart_checks.GROUPS if g.group == args.group)
    simulator = Simulator(args.sim, group.sim_args)
    try:
        started, ended, status, console = run_guest(args.image, args.group, simulator.link)
    finally:
        simulator.stop()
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
    say("group %s: %s" % (args.group, json.dumps(timing)))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    prep = commands.add_parser("prepare")
    prep.add_argument("--image", required=True)
    prep.add_argument("--check", required=True)
    prep.add_argument("--probe", required=True)
    run = commands.add_parser("boot")
    run.add_argument("--image", required=True)
    run.add_argument("--sim", required=True)
    run.add_argument("--results", required=True)
    run.add_argument("group", choices=[g.group for g in uart_checks.GROUPS])
    args = parser.parse_args()
    return prepare(args) if args.command == "prepare" else boot(args)


if __name__ == "__main__":
    sys.exit(main())
