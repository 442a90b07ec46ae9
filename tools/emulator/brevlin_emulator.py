#!/usr/bin/python3
"""Local stand-in for the Brevlin service: its form interface, its download
mirrors and its upload servers, all on loopback.

    /usr/bin/python3 tools/emulator/brevlin_emulator.py --state-dir DIR [--port 0]

prints one JSON line with every address (also written to DIR/endpoints.json)
and serves until it is told to stop (POST /stop on the control port, SIGTERM,
SIGINT, or the end of its parent with --exit-with-parent). Every server it
started is stopped by its process id on the way out. See README.md, "The
service emulator", for the control interface and the fault switches.
"""

import argparse
import base64
import json
import os
import re
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from ftpservers import FaultFtp, PureFtpd  # noqa: E402
from mirrors import Nginx, make_fault_mirror_handler  # noqa: E402
from rawhttp import RawHttpServer, RequestLog  # noqa: E402
from service import ServiceState, make_service_handler, safe_leaf  # noqa: E402

HOSTS = {
    "service": "127.0.0.1",
    "m1": "127.0.0.2",
    "m2": "127.0.0.3",
    "fault_mirror": "127.0.0.4",
    "ftp_pure": "127.0.0.5",
    "ftp_fault": "127.0.0.6",
    "control": "127.0.0.1",
}


def default_link_id_salt():
    """The LINK_GET_BY_ID salt the client is built with (cmake/settings.cmake)."""
    path = os.path.join(HERE, "..", "..", "cmake", "settings.cmake")
    try:
        with open(path) as f:
            match = re.search(r'BREVLIN_LINK_ID_SALT\s+"([^"]*)"', f.read())
            if match:
                return match.group(1)
    except OSError:
        pass
    return ""


def demo_bytes(size, seed):
    """Deterministic file content, different per seed."""
    block = bytes((i * 31 + seed * 17 + (i >> 8)) & 0xFF for i in range(65536))
    out = bytearray()
    while len(out) < size:
        out += block
    return bytes(out[:size])


class Emulator:
    def __init__(self, state_dir, port, seed, link_id_salt):
        self.state_dir = os.path.abspath(state_dir)
        os.makedirs(self.state_dir, exist_ok=True)
        os.chmod(self.state_dir, 0o755)
        self.seed = seed
        self.log = RequestLog()
        self.state = ServiceState(self.state_dir, link_id_salt)
        self.stopped = threading.Event()
        self.stop_lock = threading.Lock()
        self.servers = []
        self.nginx = None
        self.pure = None
        self.fault_ftp = None
        self.requested_port = port
        self.scenario = None

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        st = self.state
        self.service = RawHttpServer("service", HOSTS["service"], self.requested_port,
                                     make_service_handler(st), self.log)
        self.fault_mirror = RawHttpServer("fault_mirror", HOSTS["fault_mirror"], 0,
                                          make_fault_mirror_handler(st), self.log)
        self.servers = [self.service, self.fault_mirror]
        st.addresses["service"] = self.service.address()
        st.addresses["fault_mirror"] = self.fault_mirror.address()
        self.nginx = Nginx(self.state_dir, st.www, HOSTS["m1"], HOSTS["m2"])
        st.addresses["m1"], st.addresses["m2"] = self.nginx.m1, self.nginx.m2
        self.fault_ftp = FaultFtp(self.state_dir, HOSTS["ftp_fault"])
        st.addresses["ftp_fault"] = self.fault_ftp.address()
        st.ftp_backends["fault"] = self.fault_ftp
        if PureFtpd.usable():
            self.pure = PureFtpd(self.state_dir, HOSTS["ftp_pure"])
            st.addresses["ftp_pure"] = self.pure.address()
            st.ftp_backends["pure"] = self.pure
        else:
            # Without root pure-ftpd cannot log virtual users in; a second
            # pyftpdlib server takes the normal role then.
            self.pure = FaultFtp(os.path.join(self.state_dir, "normal-ftp"), HOSTS["ftp_pure"])
            st.addresses["ftp_pure"] = self.pure.address()
            st.ftp_backends["pure"] = self.pure
        for server in self.servers:
            server.start()
        self.nginx.start()
        self.pure.start()
        self.fault_ftp.start()
        self.control = ThreadingHTTPServer((HOSTS["control"], 0), make_control_handler(self))
        self.control.daemon_threads = True
        threading.Thread(target=self.control.serve_forever, daemon=True,
                         name="control").start()
        self.reset()

    def endpoints(self):
        a = self.state.addresses
        return {
            "service": a["service"],
            "service_host": a["service"],
            "control": "%s:%d" % self.control.server_address,
            "mirrors": {"m1": a["m1"], "m2": a["m2"]},
            "fault_mirror": a["fault_mirror"],
            "ftp": {"pure": a["ftp_pure"], "fault": a["ftp_fault"]},
            "ftp_normal_kind": self.pure.kind,
            "pids": self.pids(),
            "state_dir": self.state_dir,
        }

    def pids(self):
        out = {"emulator": os.getpid()}
        if self.nginx and self.nginx.proc:
            out["nginx"] = self.nginx.proc.pid
        if self.pure is not None and getattr(self.pure, "proc", None):
            out["pure-ftpd"] = self.pure.proc.pid
        return out

    def reset(self):
        """Back to the starting state: the demo data (unless --no-seed), no
        faults, an empty log, empty FTP homes."""
        self.state.clear()
        for backend in self.state.ftp_backends.values():
            backend.clear_users()
        self.log.clear()
        if self.seed:
            self.state.add_account("brevlin", "demo", "demo")
            self.state.add_file("brevlin-demo-1mb.bin", demo_bytes(1 << 20, 1), fid="1_demo")
            self.state.add_file("brevlin-demo-8mb.bin", demo_bytes(8 << 20, 2), fid="2_demo")
            self.state.premium["DEMO-PREMIUM"] = -1
        if self.scenario:
            apply_scenario(self, self.scenario)

    def stop(self):
        with self.stop_lock:
            if self.stopped.is_set():
                return
            for part in (self.nginx, self.pure):
                if part is not None:
                    try:
                        part.stop()
                    except Exception as err:
                        sys.stderr.write("emulator: stopping: %r\n" % err)
            if self.fault_ftp is not None:
                self.fault_ftp.stop()
            for server in self.servers:
                server.stop()
            reap_orphans()
            self.stopped.set()


