#!/usr/bin/python3
"""tarrowin-check's metrics with the real monitoring parts: promtool, node exporter, Prometheus.

Everything listens on 127.0.0.1 at ports picked at run time and is stopped by the test.
CTest passes the programs in TARROWIN_CHECK and TARROWIN_MODEM_SIM and names the test class
to run on the command line.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

import yaml
from prometheus_client.openmetrics import parser as openmetrics

HERE = os.path.dirname(os.path.abspath(__file__))
from check_run import CHECK, SIM, CheckRun, Simulator  # noqa: E402
from modem_sim import stop_process  # noqa: E402

RULES = os.path.join(HERE, "..", "..", "programs", "fleet", "tarrowin-alerts.rules.yml")
SCRAPE_CONFIG = os.path.join(HERE, "..", "..", "programs", "fleet", "prometheus.yml")
RULE_TESTS = os.path.join(HERE, "alerts.test.yml")
README = os.path.join(HERE, "..", "..", "README.md")
START_TIMEOUT_S = 20
SCRAPE_TIMEOUT_S = 30


def promtool(*args, stdin=None):
    return subprocess.run(["promtool", *args], input=stdin, capture_output=True, timeout=60)


def free_port():
    """A port nothing listens on now; the server that gets it binds it a moment later."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def http_get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as response:
        return response.read().decode("utf-8")


