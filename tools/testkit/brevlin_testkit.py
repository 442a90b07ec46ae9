"""Helpers the benchmarks (bench/*/run.py) and the end-to-end tests
(tests/e2e) share: sizes, file digests, waiting, free loopback ports,
processes ended by their id, the service emulator without its demo data,
an nginx with a per-connection rate and one tool's timed run.

Import it with the folder on the path:

    sys.path.insert(0, os.path.join(ROOT, "tools", "testkit"))
    import brevlin_testkit as kit

Everything here talks to loopback only, and every process it starts is
stopped by its process id.
"""

import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "emulator"))
from control import Emulator  # noqa: E402  the one way to start the emulator

KIB = 1 << 10
MIB = 1 << 20
GIB = 1 << 30


def parse_size(text):
    """"64M", "1G", "512k", "1GiB" or a plain number of bytes."""
    text = text.strip().upper().rstrip("B").rstrip("I")
    mult = {"K": 1 << 10, "M": MIB, "G": GIB}.get(text[-1:], 1)
    return int(float(text.rstrip("KMG")) * mult)


def file_digest(path, algorithm="sha256"):
    """Hex digest of a file's content, read in 4 MiB blocks."""
    h = hashlib.new(algorithm)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(4 * MIB), b""):
            h.update(block)
    return h.hexdigest()


def wait_until(test, seconds, step=0.05):
    """True as soon as test() is; after `seconds`, what test() says then."""
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(step)
    return test()


def free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def stop_pid(proc, sig=signal.SIGTERM, grace=20):
    """Ends one process this script started, by its id: `sig`, then SIGKILL
    if it is still there after `grace` seconds."""
    if proc is None or proc.poll() is not None:
        return
    os.kill(proc.pid, sig)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()


def release_build(target):
    """Builds `target` of the linux-release preset into build/linux-release
    (JOBS jobs, 2 unless set); that folder."""
    subprocess.check_call(["cmake", "--preset", "linux-release"], cwd=ROOT)
    subprocess.check_call(["cmake", "--build", "--preset", "linux-release", "-j",
                           os.environ.get("JOBS", "2"), "--target", target], cwd=ROOT)
    return os.path.join(ROOT, "build", "linux-release")


def built_folder(build, targets):
    """The built folder `build` (absolute) with bin/TARGET for each of
    `targets`: a missing one is built there when the folder is a CMake build
    folder; otherwise the script ends with one line saying how to get it."""
    build = os.path.abspath(build)
    missing = [t for t in targets if not os.access(os.path.join(build, "bin", t), os.X_OK)]
    if not missing:
        return build
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        sys.exit("%s has no bin/%s: configure and build it first (cmake --preset linux-release && "
                 "cmake --build --preset linux-release --target %s), or leave out --build"
                 % (build, missing[0], " ".join(missing)))
    print("building %s in %s" % (" ".join(missing), build), file=sys.stderr, flush=True)
    if subprocess.call(["cmake", "--build", build, "-j", os.environ.get("JOBS", "2"),
                        "--target"] + missing) != 0:
        sys.exit("building %s in %s failed (see above)" % (" ".join(missing), build))
    return build


def require_tools(tools):
    """Ends the script with a message naming the first program missing."""
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s is missing (scripts/install-deps.sh installs it)" % tool)


class BenchBase:
    """A benchmark's options (`args`: --work, --size, --build), its work
    folder, the file size, the program it measures (bin/`program` of the
    built folder) and the rows measured so far."""

    def __init__(self, args, program):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.size = parse_size(args.size)
        self.program = os.path.join(os.path.abspath(args.build), "bin", program)
        self.rows = []  # one per run


