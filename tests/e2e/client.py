"""Running the headless client and a rate-limited nginx for the end-to-end
tests, and the set-up the test classes share."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(ROOT, os.environ.get("BREVLIN_E2E_BUILD", "build/linux"))
PROGRAM = os.path.join(BUILD, "bin", "brevlin")
sys.path.insert(0, os.path.join(ROOT, "tools", "testkit"))
sys.path.insert(0, os.path.join(ROOT, "tools", "emulator"))
from brevlin_testkit import RateNginx, file_digest, free_port, wait_until  # noqa: E402,F401
from control import Emulator  # noqa: E402


def sha256(path):
    return file_digest(path, "sha256")


def read_config(path):
    """The key=value lines of a configuration file; {} while there is none."""
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    return dict(line.partition("=")[::2] for line in text.splitlines())


def client_env(home, service_host):
    """The environment of a start whose configuration lives under `home`."""
    os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
    env = dict(os.environ)
    env.update({
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "TMPDIR": os.path.join(home, "tmp"),
        "BREVLIN_SERVICE_HOST": service_host,
    })
    env.pop("BREVLIN_REGISTRY", None)
    return env


def run_command(home, service_host, args, stdin_text=None, timeout=60):
    """A start that ends by itself (account commands, a handed-over
    upload): (exit code, standard output, standard error)."""
    done = subprocess.run([PROGRAM] + list(args), cwd=home, env=client_env(home, service_host),
                          input=(stdin_text or "").encode(), capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), \
        done.stderr.decode("utf-8", "replace")


class Client:
    """One start of brevlin with its own configuration folder."""

    def __init__(self, home, service_host, args, name="client"):
        self.home = home
        self.config = os.path.join(home, "config", "Brevlin")
        env = client_env(home, service_host)
        self.out_path = os.path.join(home, name + ".out")
        out = open(self.out_path, "ab")
        self.proc = subprocess.Popen([PROGRAM] + list(args), cwd=home, env=env,
                                     stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        out.close()

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait(self, seconds):
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("brevlin did not end in %s s; output:\n%s"
                                 % (seconds, self.output()[-3000:]))

    def signal(self, sig):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, sig)

    def kill(self):
        self.signal(signal.SIGKILL)
        self.proc.wait()

    def config_text(self):
        return read_config(os.path.join(self.config, "config.ini"))


class LimitedNginx(RateNginx):
    """nginx serving the emulator's file folder on one loopback address
    (`addr`) with a per-connection rate."""

    def __init__(self, state_dir, www, rate="2m", host="127.0.0.9"):
        self.addr = "%s:%d" % (host, free_port(host))
        super().__init__(state_dir, www, [self.addr], rate)


class ClientTestCase(unittest.TestCase):
    """One emulator for the class, a fresh home folder and emulator state
    for every test, and every client a test started ended after it."""

    scratch_prefix = "brevlin-e2e-"

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix=cls.scratch_prefix)
        cls.emu = Emulator(os.path.join(cls.scratch, "emulator"))
        cls.service = cls.emu.endpoints["service"]

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.emu.reset()
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.scratch)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            if c.proc.poll() is None:
                c.kill()

    def start(self, *args, name="client"):
        c = Client(self.home, self.service, args, name)
        self.clients.append(c)
        return c

    def assertSameFile(self, got, want):
        self.assertTrue(os.path.exists(got), got)
        self.assertEqual(os.path.getsize(got), os.path.getsize(want))
        self.assertEqual(sha256(got), sha256(want))
