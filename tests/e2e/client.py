"""Running the headless client and a rate-limited nginx for the end-to-end tests."""

import hashlib
import os
import signal
import socket
import subprocess
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(ROOT, os.environ.get("BREVLIN_E2E_BUILD", "build/linux"))
PROGRAM = os.path.join(BUILD, "bin", "brevlin")


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def wait_until(test, seconds, step=0.05):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(step)
    return test()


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
        path = os.path.join(self.config, "config.ini")
        if not os.path.exists(path):
            return {}
        entries = {}
        with open(path, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                key, _, value = line.partition("=")
                entries[key] = value
        return entries


def free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


NGINX_CONF = """worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
{user}
events {{ worker_connections 256; }}
http {{
    log_format sent '$status $body_bytes_sent "$request" "$http_range"';
    access_log {dir}/access.log sent;
    client_body_temp_path {dir}/tmp_body;
    proxy_temp_path {dir}/tmp_proxy;
    fastcgi_temp_path {dir}/tmp_fastcgi;
    uwsgi_temp_path {dir}/tmp_uwsgi;
    scgi_temp_path {dir}/tmp_scgi;
    types {{ }}
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen {addr};
        root {www};
        limit_rate {rate};
        location / {{ }}
    }}
}}
"""


class LimitedNginx:
    """nginx serving a folder with a per-connection rate, logging the body
    bytes of every answer."""

    def __init__(self, state_dir, www, rate="2m", host="127.0.0.9"):
        self.dir = state_dir
        os.makedirs(state_dir, exist_ok=True)
        self.addr = "%s:%d" % (host, free_port(host))
        conf = os.path.join(state_dir, "nginx.conf")
        user = "user root root;" if os.geteuid() == 0 else ""
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(dir=state_dir, www=www, addr=self.addr, rate=rate,
                                      user=user))
        log = open(os.path.join(state_dir, "stderr.log"), "ab")
        self.proc = subprocess.Popen(
            ["nginx", "-p", state_dir + "/", "-c", conf, "-e",
             os.path.join(state_dir, "error.log")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        h, p = self.addr.split(":")

        def listening():
            try:
                socket.create_connection((h, int(p)), 0.2).close()
                return True
            except OSError:
                return False
        if not wait_until(listening, 10):
            self.stop()
            raise RuntimeError("nginx did not start; see " + state_dir)

    def body_bytes(self):
        """The body bytes of every answer logged so far."""
        path = os.path.join(self.dir, "access.log")
        if not os.path.exists(path):
            return 0
        total = 0
        with open(path) as f:
            for line in f:
                parts = line.split(" ", 2)
                if len(parts) >= 2 and parts[1].isdigit():
                    total += int(parts[1])
        return total

    def stop(self):
        if self.proc and self.proc.poll() is None:
            # The master ends its worker on SIGQUIT; by process id only.
            os.kill(self.proc.pid, signal.SIGQUIT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None