class EmptyEmulator:
    """The service emulator without its demo data, its state under
    `state_dir`/emulator, any service port; it ends with this process.
    `endpoints` holds the addresses it printed, `www` its file folder."""

    def __init__(self, state_dir, control_timeout=60):
        os.makedirs(state_dir, exist_ok=True)
        self.control_timeout = control_timeout
        self.emu = Emulator(os.path.join(state_dir, "emulator"), ["--no-seed"])
        self.proc = self.emu.proc
        self.endpoints = self.emu.endpoints
        self.www = os.path.join(state_dir, "emulator", "www")

    def control(self, path, data):
        """POSTs `data` as JSON to the control port; the JSON answer."""
        req = urllib.request.Request("http://%s%s" % (self.endpoints["control"], path),
                                     data=json.dumps(data).encode(), method="POST")
        with urllib.request.urlopen(req, timeout=self.control_timeout) as r:
            return json.loads(r.read() or b"{}")

    def get(self, path):
        """GETs `path` of the control port; the JSON answer."""
        with urllib.request.urlopen("http://%s%s" % (self.endpoints["control"], path),
                                    timeout=self.control_timeout) as r:
            return json.loads(r.read() or b"null")

    def stop(self):
        self.emu.stop(use_signal=True)


NGINX_CONF = """worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
{user}
events {{ worker_connections 512; }}
http {{
    log_format sent '$status $body_bytes_sent $msec $request_time "$request" "$http_range"';
    access_log {dir}/access.log sent;
    client_body_temp_path {dir}/tmp_body;
    proxy_temp_path {dir}/tmp_proxy;
    fastcgi_temp_path {dir}/tmp_fastcgi;
    uwsgi_temp_path {dir}/tmp_uwsgi;
    scgi_temp_path {dir}/tmp_scgi;
    {types}
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 100000;
    server {{
{listens}
        server_name _;
        root {www};
        limit_rate {rate};
        location / {{ return 404; }}
        location /f/ {{ }}
    }}
}}
"""


# nginx's own table of types by file name extension, as a server set up
# the usual way answers with.
NGINX_MIME_TYPES = "/etc/nginx/mime.types"