class Server:
    """A server process on a loopback port, up once its URL answers, stopped on exit."""

    def __init__(self, argv_for_address, probe_path, log_dir, name):
        for _ in range(5):  # another program may take the free port before we bind it
            self.address = "127.0.0.1:%d" % free_port()
            self.log = open(os.path.join(log_dir, name + ".log"), "wb")
            self.process = subprocess.Popen(argv_for_address(self.address), stdout=self.log,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            if self._wait_up(probe_path):
                return
            self.stop()
        raise RuntimeError("%s did not start; see %s" % (name, self.log.name))

    def url(self, path):
        return "http://%s%s" % (self.address, path)

    def _wait_up(self, probe_path):
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                http_get(self.url(probe_path), timeout=1)
                return True
            except OSError:
                time.sleep(0.1)
        return False

    def stop(self):
        stop_process(self.process, grace_s=10)
        self.log.close()


def node_exporter(textfile_dir, log_dir, name):
    return Server(lambda address: [
        "prometheus-node-exporter", "--web.listen-address=" + address,
        "--collector.disable-defaults", "--collector.textfile",
        "--collector.textfile.directory=" + textfile_dir], "/metrics", log_dir, name)


def samples(exposition):
    """{(name, frozenset of (label, value)): value} of a text exposition, comments left out."""
    pattern = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
    label = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
    found = {}
    for line in exposition.splitlines():
        match = pattern.match(line)
        if line.startswith("#") or not match:
            continue
        labels = frozenset((key, re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n"
                                        else m.group(1), value))
                           for key, value in label.findall(match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def openmetrics_families(exposition):
    """{name: family} as an OpenMetrics 1.0 parser reads it; raises on anything invalid."""
    return {family.name: family for family in
            openmetrics.text_string_to_metric_families(exposition.decode("utf-8"))}


def key(name, **labels):
    return (name, frozenset(labels.items()))


def run_with_metrics(device_dir, textfile_dir, port, test, *extra):
    return CheckRun(device_dir, ["--port", port, "--textfile-dir", textfile_dir, *extra, test])


def textfile_path(textfile_dir, port, test):
    name = "".join(c if c.isascii() and (c.isalnum() or c == "-") else
                   "".join("_%02X" % b for b in c.encode()) for c in port)
    return os.path.join(textfile_dir, "tarrowin_%s_%s.prom" % (name, test))


# Each verdict, from a simulator made to misbehave the way that gives it (None: no simulator).
VERDICT_CASES = [
    ("confirmed", "link", [], 0),
    ("mismatch", "link", ["--crlf"], 4),
    ("no-data", "link", ["--silent"], 3),
    ("write-failed", "link", ["--stop-output"], 2),
    ("open-failed", "link", None, 2),
    ("reported", "status", [], 0),
    ("unparsed", "status", ["--status", r"1 2 3\r\n"], 4),
    ("open-failed", "status", None, 2),
]


class Exposition(unittest.TestCase):
    """Every verdict's file passes promtool, and stdout shows it as valid OpenMetrics."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.device_dir = os.path.join(cls.work.name, "ports")
        cls.textfile_dir = os.path.join(cls.work.name, "textfiles")
        os.mkdir(cls.device_dir)
        os.mkdir(cls.textfile_dir)
        sims, cls.runs = [], {}
        cls.wall_start = time.time()
        try:
            for number, (verdict, test, sim_args, _) in enumerate(VERDICT_CASES, start=1):
                if sim_args is not None:
                    sims.append(Simulator(cls.device_dir, number, sim_args))
                cls.runs[(verdict, test)] = run_with_metrics(
                    cls.device_dir, cls.textfile_dir, "COM%d:" % number, test, "--openmetrics")
            for run in cls.runs.values():
                run.finish()
            cls.wall_end = time.time()
        finally:
            for sim in sims:
                sim.stop()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_every_verdict_passes_promtool_and_names_its_state(self):
        for number, (verdict, test, _, status) in enumerate(VERDICT_CASES, start=1):
            with self.subTest(verdict=verdict, test=test):
                run = self.runs[(verdict, test)]
                self.assertEqual(run.status, status, run.stderr)
                port = "COM%d:" % number
                with open(textfile_path(self.textfile_dir, port, test), "rb") as written:
                    textfile = written.read()
                checked = promtool("check", "metrics", stdin=textfile)
                self.assertEqual((checked.returncode, checked.stdout, checked.stderr),
                                 (0, b"", b""))
                self.assertEqual(run.stdout, textfile + b"# EOF\n")
                families = openmetrics_families(run.stdout)
                self.assertEqual(families["tarrowin_check_success"].samples[0].value,
                                 1 if status == 0 else 0)
                found = samples(run.stdout.decode())
                self.assertEqual(found[key("tarrowin_check_verdict", port=port, test=test,
                                           verdict=verdict)], 1)
                self.assertEqual(sum(value for (name, _), value in found.items()
                                     if name == "tarrowin_check_verdict"), 1)
                self.assertEqual(found[key("tarrowin_check_success", port=port, test=test)],
                                 1 if status == 0 else 0)
                self.assertEqual(
                    any(name.startswith("tarrowin_modem_") for name, _ in found),
                    verdict == "reported")
                self.assertLessEqual(self.wall_start, found[key(
                    "tarrowin_check_timestamp_seconds", port=port, test=test)])
                self.assertLessEqual(found[key(
                    "tarrowin_check_timestamp_seconds", port=port, test=test)], self.wall_end)
                self.assertLess(0, found[key("tarrowin_check_duration_seconds", port=port,
                                             test=test)])
                self.assertLess(found[key("tarrowin_check_duration_seconds", port=port,
                                          test=test)], run.seconds)

    def test_the_folder_holds_no_temporary_files(self):
        self.assertEqual(sorted(os.listdir(self.textfile_dir)),
                         sorted(os.path.basename(textfile_path(self.textfile_dir,
                                                               "COM%d:" % number, test))
                                for number, (_, test, _, _) in enumerate(VERDICT_CASES, 1)))

    def test_any_port_name_gives_valid_labels_and_one_plain_file(self):
        port = 'a"b\\c\nd/..\u00e9'
        with tempfile.TemporaryDirectory() as textfile_dir:
            run = run_with_metrics(self.device_dir, textfile_dir, port, "link",
                                   "--openmetrics").finish()
            self.assertEqual(run.status, 2)
            with open(textfile_path(textfile_dir, port, "link"), "rb") as written:
                checked = promtool("check", "metrics", stdin=written.read())
            self.assertEqual((checked.returncode, checked.stderr), (0, b""))
            self.assertEqual(
                samples(run.stdout.decode())[key("tarrowin_check_success", port=port,
                                                 test="link")], 0)
            labels = openmetrics_families(run.stdout)["tarrowin_check_success"].samples[0].labels
            self.assertEqual(labels, {"port": port, "test": "link"})
            self.assertEqual(os.listdir(textfile_dir),
                             [os.path.basename(textfile_path(textfile_dir, port, "link"))])

    def test_text_and_json_on_stdout_stay_as_they_were(self):
        with tempfile.TemporaryDirectory() as textfile_dir:
            for mode, plain_args in (("text", []), ("json", ["--json"])):
                with self.subTest(mode):
                    plain = CheckRun(self.device_dir, [*plain_args, "--port", "COM99:", "link"])
                    plain.finish()
                    written = run_with_metrics(self.device_dir, textfile_dir, "COM99:", "link",
                                               *plain_args).finish()
                    self.assertEqual((written.status, written.stdout, written.stderr),
                                     (plain.status, plain.stdout, plain.stderr))
            self.assertTrue(os.path.exists(textfile_path(textfile_dir, "COM99:", "link")))

    def test_a_failed_write_fails_the_run(self):
        with tempfile.TemporaryDirectory() as work:
            not_a_folder = os.path.join(work, "file")
            open(not_a_folder, "w").close()
            for folder in (os.path.join(work, "missing"), not_a_folder):
                with self.subTest(folder):
                    run = run_with_metrics(self.device_dir, folder, "COM99:", "link",
                                           "--json").finish()
                    self.assertEqual(run.status, 5)
                    self.assertEqual(run.json()["exit_status"], 5)
                    self.assertIn(b"tarrowin-check: cannot make a temporary file for " +
                                  folder.encode(), run.stderr)
            self.assertEqual(os.listdir(work), ["file"])


class NodeExporter(unittest.TestCase):
    """A real node exporter serves the files of its textfile folder."""

    def test_serves_what_the_checks_wrote(self):
        with tempfile.TemporaryDirectory() as work:
            device_dir = os.path.join(work, "ports")
            textfile_dir = os.path.join(work, "textfiles")
            os.mkdir(device_dir)
            os.mkdir(textfile_dir)
            with Simulator(device_dir, 2, ["--status", r"3595 7 0 0 0 -0001 0 0 0 0 451\r\n"]), \
                    Simulator(device_dir, 3, ["--crlf"]):
                runs = [run_with_metrics(device_dir, textfile_dir, "COM2:", "status"),
                        run_with_metrics(device_dir, textfile_dir, "COM3:", "link")]
                self.assertEqual([run.finish().status for run in runs], [0, 4])
            exporter = node_exporter(textfile_dir, work, "node-exporter")
            try:
                found = samples(http_get(exporter.url("/metrics")))
            finally:
                exporter.stop()
        self.assertEqual(found[key("node_textfile_scrape_error")], 0)
        expected = {
            key("tarrowin_modem_signal_strength", port="COM2:"): 500,
            key("tarrowin_modem_error_number", port="COM2:"): 7,
            key("tarrowin_modem_range_meters", port="COM2:"): 45.1,
            key("tarrowin_modem_comm_failure", port="COM2:"): 1,
            key("tarrowin_modem_baud_bps", port="COM2:"): 1200,
            key("tarrowin_check_success", port="COM2:", test="status"): 1,
            key("tarrowin_check_success", port="COM3:", test="link"): 0,
            key("tarrowin_check_verdict", port="COM3:", test="link", verdict="mismatch"): 1,
        }
        self.assertEqual({k: found.get(k) for k in expected}, expected)


class PrometheusFleet(unittest.TestCase):
    """A Prometheus server scrapes one node exporter a host at 1 s and serves what each
    host's simulators told its checks, with the alert rules loaded."""

    HOSTS = 3

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.servers = []

    def tearDown(self):
        for server in reversed(self.servers):
            server.stop()
        self.work.cleanup()

    def check_host(self, host):
        """Host h: its status modem reports signal 1000 + h and a range of h metres; its link
        modem answers with CR LF line ends on host 0, a failing check, and is healthy
        elsewhere."""
        base = os.path.join(self.work.name, "host%d" % host)
        device_dir, textfile_dir = os.path.join(base, "ports"), os.path.join(base, "textfiles")
        os.makedirs(device_dir)
        os.makedirs(textfile_dir)
        status_reply = r"%d 0 0 0 0 0 1 0 0 0 %d\r\n" % (4095 - (1000 + host), 10 * host)
        with Simulator(device_dir, 2, ["--status", status_reply]), \
                Simulator(device_dir, 3, ["--crlf"] if host == 0 else []):
            runs = [run_with_metrics(device_dir, textfile_dir, "COM2:", "status"),
                    run_with_metrics(device_dir, textfile_dir, "COM3:", "link")]
            statuses = [run.finish().status for run in runs]
        self.assertEqual(statuses, [0, 4 if host == 0 else 0])
        return textfile_dir

    def start_prometheus(self, exporters):
        """The shipped scrape configuration, its rules beside it, with our hosts and 1 s."""
        with open(SCRAPE_CONFIG, encoding="utf-8") as shipped:
            settings = yaml.safe_load(shipped)
        settings["global"] = {"scrape_interval": "1s", "evaluation_interval": "1s"}
        settings["scrape_configs"][0]["static_configs"] = [
            {"targets": [exporter.address], "labels": {"host": "host%d" % host}}
            for host, exporter in enumerate(exporters)]
        config = os.path.join(self.work.name, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as out:
            yaml.safe_dump(settings, out)
        shutil.copy(RULES, self.work.name)
        storage = os.path.join(self.work.name, "tsdb")
        return Server(lambda address: [
            "prometheus", "--config.file=" + config, "--storage.tsdb.path=" + storage,
            "--web.listen-address=" + address], "/-/ready", self.work.name, "prometheus")

    def query(self, server, expression):
        reply = json.loads(http_get(server.url(
            "/api/v1/query?" + urllib.parse.urlencode({"query": expression}))))
        self.assertEqual(reply["status"], "success")
        return {(sample["metric"].get("host"), sample["metric"].get("port")):
                float(sample["value"][1]) for sample in reply["data"]["result"]}

    def wait_for(self, server, expression, count):
        deadline = time.monotonic() + SCRAPE_TIMEOUT_S
        while True:
            found = self.query(server, expression)
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.2)

    def test_serves_every_hosts_values(self):
        folders = [self.check_host(host) for host in range(self.HOSTS)]
        exporters = [node_exporter(folder, self.work.name, "node-exporter-%d" % host)
                     for host, folder in enumerate(folders)]
        self.servers.extend(exporters)
        prometheus = self.start_prometheus(exporters)
        self.servers.append(prometheus)

        signal_strength = self.wait_for(prometheus, "tarrowin_modem_signal_strength",
                                        self.HOSTS)
        self.assertEqual(signal_strength, {("host%d" % h, "COM2:"): 1000 + h
                                           for h in range(self.HOSTS)})
        self.assertEqual(self.query(prometheus, "tarrowin_modem_range_meters"),
                         {("host%d" % h, "COM2:"): float(h) for h in range(self.HOSTS)})
        self.assertEqual(self.query(prometheus, 'tarrowin_check_success{test="link"}'),
                         {("host%d" % h, "COM3:"): 0 if h == 0 else 1
                          for h in range(self.HOSTS)})
        self.assertEqual(self.query(prometheus, "tarrowin_check_verdict == 1"),
                         {**{("host%d" % h, "COM2:"): 1 for h in range(self.HOSTS)},
                          **{("host%d" % h, "COM3:"): 1 for h in range(self.HOSTS)}})

        rules = self.wait_for_rules(prometheus)
        self.assertEqual(sorted(rule["name"] for rule in rules),
                         ["TarrowinCheckFailing", "TarrowinCheckStale", "TarrowinLineLost",
                          "TarrowinSignalWeak"])
        self.assertEqual({rule["health"] for rule in rules}, {"ok"}, rules)
        pending = {alert["labels"]["host"] for rule in rules for alert in rule["alerts"]
                   if rule["name"] == "TarrowinCheckFailing"}
        self.assertEqual(pending, {"host0"})

    def wait_for_rules(self, server):
        deadline = time.monotonic() + SCRAPE_TIMEOUT_S
        while True:
            reply = json.loads(http_get(server.url("/api/v1/rules")))
            rules = [rule for group in reply["data"]["groups"] for rule in group["rules"]]
            evaluated = rules and all(rule.get("lastEvaluation", "").startswith("2")
                                      and rule["health"] != "unknown" for rule in rules)
            failing = [r for r in rules if r["name"] == "TarrowinCheckFailing" and r["alerts"]]
            if (evaluated and failing) or time.monotonic() > deadline:
                return rules
            time.sleep(0.2)


class AlertRules(unittest.TestCase):
    """The README's rules and scrape configuration load, and the rules fire for a silent
    modem, a lost line and a weak signal only."""

    def test_rules_are_valid_and_the_readme_shows_them_whole(self):
        checked = promtool("check", "rules", RULES)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(RULES, encoding="utf-8") as rules, open(README, encoding="utf-8") as readme:
            self.assertIn("```yaml\n" + rules.read() + "```\n", readme.read())

    def test_the_scrape_configuration_works_as_written_and_the_readme_shows_it_whole(self):
        with tempfile.TemporaryDirectory() as etc:
            shutil.copy(SCRAPE_CONFIG, etc)
            shutil.copy(RULES, etc)
            checked = promtool("check", "config", os.path.join(etc, "prometheus.yml"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(SCRAPE_CONFIG, encoding="utf-8") as config, \
                open(README, encoding="utf-8") as readme:
            self.assertIn("```yaml\n" + config.read() + "```\n", readme.read())

    def test_rules_fire_as_the_rule_tests_expect(self):
        tested = promtool("test", "rules", RULE_TESTS)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)


if __name__ == "__main__":
    if not (os.access(CHECK, os.X_OK) and os.access(SIM, os.X_OK)):
        sys.exit("set TARROWIN_CHECK and TARROWIN_MODEM_SIM to the two programs")
    unittest.main()
