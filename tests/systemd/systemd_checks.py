#!/usr/bin/python3
"""The checks of the packages' systemd units, read from what one boot of the Debian guest saw.

systemd_harness.py boots the guest once per group (a class here) and leaves each step's
output under RESULTS/<group>/<step>. This file runs one check of it, so that CTest reports
every check on its own:

    systemd_checks.py --results RESULTS Units.test_a_failing_port_says_why_in_the_journal
    systemd_checks.py --list        # the checks as "<group> <Class.test>", one a line

Exit status 0 passed, 1 failed, 77 skipped (the guest could not be made or booted here).

A check of one more unit is a step in the group's script in guest/ (unit_run, show, journal,
http_get of guest/lib.sh) and a test here that reads it with unit_step(). Every .deb that
the build's cpack makes is installed in the guest, its dependencies in the kept image.
"""

import os
import re
import sys

import uart_checks
from uart_checks import CONFIRMED, OPEN_FAILED

NO_DATA = "Communication error! No data received from sensor!\n"
HEALTHY, SILENT = [], ["--silent"]
TEXTFILES = "/var/lib/prometheus/node-exporter"
# Exit statuses of tarrowin-check: open failed, no data, write error.
OPEN_FAILURE, NO_DATA_STATUS, WRITE_ERROR = 2, 3, 5
# Of systemd's scale to 10, as tests/package holds the unit files to offline.
MOST_EXPOSURE = 2.0
# The users that systemd hands out for DynamicUser=.
DYNAMIC_UIDS = range(61184, 65520)
# Nodes of a disk and of the kernel log that anyone may write, made for the exporter's start.
FOREIGN_DEVICES = ("/dev/tarrowin-disk", "/dev/tarrowin-kmsg")


class UnitStep(uart_checks.Step):
    """A step of the unit helpers: the unit's properties and its journal beside the output."""

    @property
    def show(self):
        """The properties; one that systemctl shows on several lines, such as DeviceAllow, as
        those lines' values, one a line."""
        properties = {}
        for line in self._read("show").splitlines():
            key, _, value = line.partition("=")
            properties[key] = properties[key] + "\n" + value if key in properties else value
        return properties

    @property
    def journal(self):
        return self._read("journal", "")

    def outcome(self):
        """(Result, ExecMainStatus) as the manager keeps them after the run."""
        return self.show["Result"], int(self.show["ExecMainStatus"])


class UnitChecks(uart_checks.GroupChecks):
    suite = "systemd"
    # The simulators' options, one a UART from ttyS1 on.
    modems = [HEALTHY, SILENT, HEALTHY]

    def unit_step(self, name):
        return UnitStep(self.group_dir, name)

    def assertRan(self, name, result="success", status=0):
        step = self.unit_step(name)
        self.assertEqual(step.outcome(), (result, status), step.journal)
        return step

    def metrics(self, name="metrics"):
        """The exposition that an http_get step was served, as {sample without value: value}."""
        text = self.step(name).out
        self.assertIn("200 OK", text.splitlines()[0])
        samples = {}
        for line in text.splitlines():
            if line.startswith("tarrowin_"):
                sample, _, value = line.rpartition(" ")
                samples[sample] = float(value)
        return samples