class RateNginx:
    """nginx serving the /f/ folder of `www` on loopback addresses
    ("host:port"), every connection limited to `rate` bytes/s ("0": no
    limit), logging the body bytes and times of every answer. Every file is
    application/octet-stream unless `mime_types` is true: then nginx's
    normal type table names the types by extension."""

    def __init__(self, state_dir, www, addrs, rate, mime_types=False):
        self.dir = state_dir
        self.addrs = list(addrs)
        self.log = os.path.join(state_dir, "access.log")
        os.makedirs(state_dir, exist_ok=True)
        conf = os.path.join(state_dir, "nginx.conf")
        user = "user root root;" if os.geteuid() == 0 else ""
        listens = "\n".join("        listen %s;" % a for a in self.addrs)
        with open(conf, "w") as f:
            types = ("include %s;" % NGINX_MIME_TYPES) if mime_types else "types { }"
            f.write(NGINX_CONF.format(dir=state_dir, www=www, listens=listens,
                                      rate=rate or "0", user=user, types=types))
        with open(os.path.join(state_dir, "stderr.log"), "ab") as log:
            self.proc = subprocess.Popen(
                ["nginx", "-p", state_dir + "/", "-c", conf, "-e",
                 os.path.join(state_dir, "error.log")],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        def listening():
            for a in self.addrs:
                h, p = a.split(":")
                try:
                    socket.create_connection((h, int(p)), 0.2).close()
                except OSError:
                    return False
            return True
        if not wait_until(listening, 10):
            self.stop()
            raise RuntimeError("nginx did not start; see " + state_dir)

    def body_bytes(self):
        """The body bytes of every answer logged so far (nginx logs a
        request when its connection ends)."""
        if not os.path.exists(self.log):
            return 0
        total = 0
        with open(self.log) as f:
            for line in f:
                parts = line.split(" ", 2)
                if len(parts) >= 2 and parts[1].isdigit():
                    total += int(parts[1])
        return total

    def lines(self):
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as f:
            return sum(1 for _ in f)

    def window(self, skip):
        """Seconds from the first answer's start to the last answer's end
        among the log lines after the first skip, counting answers with a
        body only: the time on the wire, without a tool's start and finish."""
        first = last = None
        with open(self.log) as f:
            for i, line in enumerate(f):
                parts = line.split(" ", 4)
                if i < skip or len(parts) < 4 or parts[1] == "0":
                    continue
                end = float(parts[2])
                begin = end - float(parts[3])
                first = begin if first is None else min(first, begin)
                last = end if last is None else max(last, end)
        return (last - first) if first is not None else 0.0

    def stop(self):
        # The master ends its worker on SIGQUIT; by process id only.
        stop_pid(self.proc, signal.SIGQUIT, grace=10)
        self.proc = None


class TimedRun:
    """One tool's run under /usr/bin/time: wall time, CPU seconds
    (user+sys, os.wait4) and peak RSS. /usr/bin/time measures the RSS: a
    child forked straight from this (large) Python process would carry its
    peak RSS across exec. Standard output and error go to `log` (appended)."""

    def __init__(self, argv, env=None, cwd=None, log=None):
        self.start = time.monotonic()
        self.rss_file = os.path.join(cwd or ".", "rss.%d" % time.monotonic_ns())
        out = open(log, "ab") if log else subprocess.DEVNULL
        self.proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", self.rss_file] + argv,
                                     env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        if log:
            out.close()
        self.rc = None
        self.tool_pid = None

    def running(self):
        """True while the tool runs; leaves the process unreaped."""
        try:
            return os.waitid(os.P_PID, self.proc.pid,
                             os.WEXITED | os.WNOHANG | os.WNOWAIT) is None
        except ChildProcessError:
            return False

    def tool(self):
        """The tool's own process id (the child of /usr/bin/time)."""
        if self.tool_pid is None:
            try:
                with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                    ids = f.read().split()
                if ids:
                    self.tool_pid = int(ids[0])
            except OSError:
                pass
        return self.tool_pid

    def wait(self):
        """Reaps the run; its exit code (minus the signal that ended it)."""
        _, status, ru = os.wait4(self.proc.pid, 0)
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.rc = self.proc.returncode
        self.wall = time.monotonic() - self.start
        self.cpu = ru.ru_utime + ru.ru_stime
        self.rss_kib = 0
        try:
            with open(self.rss_file) as f:
                for line in f:
                    if line.strip().isdigit():
                        self.rss_kib = int(line)
                    elif "exited with non-zero status" in line:
                        self.rc = int(line.split()[-1])
                    elif "terminated by signal" in line:
                        self.rc = -int(line.split()[-1])
        except OSError:
            pass
        return self.rc

    def wait_limit(self, seconds, sig=signal.SIGTERM, grace=20):
        """Reaps the run as wait() does, but sends `sig` to the tool once it
        has run `seconds` (and SIGKILL `grace` seconds later); True when it
        was stopped that way. Wakes when the run ends, not on a poll."""
        waiter = threading.Thread(target=self.wait, daemon=True)
        waiter.start()
        waiter.join(max(0.0, seconds - (time.monotonic() - self.start)))
        if not waiter.is_alive():
            return False
        for s, wait in ((sig, grace), (signal.SIGKILL, None)):
            # Without a tool yet, /usr/bin/time itself.
            pid = self.tool() or self.proc.pid
            if self.running():
                try:
                    os.kill(pid, s)
                except ProcessLookupError:
                    pass
            waiter.join(wait)
            if not waiter.is_alive():
                break
        return True

    def io_written(self):
        """Bytes the tool wrote so far (its file writes; recv() is not in
        rchar, so the written bytes are the progress measure)."""
        pid = self.tool()
        if pid is None:
            return 0
        try:
            with open("/proc/%d/io" % pid) as f:
                for line in f:
                    if line.startswith("wchar:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0
