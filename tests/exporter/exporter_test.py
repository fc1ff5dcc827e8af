#!/usr/bin/python3
"""tarrowin-exporter with real parts: simulators on ptys, ser2net, Prometheus, curl.

CTest passes the programs in TARROWIN_EXPORTER, TARROWIN_CHECK and TARROWIN_MODEM_SIM and
names the test class to run on the command line. Everything listens on loopback.
"""

import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
from modem_sim import ModemSim, stop_process  # noqa: E402
from network_servers import Ser2net, free_port  # noqa: E402

EXPORTER = os.environ["TARROWIN_EXPORTER"]
CHECK = os.environ["TARROWIN_CHECK"]
SIM = os.environ["TARROWIN_MODEM_SIM"]
EXAMPLES = os.path.join(HERE, "..", "..", "programs", "exporter", "examples")
HEALTHY_STATUS = r"1095 0 5 6 7 0000 0 8 9 10 4520\r\n"
START_TIMEOUT_S = 20
# A probe's answer never takes longer than the longest test and its lock wait.
PROBE_BOUND_S = 45


def samples(exposition):
    """{(name, frozenset of labels): value} of a text exposition."""
    found = {}
    for line in exposition.splitlines():
        match = re.match(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$', line)
        if line.startswith("#") or not match:
            continue
        labels = frozenset(re.findall(r'([a-zA-Z_]\w*)="((?:[^"\\]|\\.)*)"', match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def failure_kinds(exposition):
    return {dict(labels)["kind"] for (name, labels), value in samples(exposition).items()
            if name == "tarrowin_check_failure" and value == 1}


class Site:
    """A ports file, the simulators behind it and a lock folder of their own."""

    def __init__(self):
        self.work = tempfile.TemporaryDirectory(prefix="tarrowin-exporter-")
        self.root = self.work.name
        os.makedirs(os.path.join(self.root, "tarrowin"))
        os.makedirs(os.path.join(self.root, "locks"))
        self.lines, self.servers = [], []

    def simulator(self, number, args=()):
        sim = ModemSim(SIM, os.path.join(self.root, "com%d" % number), args)
        self.servers.append(sim)
        self.lines.append("COM%d: %s" % (number, sim.link))
        return sim

    def network_port(self, number, args=()):
        sim = ModemSim(SIM, os.path.join(self.root, "net%d" % number), args)
        server = Ser2net(self.root, sim.device)
        self.servers += [server, sim]
        self.lines.append("COM%d: rfc2217://127.0.0.1:%d" % (number, server.rfc2217_port))
        return server

    def env(self):
        # Replaced whole, never truncated in place: checks started beside this call read it.
        folder = os.path.join(self.root, "tarrowin")
        descriptor, written = tempfile.mkstemp(dir=folder, prefix=".ports.conf.")
        with os.fdopen(descriptor, "w") as ports:
            ports.write("".join(line + "\n" for line in self.lines))
        os.chmod(written, 0o644)
        os.replace(written, os.path.join(folder, "ports.conf"))
        env = dict(os.environ, XDG_CONFIG_HOME=self.root,
                   TARROWIN_LOCK_DIR=os.path.join(self.root, "locks"))
        env.pop("TARROWIN_DEVICE_DIR", None)
        return env

    def close(self):
        for server in reversed(self.servers):
            server.stop()
        self.work.cleanup()


class Exporter:
    """tarrowin-exporter on a loopback port of its choosing, read from its first log line."""

    def __init__(self, site, *flags):
        self.log_path = os.path.join(site.root, "exporter-%d.log" % free_port())
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [EXPORTER, "--web.listen-address=127.0.0.1:0", "--check.program=" + CHECK, *flags],
            env=site.env(), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline and self.process.poll() is None:
            match = re.search(r"listening on (https?)://(\S+?),? ", self.text())
            if match:
                self.scheme, self.address = match.groups()
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("exporter did not start: " + self.text())

    def text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def url(self, path):
        return "%s://%s%s" % (self.scheme, self.address, path)

    def probe(self, target, module, timeout_s=None, accept=None):
        """(status, body) of a plain-HTTP probe."""
        query = urllib.parse.urlencode({"target": target, "module": module})
        request = urllib.request.Request(self.url("/probe?" + query))
        if timeout_s is not None:
            request.add_header("X-Prometheus-Scrape-Timeout-Seconds", str(timeout_s))
        if accept:
            request.add_header("Accept", accept)
        try:
            with urllib.request.urlopen(request, timeout=PROBE_BOUND_S) as response:
                return response.status, response.read().decode(), response.headers
        except urllib.error.HTTPError as refused:
            return refused.code, refused.read().decode(), refused.headers

    def stop(self):
        stop_process(self.process, grace_s=30)
        self.log.close()


def check_now(site, port, test="link"):
    """A bare tarrowin-check run: its JSON, to see that a port is free again."""
    run = subprocess.run([CHECK, "--json", "--port", port, test], env=site.env(),
                         capture_output=True, timeout=PROBE_BOUND_S)
    return json.loads(run.stdout)


class Prometheus:
    """A real Prometheus server with the given configuration, its API on a loopback port."""

    def __init__(self, work, name, config):
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        for example in ("tarrowin-exporter-alerts.rules.yml",):
            with open(os.path.join(EXAMPLES, example)) as source, \
                    open(os.path.join(self.folder, example), "w") as copy:
                copy.write(source.read())
        self.config = os.path.join(self.folder, "prometheus.yml")
        with open(self.config, "w") as out:
            yaml.safe_dump(config, out)
        self.address = "127.0.0.1:%d" % free_port()
        self.log = open(os.path.join(self.folder, "log"), "wb")
        self.process = subprocess.Popen(
            ["prometheus", "--config.file=" + self.config, "--web.listen-address=" + self.address,
             "--storage.tsdb.path=" + os.path.join(self.folder, "data")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def query(self, expression):
        url = "http://%s/api/v1/query?%s" % (self.address,
                                             urllib.parse.urlencode({"query": expression}))
        try:
            with urllib.request.urlopen(url, timeout=5) as response:
                return json.load(response)["data"]["result"]
        except OSError:
            return None

    def stop(self):
        stop_process(self.process, grace_s=10)
        self.log.close()


def wait_for(condition, timeout_s, step_s=0.5):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step_s)
    return condition()


def sharded_config(shard, targets_file, interval_s, timeout_s):
    """The shipped two-server configuration for one shard, with a short schedule."""
    with open(os.path.join(EXAMPLES, "prometheus-sharded.yml")) as shipped:
        config = yaml.safe_load(shipped)
    config["global"]["scrape_interval"] = "%ds" % interval_s
    config["global"]["external_labels"]["shard"] = str(shard)
    jobs = [job for job in config["scrape_configs"] if job["job_name"] == "tarrowin_link"]
    for job in jobs:
        job["scrape_timeout"] = "%ds" % timeout_s
        job["file_sd_configs"] = [{"files": [targets_file]}]
        keep = [step for step in job["relabel_configs"] if step.get("action") == "keep"]
        keep[0]["regex"] = str(shard)
    config["scrape_configs"] = jobs
    return config


class Sharding(unittest.TestCase):
    """Two Prometheus servers share a site's ports by the shipped hashmod relabelling."""

    PORTS = {"COM1:": (1, "healthy"), "COM2:": (0, "no-data"), "COM3:": (0, "mismatch"),
             "COM4:": (1, "rfc2217"), "COM5:": (0, "no-port")}

    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.close)
        self.site.simulator(1, ["--status", HEALTHY_STATUS])
        self.site.simulator(2, ["--silent"])
        self.site.simulator(3, ["--crlf"])
        self.site.network_port(4)
        self.exporter = Exporter(self.site)
        self.addCleanup(self.exporter.stop)

    def test_every_port_is_scraped_by_exactly_one_server_with_its_result(self):
        targets = os.path.join(self.site.root, "targets.yml")
        with open(targets, "w") as out:
            yaml.safe_dump([{"targets": sorted(self.PORTS),
                             "labels": {"exporter": self.exporter.address}}], out)
        servers = [Prometheus(self.site.root, "prometheus-%d" % shard,
                              sharded_config(shard, targets, interval_s=15, timeout_s=14))
                   for shard in (0, 1)]
        for server in servers:
            self.addCleanup(server.stop)

        def every_port_seen():
            results = [server.query('probe_success{job="tarrowin_link"}') for server in servers]
            seen = sum(len(result or []) for result in results)
            return results if seen >= len(self.PORTS) else None

        results = wait_for(every_port_seen, 60)
        self.assertIsNotNone(results, self.exporter.text())
        by_server = [{entry["metric"]["instance"]: float(entry["value"][1]) for entry in result}
                     for result in results]
        self.assertFalse(set(by_server[0]) & set(by_server[1]), by_server)
        found = {**by_server[0], **by_server[1]}
        expected = {"%s/%s" % (self.exporter.address, port): float(success)
                    for port, (success, _) in self.PORTS.items()}
        self.assertEqual(found, expected, self.exporter.text())
        kinds = {}
        for server in servers:
            for entry in server.query("tarrowin_check_failure") or []:
                kinds[entry["metric"]["port"]] = entry["metric"]["kind"]
        self.assertEqual(kinds, {port: kind for port, (success, kind) in self.PORTS.items()
                                 if not success})


class Examples(unittest.TestCase):
    """The shipped configurations and rules pass promtool as they are, and the README shows the
    scrape configuration whole."""

    def test_the_readme_shows_the_scrape_configuration_whole(self):
        with open(os.path.join(EXAMPLES, "prometheus.yml")) as config, \
                open(os.path.join(HERE, "..", "..", "README.md")) as readme:
            self.assertIn("```yaml\n" + config.read() + "```\n", readme.read())

    def test_configurations_rules_and_rule_tests_pass_promtool(self):
        with tempfile.TemporaryDirectory() as work:
            for name in os.listdir(EXAMPLES):
                with open(os.path.join(EXAMPLES, name)) as source, \
                        open(os.path.join(work, name), "w") as copy:
                    copy.write(source.read())
            runs = [["check", "config", os.path.join(work, "prometheus.yml")],
                    ["check", "config", os.path.join(work, "prometheus-sharded.yml")],
                    ["check", "rules", os.path.join(work, "tarrowin-exporter-alerts.rules.yml")],
                    ["test", "rules", os.path.join(HERE, "alerts.test.yml")]]
            for args in runs:
                with self.subTest(" ".join(args[:2])):
                    run = subprocess.run(["promtool", *args], capture_output=True, timeout=60)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


def make_certificates(folder):
    """A CA, a server certificate for 127.0.0.1 and a client certificate signed by it, and a
    self-signed stranger."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
            "ca.crt", "-days", "2", "-subj", "/CN=test CA")
    for name, extension in (("server", "subjectAltName=IP:127.0.0.1"),
                            ("client", "extendedKeyUsage=clientAuth")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                name + ".csr", "-subj", "/CN=" + name)
        with open(os.path.join(folder, name + ".ext"), "w") as ext:
            ext.write(extension + "\n")
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", name + ".ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "stranger.key", "-out",
            "stranger.crt", "-days", "2", "-subj", "/CN=stranger")


def bcrypt(password):
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))


def curl(*args):
    run = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time",
                          "20", *args], capture_output=True, timeout=30)
    return run.stdout.decode()


class WebConfig(unittest.TestCase):
    """TLS and basic authentication from a web configuration in the exporter-toolkit's format."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.site.simulator(2)
        make_certificates(cls.site.root)
        config = {"tls_server_config": {"cert_file": "server.crt", "key_file": "server.key",
                                        "min_version": "TLS12"},
                  "basic_auth_users": {"prometheus": bcrypt("right horse")}}
        cls.web_config = os.path.join(cls.site.root, "web.yml")
        with open(cls.web_config, "w") as out:
            yaml.safe_dump(config, out)
        cls.exporter = Exporter(cls.site, "--web.config.file=" + cls.web_config)
        cls.probe = cls.exporter.url("/probe?target=COM2:&module=link")

    @classmethod
    def tearDownClass(cls):
        cls.exporter.stop()
        cls.site.close()

    def test_curl_gets_in_with_the_password_and_is_refused_without(self):
        ca = os.path.join(self.site.root, "ca.crt")
        cases = [
            ("right password", ["--cacert", ca, "-u", "prometheus:right horse", self.probe], "200"),
            ("wrong password", ["--cacert", ca, "-u", "prometheus:wrong", self.probe], "401"),
            ("unknown user", ["--cacert", ca, "-u", "someone:right horse", self.probe], "401"),
            ("no password", ["--cacert", ca, self.probe], "401"),
            ("plain HTTP", [self.probe.replace("https://", "http://")], "000"),
            ("TLS 1.1", ["--cacert", ca, "--tls-max", "1.1", "-u", "prometheus:right horse",
                         self.probe], "000"),
        ]
        for name, args, status in cases:
            with self.subTest(name):
                self.assertEqual(curl(*args), status)

    def test_prometheus_scrapes_with_its_tls_config_and_basic_auth(self):
        def job(name, password):
            return {"job_name": name, "scheme": "https", "metrics_path": "/probe",
                    "params": {"module": ["link"], "target": ["COM2:"]},
                    "tls_config": {"ca_file": os.path.join(self.site.root, "ca.crt")},
                    "basic_auth": {"username": "prometheus", "password": password},
                    "static_configs": [{"targets": [self.exporter.address]}]}
        config = {"global": {"scrape_interval": "2s", "scrape_timeout": "2s"},
                  "scrape_configs": [job("right", "right horse"), job("wrong", "wrong")]}
        server = Prometheus(self.site.root, "prometheus-tls-%d" % free_port(), config)
        self.addCleanup(server.stop)
        ups = wait_for(lambda: {entry["metric"]["job"]: entry["value"][1]
                                for entry in server.query("up") or []} or None, 30)
        ups = wait_for(lambda: (lambda found: found if len(found) == 2 else None)(
            {entry["metric"]["job"]: entry["value"][1] for entry in server.query("up") or []}),
            30)
        self.assertEqual(ups, {"right": "1", "wrong": "0"})
        success = server.query('probe_success{job="right"}')
        self.assertEqual([entry["value"][1] for entry in success], ["1"])

    def test_client_certificates_when_the_config_requires_them(self):
        config = {"tls_server_config": {"cert_file": "server.crt", "key_file": "server.key",
                                        "client_ca_file": "ca.crt",
                                        "client_auth_type": "RequireAndVerifyClientCert"}}
        path = os.path.join(self.site.root, "web-mtls.yml")
        with open(path, "w") as out:
            yaml.safe_dump(config, out)
        exporter = Exporter(self.site, "--web.config.file=" + path)
        self.addCleanup(exporter.stop)
        root = self.site.root
        ca = ["--cacert", os.path.join(root, "ca.crt")]
        url = exporter.url("/metrics")
        with_cert = ["--cert", os.path.join(root, "client.crt"),
                     "--key", os.path.join(root, "client.key")]
        self.assertEqual(curl(*ca, *with_cert, url), "200")
        self.assertNotEqual(curl(*ca, url), "200")
        # A certificate the CA did not sign is no better than none.
        self.assertNotEqual(curl(*ca, "--cert", os.path.join(root, "stranger.crt"),
                                 "--key", os.path.join(root, "stranger.key"), url), "200")

    def test_bad_web_configs_stop_the_start_with_the_reason(self):
        cases = [
            ("unknown key", {"tls_server_config": {"cert_file": "server.crt",
                                                   "key_file": "server.key", "certfile": "x"}},
             "unknown key certfile"),
            ("plain password", {"basic_auth_users": {"prometheus": "secret"}}, "not a bcrypt hash"),
            ("missing key file", {"tls_server_config": {"cert_file": "server.crt"}},
             "needs both cert_file and key_file"),
            ("bad version", {"tls_server_config": {"cert_file": "server.crt",
                                                   "key_file": "server.key",
                                                   "min_version": "TLS14"}}, "min_version"),
        ]
        for name, config, reason in cases:
            with self.subTest(name):
                path = os.path.join(self.site.root, "bad.yml")
                with open(path, "w") as out:
                    yaml.safe_dump(config, out)
                run = subprocess.run([EXPORTER, "--web.listen-address=127.0.0.1:0",
                                      "--check.program=" + CHECK, "--web.config.file=" + path],
                                     capture_output=True, timeout=20)
                self.assertEqual(run.returncode, 1)
                self.assertIn(reason, run.stderr.decode())
        with open(os.path.join(self.site.root, "bad.yml"), "w") as out:
            out.write("tls_server_config: [unclosed\n")
        run = subprocess.run([EXPORTER, "--web.config.file=" + path], capture_output=True,
                             timeout=20)
        self.assertEqual(run.returncode, 1)
        self.assertIn("bad.yml", run.stderr.decode())


def raw_exchange(address, data, read_timeout_s=15):
    """What the server answers to raw bytes, up to its closing the connection."""
    host, port = address.rsplit(":", 1)
    with socket.create_connection((host, int(port)), timeout=read_timeout_s) as connection:
        connection.sendall(data)
        answer = b""
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                answer += chunk
                if b"\r\n\r\n" in answer and b"Connection: close" not in answer:
                    break
        except socket.timeout:
            pass
    return answer


class Requests(unittest.TestCase):
    """What a scrape may ask, and what a client that misbehaves gets."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.site.simulator(2, ["--status", HEALTHY_STATUS])
        cls.site.simulator(3, ["--silent"])
        cls.site.simulator(4, ["--delay", "7000", "--status", HEALTHY_STATUS])
        cls.exporter = Exporter(cls.site, "--probe.max-in-flight=2")

    @classmethod
    def tearDownClass(cls):
        cls.exporter.stop()
        cls.site.close()

    def test_targets_and_modules_other_than_com_names_are_refused_with_the_reason(self):
        cases = [
            ("/dev/ttyS0", "link", "not a port name"),
            ("rfc2217://192.0.2.1:2217", "link", "not a port name"),
            ("../com2", "link", "not a port name"),
            ("COM2", "link", "not a port name"),
            ("COM1234:", "link", "longer than 7"),
            ("COM2:", "dial", "not link or status"),
            ("COM2:", "", "module parameter is missing"),
            ("", "link", "target parameter is missing"),
        ]
        for target, module, reason in cases:
            with self.subTest(target=target, module=module):
                status, body, _ = self.exporter.probe(target, module)
                self.assertEqual(status, 400)
                self.assertIn(reason, body)

    def test_malformed_and_oversized_requests_get_an_error_status(self):
        address = self.exporter.address
        cases = [
            # Not HTTP at all: the connection is closed without an answer.
            ("garbage request line", b"\x00\x01\x02 nonsense\r\n\r\n", (b"400", b"")),
            ("header without colon", b"GET /metrics HTTP/1.1\r\nHost: x\r\nbroken\r\n\r\n",
             (b"400",)),
            ("oversized header", b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 40000 +
             b"\r\n\r\n", (b"431", b"413", b"414")),
            ("oversized url", b"GET /probe?target=" + b"C" * 40000 + b" HTTP/1.1\r\nHost: x"
             b"\r\n\r\n", (b"414", b"431", b"413")),
            ("unknown path", b"GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", (b"404",)),
            ("POST", b"POST /probe HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
             (b"405",)),
        ]
        for name, data, statuses in cases:
            with self.subTest(name):
                answer = raw_exchange(address, data)
                self.assertTrue(any(answer.startswith(b"HTTP/1.1 " + status) if status
                                    else answer == b"" for status in statuses), answer[:200])
        status, _, _ = self.exporter.probe("COM2:", "link")
        self.assertEqual(status, 200)

    def test_a_client_that_trickles_its_request_is_cut_off_while_others_are_served(self):
        host, port = self.exporter.address.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=30) as slow:
            started = time.monotonic()
            closed_after = None
            for byte in b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 100:
                try:
                    slow.sendall(bytes([byte]))
                except OSError:
                    closed_after = time.monotonic() - started
                    break
                if byte == ord("X"):
                    status, body, _ = self.exporter.probe("COM2:", "link")
                    self.assertEqual((status, samples(body)[("probe_success", frozenset())]),
                                     (200, 1))
                slow.settimeout(1)
                try:
                    if slow.recv(1) == b"":
                        closed_after = time.monotonic() - started
                        break
                except socket.timeout:
                    pass
            self.assertIsNotNone(closed_after, "the slow client was never cut off")
            self.assertLess(closed_after, 30)

    def test_a_client_that_leaves_mid_probe_lets_the_test_end_and_frees_the_port(self):
        host, port = self.exporter.address.rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=5) as leaving:
            leaving.sendall(b"GET /probe?target=COM3:&module=link HTTP/1.1\r\nHost: x\r\n\r\n")
            time.sleep(1)
        ended = wait_for(lambda: "probe COM3: link: failure no-data" in self.exporter.text(), 20,
                         step_s=0.05)
        self.assertTrue(ended, self.exporter.text())
        self.assertEqual(check_now(self.site, "COM3:")["failure"], "no-data")

    def test_a_scrape_timeout_that_is_no_number_leaves_the_test_its_own_time_outs(self):
        for header in ("abc", "-1", "0", "1e300", "inf", "nan", "2s"):
            with self.subTest(header=header):
                status, body, _ = self.exporter.probe("COM2:", "link", timeout_s=header)
                self.assertEqual((status, samples(body)[("probe_success", frozenset())]),
                                 (200, 1))

    def test_the_deadline_ends_the_test_early_and_says_so(self):
        started = time.monotonic()
        status, body, _ = self.exporter.probe("COM3:", "link", timeout_s=2.5)
        seconds = time.monotonic() - started
        self.assertEqual(status, 200)
        found = samples(body)
        self.assertEqual(found[("probe_success", frozenset())], 0)
        self.assertEqual(failure_kinds(body), {"deadline"})
        self.assertLess(seconds, 5)
        self.assertIn("deadline came before the link test on COM3:", self.exporter.text())
        # The test was ended the normal way: nothing holds the port.
        self.assertEqual(check_now(self.site, "COM3:")["failure"], "no-data")

    def test_concurrent_scrapes_share_a_test_and_modules_take_turns(self):
        answers = {}

        def scrape(name, module):
            answers[name] = self.exporter.probe("COM4:", module, timeout_s=30)

        threads = [threading.Thread(target=scrape, args=(name, module)) for name, module in
                   (("first", "status"), ("second", "status"), ("other module", "link"))]
        for thread in threads:
            thread.start()
            time.sleep(0.3)
        for thread in threads:
            thread.join(PROBE_BOUND_S)
        for name in ("first", "second"):
            self.assertEqual(samples(answers[name][1])[("probe_success", frozenset())], 1, name)
        # The link check waited for the status query instead of failing on its lock.
        self.assertEqual(samples(answers["other module"][1])[("probe_success", frozenset())], 1)
        with urllib.request.urlopen(self.exporter.url("/metrics"), timeout=5) as response:
            own = samples(response.read().decode())
        self.assertGreaterEqual(own[("tarrowin_exporter_probes_shared_total",
                                     frozenset({("module", "status")}))], 1)

    def test_tests_past_the_bound_are_refused_as_such(self):
        answers = []
        threads = [threading.Thread(target=lambda: answers.append(
            self.exporter.probe("COM4:", "status", timeout_s=30))),
            threading.Thread(target=lambda: answers.append(
                self.exporter.probe("COM3:", "link", timeout_s=30)))]
        for thread in threads:
            thread.start()
        time.sleep(1)
        status, body, _ = self.exporter.probe("COM2:", "link")
        for thread in threads:
            thread.join(PROBE_BOUND_S)
        self.assertEqual(status, 503)
        self.assertIn("tests are in flight, the bound of --probe.max-in-flight", body)

    def test_openmetrics_when_the_scraper_asks_for_it(self):
        accept = ("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                  "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
        status, body, headers = self.exporter.probe("COM2:", "status", accept=accept)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("application/openmetrics-text"))
        self.assertTrue(body.endswith("# EOF\n"))
        from prometheus_client.openmetrics import parser
        families = {family.name for family in parser.text_string_to_metric_families(body)}
        self.assertLessEqual({"probe_success", "tarrowin_check_success",
                              "tarrowin_modem_signal_strength"}, families)
        _, text, headers = self.exporter.probe("COM2:", "status")
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        checked = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                                 capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)


class Shutdown(unittest.TestCase):
    """SIGTERM while tests run: each ends early, its port closed, and the exporter ends."""

    def test_sigterm_ends_the_running_tests_the_normal_way(self):
        site = Site()
        self.addCleanup(site.close)
        for number in (2, 3, 4):
            site.simulator(number, ["--silent"])
        exporter = Exporter(site)
        answers = []
        threads = [threading.Thread(target=lambda port=port: answers.append(
            exporter.probe(port, "link"))) for port in ("COM2:", "COM3:", "COM4:")]
        for thread in threads:
            thread.start()
        wait_for(lambda: len(children_of(exporter.process.pid)) == 3, 10, step_s=0.05)
        self.assertEqual(len(children_of(exporter.process.pid)), 3)
        exporter.process.send_signal(signal.SIGTERM)
        self.assertEqual(exporter.process.wait(timeout=15), 0)
        for thread in threads:
            thread.join(15)
        exporter.stop()
        self.assertEqual(len(answers), 3)
        for status, body, _ in answers:
            self.assertEqual((status, failure_kinds(body)), (200, {"internal"}))
        checks = {}
        runs = [threading.Thread(target=lambda port=port: checks.update(
            {port: check_now(site, port)["failure"]})) for port in ("COM2:", "COM3:", "COM4:")]
        for run in runs:
            run.start()
        for run in runs:
            run.join(PROBE_BOUND_S)
        self.assertEqual(checks, {"COM2:": "no-data", "COM3:": "no-data", "COM4:": "no-data"})
        self.assertIn("stopped", exporter.text())


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


if __name__ == "__main__":
    unittest.main()