class Units(UnitChecks):
    """This build's packages freshly installed; both unit kinds, their rules and their spelling."""

    group = "units"

    def test_each_timer_starts_its_own_service(self):
        for name in ("timer-local", "timer-net"):
            with self.subTest(name):
                step = self.assertRan(name)
                self.assertEqual(self.step(name + "-enabled").out.strip(), "enabled")
                self.assertIn(CONFIRMED.strip(), step.journal)

    def test_runs_write_textfiles_that_node_exporter_serves(self):
        ports = {"run-local": "COM2:", "run-net-raw": "COM4:", "run-net-rfc2217": "COM5:"}
        served = self.metrics()
        files = self.step("textfiles").out.split()
        for name, port in ports.items():
            with self.subTest(name):
                step = self.assertRan(name)
                self.assertIn(CONFIRMED.strip(), step.journal)
                stem = "tarrowin_" + port.replace(":", "_3A")
                self.assertLessEqual({stem + "_link.prom", stem + "_status.prom"}, set(files))
                self.assertEqual(
                    served['tarrowin_check_success{port="%s",test="link"}' % port], 1)

    def test_a_failing_port_says_why_in_the_journal(self):
        step = self.assertRan("run-silent", "exit-code", NO_DATA_STATUS)
        self.assertIn(NO_DATA.strip(), step.journal)
        self.assertEqual(
            self.metrics()['tarrowin_check_success{port="COM3:",test="link"}'], 0)

    def test_the_lock_folder_comes_from_tmpfiles(self):
        for name in ("lock-folder-installed", "lock-folder"):
            with self.subTest(name):
                self.assertEqual(self.step(name).out.strip(), "2775 root dialout")
        self.assertEqual(self.step("tmpfiles-at-boot").rc, 0)

    def test_lock_files_of_dialog_users_keep_neither_kind_out(self):
        for user_run, unit_run in (("user-local", "locked-local"), ("user-net", "locked-net")):
            with self.subTest(unit_run):
                user = self.step(user_run)
                self.assertEqual((user.rc, user.out), (0, CONFIRMED))
                locks = user._read("locks").splitlines()
                self.assertTrue(locks and all(line.startswith("nobody dialout 660 ")
                                              for line in locks), locks)
                self.assertRan(unit_run)

    def test_each_kind_keeps_to_its_own_kind_of_port(self):
        local = self.assertRan("local-on-network", "exit-code", OPEN_FAILURE)
        self.assertIn("cannot connect to 127.0.0.1:3001: Address family not supported by "
                      "protocol\n" + OPEN_FAILED, local.journal)
        net = self.assertRan("net-on-device", "exit-code", OPEN_FAILURE)
        self.assertIn("cannot open /dev/ttyS1: No such file or directory", net.journal)

    def probed(self, name):
        step = self.unit_step(name)
        found = {}
        for line in step.journal.splitlines():
            match = re.match(r"probe (open|refused) (\S+?)(?::|$)", line)
            if match:
                found[match.group(2)] = match.group(1)
        return step, found

    def test_device_rules(self):
        # ttyS's major holds the text consoles too: the drop-in in README.md narrows it.
        expected = {
            "devices-local": {"/dev/ttyS1": "open", "/dev/ttyS2": "open", "/dev/tty1": "open",
                              "/dev/null": "open", "/dev/vda": "refused"},
            "devices-narrowed": {"/dev/ttyS1": "open", "/dev/ttyS2": "refused",
                                 "/dev/tty1": "refused", "/dev/null": "open",
                                 "/dev/vda": "refused"},
            "devices-net": {"/dev/ttyS3": "refused", "/dev/tty1": "refused", "/dev/null": "open"},
        }
        # Every kind the local unit names is one that systemd took.
        allowed = self.unit_step("run-local").show["DeviceAllow"]
        for kind in ("ttyS", "ttyUSB", "ttyACM", "ttyAMA"):
            self.assertIn("char-%s rw" % kind, allowed)
        for name, devices in expected.items():
            with self.subTest(name):
                step, found = self.probed(name)
                self.assertEqual(found, devices, step.journal)
                self.assertRan(name)

    def test_a_missing_metrics_folder_fails_the_run_not_the_start(self):
        step = self.assertRan("no-metrics-folder", "exit-code", WRITE_ERROR)
        self.assertIn(CONFIRMED.strip(), step.journal)
        self.assertIn(TEXTFILES, step.journal)
        self.assertNotIn("NAMESPACE", step.journal)

    def test_the_instance_is_spelled_as_systemd_escape_spells_it(self):
        self.assertEqual(self.step("escape").out.strip(), "tarrowin-check@COM2:.timer")
        verify = self.step("verify")
        self.assertEqual((verify.rc, verify.out), (0, ""))
        # The escaped spelling is a second unit and a second timer on the same port.
        wants = self.step("wants").out.split()
        self.assertLessEqual({"tarrowin-check@COM2:.timer", "tarrowin-check@COM2\\x3a.timer"},
                             set(wants))
        plain = self.unit_step("spelled-plain").show
        escaped = self.unit_step("spelled-escaped").show
        self.assertNotEqual(plain["Id"], escaped["Id"])
        self.assertIn("--port COM2: ", escaped["ExecStart"])

    def test_hardening_holds_under_the_running_manager(self):
        report = self.step("security").out
        levels = dict(re.findall(r"Overall exposure level for (\S+): ([\d.]+)", report))
        self.assertEqual(sorted(levels), ["tarrowin-check-net@COM4:.service",
                                          "tarrowin-check@COM2:.service"], report)
        print("exposure: " + ", ".join("%s %s" % item for item in sorted(levels.items())))
        for unit, level in levels.items():
            with self.subTest(unit):
                self.assertLessEqual(float(level), MOST_EXPOSURE)

    def http_answer(self, name):
        """(status code, body) of an http_get step."""
        text = self.step(name).out
        head, _, body = text.partition("\n\n")
        return int(head.split(" ")[1]), body

    def test_the_exporter_is_enabled_and_probes_each_kind_of_port(self):
        self.assertEqual(self.step("exporter-enable").rc, 0, self.step("exporter-enable").out)
        self.assertEqual(self.step("exporter-enabled").out.strip(), "enabled")
        expected = {"exporter-healthy": ("COM2:", 1), "exporter-network": ("COM4:", 1),
                    "exporter-silent": ("COM3:", 0)}
        for name, (port, success) in expected.items():
            with self.subTest(name):
                samples = self.metrics(name)
                self.assertIn("\nprobe_success %d\n" % success, self.step(name).out)
                self.assertEqual(
                    samples['tarrowin_check_success{port="%s",test="link"}' % port], success)
        failures = {sample: value for sample, value in self.metrics("exporter-silent").items()
                    if sample.startswith("tarrowin_check_failure{")}
        self.assertEqual(failures,
                         {'tarrowin_check_failure{port="COM3:",test="link",kind="no-data"}': 1})
        status, body = self.http_answer("exporter-path")
        self.assertEqual(status, 400, body)
        self.assertIn("not a port name", body)

    def test_the_exporter_serves_its_own_metrics(self):
        served = self.metrics("exporter-metrics")
        self.assertGreaterEqual(
            served['tarrowin_exporter_probes_total{module="link",result="success"}'], 2)
        self.assertGreaterEqual(
            served['tarrowin_exporter_probes_total{module="link",result="failure"}'], 1)
        self.assertTrue(any(sample.startswith("tarrowin_exporter_build_info{")
                            for sample in served), served)

    def test_the_exporter_runs_as_a_user_of_its_own_in_dialout(self):
        show = self.unit_step("exporter").show
        self.assertEqual((show["DynamicUser"], show["SupplementaryGroups"]), ("yes", "dialout"))
        fields = dict(line.split(":", 1) for line in self.step("exporter-process").out.splitlines()
                      if line.startswith(("Uid:", "Gid:", "Groups:")))
        dialout = [line for line in self.step("exporter-process").out.splitlines()
                   if line.startswith("dialout:")]
        self.assertEqual(len(dialout), 1, self.step("exporter-process").out)
        for kind in ("Uid", "Gid"):
            ids = {int(value) for value in fields[kind].split()}
            self.assertEqual(len(ids), 1, fields)
            self.assertIn(ids.pop(), DYNAMIC_UIDS)
        self.assertIn(dialout[0].split(":")[2], fields["Groups"].split())

    def test_the_exporter_keeps_to_serial_lines(self):
        step, found = self.probed("exporter")
        self.assertEqual(found, {"/dev/ttyS1": "open", "/dev/null": "open",
                                 FOREIGN_DEVICES[0]: "refused", FOREIGN_DEVICES[1]: "refused"},
                         step.journal)
        for device in FOREIGN_DEVICES:
            # The device rules refuse it, not its mode: nobody opens it outside the unit.
            self.assertIn("probe refused %s: Operation not permitted" % device, step.journal)
            self.assertIn("probe open " + device, self.step("exporter-devices-outside").out)

    def test_stopping_the_exporter_mid_probe_ends_the_test_and_frees_the_port(self):
        stop = self.step("exporter-stop")
        self.assertEqual(stop.rc, 0, stop.out)
        step = self.assertRan("exporter")
        self.assertEqual(step.show["ActiveState"], "inactive")
        status, body = self.http_answer("exporter-stopped-probe")
        self.assertEqual(status, 200, body)
        self.assertIn("\nprobe_success 0\n", body)
        self.assertIn('kind="internal"} 1', body)
        self.assertIn("the exporter is stopping", step.journal)
        free = self.step("exporter-port-free")
        self.assertEqual(free.rc, 0, free.out)
        self.assertIn("free /run/lock/tarrowin/mutex-", free.out)