def become_subreaper():
    """Orphans of the servers we start (an FTP session whose parent went
    first) come to us, so we can collect them instead of leaving zombies."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def reap_orphans(seconds=2):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.05)


def apply_scenario(emu, scenario):
    st = emu.state
    for acc in scenario.get("accounts", []):
        st.add_account(acc["project"], acc["login"], acc.get("password"), acc.get("hash"))
    for f in scenario.get("files", []):
        add_file_from_json(st, f)
    for code, points in scenario.get("premium", {}).items():
        st.premium[code] = points
    for rule in scenario.get("faults", []):
        st.add_fault(rule)
    if scenario.get("settings"):
        st.update_settings(scenario["settings"])
    if scenario.get("fault_ftp"):
        emu.fault_ftp.settings.update(scenario["fault_ftp"])


def add_file_from_json(st, f):
    if "content_b64" in f:
        content = base64.b64decode(f["content_b64"])
    elif "content" in f:
        content = f["content"].encode("utf-8")
    else:
        content = demo_bytes(int(f.get("size", 0)), int(f.get("seed", 3)))
    return st.add_file(f["name"], content, f.get("mirrors"), f.get("s0"), f.get("fid"))


def make_control_handler(emu):
    st = emu.state

    class Control(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def reply(self, status, payload, ctype="application/json"):
            body = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def params(self):
            return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))

        def route(self):
            return urllib.parse.urlsplit(self.path).path.rstrip("/") or "/"

        def pick(self):
            q = self.params()
            filters = dict(server=q.get("server"), action=q.get("action"), leaf=q.get("leaf"),
                           method=q.get("method"), after=int(q.get("after") or 0))
            if self.route() == "/log/wait":
                return q, emu.log.wait(min(float(q.get("timeout") or 30), 600), **filters)
            return q, emu.log.select(**filters)

        def do_GET(self):
            route = self.route()
            if route == "/endpoints":
                return self.reply(200, emu.endpoints())
            if route == "/state":
                return self.reply(200, st.snapshot())
            if route == "/log/seq":
                return self.reply(200, str(emu.log.seq).encode(), "text/plain")
            if route in ("/log", "/log/wait"):
                _, entries = self.pick()
                out = []
                for e in entries:
                    e = dict(e)
                    e["raw_b64"] = base64.b64encode(e.pop("raw")).decode()
                    e["body_b64"] = base64.b64encode(e.pop("body")).decode()
                    out.append(e)
                return self.reply(200, out)
            if route in ("/log/raw", "/log/body", "/log/count"):
                q, entries = self.pick()
                if route == "/log/count":
                    return self.reply(200, str(len(entries)).encode(), "text/plain")
                try:
                    e = entries[int(q.get("index", "-1"))]
                except (IndexError, ValueError):
                    return self.reply(404, b"", "application/octet-stream")
                return self.reply(200, e["raw"] if route == "/log/raw" else e["body"],
                                  "application/octet-stream")
            if route == "/ftp/files":
                q = self.params()
                backend = st.ftp_backends.get(q.get("server", "pure"))
                acc = next((a for a in st.accounts if a["login"] == q.get("login")), None)
                if backend is None or acc is None:
                    return self.reply(404, {"error": "unknown server or login"})
                home = backend.home(acc["ftp_login"])
                files = {}
                if os.path.isdir(home):
                    for name in sorted(os.listdir(home)):
                        files[name] = os.path.getsize(os.path.join(home, name))
                return self.reply(200, files)
            if route == "/ftp/commands":
                return self.reply(200, list(emu.fault_ftp.commands))
            return self.reply(404, {"error": "no such control path"})

        def do_POST(self):
            route = self.route()
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length else b""
            try:
                data = json.loads(raw.decode() or "{}")
            except ValueError:
                return self.reply(400, {"error": "body is not JSON"})
            try:
                return self.dispatch(route, data)
            except (ValueError, KeyError, TypeError) as err:
                return self.reply(400, {"error": repr(err)})

        def dispatch(self, route, data):
            if route == "/stop":
                self.reply(200, {"stopping": True})
                threading.Thread(target=emu.stop).start()
                return None
            if route == "/reset":
                emu.reset()
                return self.reply(200, {"ok": True})
            if route == "/accounts":
                acc = st.add_account(data["project"], data["login"], data.get("password"),
                                     data.get("hash"))
                return self.reply(200, acc)
            if route == "/files":
                return self.reply(200, add_file_from_json(st, data))
            if route == "/premium":
                st.premium[data["code"]] = int(data.get("points", -1))
                return self.reply(200, {"ok": True})
            if route == "/faults":
                for rule in data.get("rules", [data] if "mode" in data else []):
                    st.add_fault(rule)
                return self.reply(200, {"faults": st.snapshot()["faults"]})
            if route == "/faults/clear":
                with st.lock:
                    st.faults = []
                return self.reply(200, {"ok": True})
            if route == "/settings":
                st.update_settings(data)
                return self.reply(200, st.snapshot()["settings"])
            if route == "/package":
                st.packages[data["name"].lower()] = base64.b64decode(data["content_b64"])
                return self.reply(200, {"ok": True})
            if route == "/fault_ftp":
                emu.fault_ftp.settings.update(data)
                return self.reply(200, dict(emu.fault_ftp.settings.values))
            if route == "/ftp/put":
                # Places a file in a login's home on an FTP server, as an
                # interrupted upload would have left it.
                backend = st.ftp_backends[data.get("server", "pure")]
                acc = next(a for a in st.accounts if a["login"] == data["login"])
                if not safe_leaf(data["name"]):
                    raise ValueError("plain names only")
                path = os.path.join(backend.home(acc["ftp_login"]), data["name"])
                with open(path, "wb") as f:
                    f.write(base64.b64decode(data.get("content_b64", "")))
                return self.reply(200, {"ok": True})
            if route == "/log/clear":
                emu.log.clear()
                return self.reply(200, {"ok": True})
            return self.reply(404, {"error": "no such control path"})

    return Control


def main(argv=None):
    ap = argparse.ArgumentParser(description="Local Brevlin service emulator")
    ap.add_argument("--state-dir", required=True)
    ap.add_argument("--port", type=int, default=0, help="service port on 127.0.0.1 (0: any)")
    ap.add_argument("--no-seed", action="store_true", help="start without the demo data")
    ap.add_argument("--scenario", help="JSON file applied at start and at every reset")
    ap.add_argument("--link-id-salt", default=None)
    ap.add_argument("--exit-with-parent", action="store_true",
                    help="stop when the starting process ends")
    args = ap.parse_args(argv)

    salt = args.link_id_salt if args.link_id_salt is not None else default_link_id_salt()
    emu = Emulator(args.state_dir, args.port, not args.no_seed, salt)
    if args.scenario:
        with open(args.scenario) as f:
            emu.scenario = json.load(f)

    def on_signal(signum, frame):
        threading.Thread(target=emu.stop).start()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    parent = os.getppid()
    become_subreaper()
    try:
        emu.start()
    except Exception as err:
        sys.stderr.write("emulator: could not start: %s\n" % err)
        return 1
    try:
        ends = emu.endpoints()
        with open(os.path.join(emu.state_dir, "endpoints.json"), "w") as f:
            json.dump(ends, f, indent=1)
        sys.stdout.write(json.dumps(ends) + "\n")
        sys.stdout.flush()
        while not emu.stopped.wait(0.5):
            if args.exit_with_parent and os.getppid() != parent:
                emu.stop()
    finally:
        emu.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