class Upgrade(UnitChecks):
    """The single package of 1.0.0, its timers enabled, upgraded in place."""

    group = "upgrade"

    def test_the_timers_stay_enabled_and_running(self):
        self.assertEqual(self.step("upgrade").rc, 0, self.step("upgrade").out)
        self.assertEqual(self.step("enabled").out.split(), ["enabled", "enabled"])
        self.assertEqual(self.step("active").out.split(), ["active", "active"])

    def test_the_files_are_the_new_packages(self):
        new = dict(name[:-len(".deb")].split("_")[:2]
                   for name in self.step("new-packages").out.split())
        owners = dict(line.split(": ", 1)[::-1] for line in self.step("owners").out.splitlines())
        expected = {
            "/usr/bin/tarrowin-check": "tarrowin-check",
            "/usr/lib/systemd/system/tarrowin-check@.timer": "tarrowin-check",
            "/usr/lib/systemd/system/tarrowin-check-net@.service": "tarrowin-check",
            "/usr/lib/tmpfiles.d/tarrowin-test.conf": "tarrowin-check"}
        if "tarrowin-test" in new:
            expected["/usr/bin/tarrowin-test"] = "tarrowin-test"
        self.assertEqual(owners, expected)
        # Each new package installed at its version; a build without the dialog upgrades to
        # tarrowin-check alone, and the old dialog package is gone.
        installed = {}
        for line in self.step("versions").out.splitlines():
            package, version, status = line.split(" ")[:3]
            if status == "ii":
                installed[package] = version
        self.assertEqual(installed, new)
        self.assertEqual(self.step("lock-folder").out.strip(), "2775 root dialout")

    def test_the_running_manager_takes_the_new_units(self):
        # 1.0.0's network service could not open a dialog user's lock file; the new one can.
        old = self.assertRan("old-net", "exit-code", OPEN_FAILURE)
        self.assertIn("Permission denied", old.journal)
        new = self.assertRan("new-net")
        self.assertEqual((new.show["NeedDaemonReload"], new.show["SupplementaryGroups"]),
                         ("no", "dialout"))
        self.assertRan("new-local")


GROUPS = [Units, Upgrade]


def main():
    return uart_checks.checks_command(sys.modules[__name__], "systemd_harness.py")


if __name__ == "__main__":
    sys.exit(main())
