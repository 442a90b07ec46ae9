"""A small HTTP/1.0 server on raw sockets that keeps every request byte for byte.

The client speaks plain HTTP/1.0: one request per connection, the answer is read
until the server closes. The service and the fault mirror both sit on this
server so that the request log holds exactly the bytes that arrived (the client
sends one CR LF more after a form body; it is kept in the log too).
"""

import socket
import threading
import time
import urllib.parse

MAX_HEAD = 64 * 1024
MAX_BODY = 16 * 1024 * 1024


class Request:
    def __init__(self, raw, head_end, peer, server_name):
        self.raw = bytearray(raw)
        self.peer = peer
        self.server_name = server_name
        head = bytes(raw[:head_end]).decode("latin-1")
        lines = head.split("\r\n")
        self.request_line = lines[0]
        parts = self.request_line.split(" ")
        self.method = parts[0] if parts else ""
        self.target = parts[1] if len(parts) > 1 else ""
        self.version = parts[2] if len(parts) > 2 else ""
        self.headers = []
        for line in lines[1:]:
            if not line:
                continue
            name, _, value = line.partition(":")
            self.headers.append((name.strip(), value.strip()))
        split = urllib.parse.urlsplit(self.target)
        # An absolute target names the host too; only its path matters here.
        self.path = split.path or "/"
        self.query = split.query
        self.body = b""
        self.log_entry = None

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def path_leaf(self):
        return self.path.rstrip("/").rsplit("/", 1)[-1]


class RequestLog:
    """Every request any of our HTTP servers received, in arrival order."""

    def __init__(self):
        self.lock = threading.Lock()
        self.added = threading.Condition(self.lock)  # told of every new entry
        self.entries = []
        self.seq = 0

    def add(self, request, **extra):
        with self.lock:
            self.seq += 1
            entry = {
                "seq": self.seq,
                "time": time.time(),
                "server": request.server_name,
                "peer": "%s:%d" % request.peer,
                "method": request.method,
                "target": request.target,
                "path": request.path,
                "leaf": request.path_leaf(),
                "raw": request.raw,  # grows if late bytes arrive
                "body": request.body,
            }
            entry.update(extra)
            self.entries.append(entry)
            request.log_entry = entry
            self.added.notify_all()
            return entry

    def append_late(self, request, data):
        with self.lock:
            if request.log_entry is not None:
                request.log_entry["raw"] += data

    def clear(self):
        with self.lock:
            self.entries = []

    def select(self, server=None, action=None, leaf=None, method=None, after=0):
        with self.lock:
            return self._select(server, action, leaf, method, after)

    def wait(self, timeout, server=None, action=None, leaf=None, method=None, after=0):
        """The entries select() gives, waiting up to `timeout` seconds for
        the first of them to arrive; [] when none came."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                out = self._select(server, action, leaf, method, after)
                left = deadline - time.monotonic()
                if out or left <= 0:
                    return out
                self.added.wait(left)

    def _select(self, server, action, leaf, method, after):
        out = []
        for e in self.entries:
            if e["seq"] <= after:
                continue
            if server and e["server"] != server:
                continue
            if action and (e.get("action") or "").upper() != action.upper():
                continue
            if leaf and e["leaf"] != leaf:
                continue
            if method and e["method"].upper() != method.upper():
                continue
            out.append(dict(e, raw=bytes(e["raw"]), body=bytes(e["body"])))
        return out


def _recv_until_head(conn):
    data = bytearray()
    while True:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            return data, end + 2, end + 4
        # A client that ends its header block with bare LFs is still answered.
        end = data.find(b"\n\n")
        if end >= 0:
            return data, end + 1, end + 2
        if len(data) > MAX_HEAD:
            return data, -1, -1
        chunk = conn.recv(65536)
        if not chunk:
            return data, -1, -1
        data += chunk


class RawHttpServer:
    """Accepts connections on one address; each one is served on its own thread
    by handler(server, conn, request). The request is logged before the handler
    runs."""

    def __init__(self, name, host, port, handler, log):
        self.name = name
        self.handler = handler
        self.log = log
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(64)
        self.host, self.port = self.sock.getsockname()
        self.stopping = False
        self.held_lock = threading.Lock()
        self.held = set()  # connections kept open by hold()
        self.thread = threading.Thread(target=self._accept_loop, daemon=True,
                                       name="http-" + name)

    def address(self):
        return "%s:%d" % (self.host, self.port)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        with self.held_lock:
            held = list(self.held)
        for conn in held:
            try:
                conn.shutdown(socket.SHUT_RDWR)  # wakes hold()
            except OSError:
                pass

    def hold(self, conn, request, seconds):
        """Keeps an answered connection open, sending nothing, until the client
        closes it, seconds pass or the server stops. Bytes the client sends
        meanwhile go to the request's log entry."""
        with self.held_lock:
            if self.stopping:
                return
            self.held.add(conn)
        try:
            deadline = time.monotonic() + seconds
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                conn.settimeout(left)
                chunk = conn.recv(65536)
                if not chunk:
                    return
                self.log.append_late(request, chunk)
        except OSError:  # the time is up, or the connection broke
            return
        finally:
            with self.held_lock:
                self.held.discard(conn)

    def _accept_loop(self):
        while not self.stopping:
            try:
                conn, peer = self.sock.accept()
            except OSError:
                if self.stopping:
                    return
                time.sleep(0.05)
                continue
            threading.Thread(target=self._serve, args=(conn, peer),
                             daemon=True).start()

    def _serve(self, conn, peer):
        request = None
        try:
            conn.settimeout(30)
            data, head_end, body_start = _recv_until_head(conn)
            if head_end < 0:
                if data:
                    bogus = Request(bytes(data) + b"\r\n\r\n", len(data), peer, self.name)
                    bogus.raw = bytearray(data)
                    self.log.add(bogus, incomplete=True)
                return
            request = Request(data, head_end, peer, self.name)
            length = request.header("Content-Length")
            want = 0
            if length is not None:
                try:
                    want = max(0, min(int(length), MAX_BODY))
                except ValueError:
                    want = 0
            while len(data) - body_start < want:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            # The client follows a form body with one more CR LF; take what is
            # already on its way so the log holds it and closing sends no reset.
            if request.method.upper() == "POST":
                conn.settimeout(0.05)
                try:
                    while len(data) - body_start - want < 64:
                        chunk = conn.recv(64)
                        if not chunk:
                            break
                        data += chunk
                except (socket.timeout, OSError):
                    pass
                conn.settimeout(30)
            request.raw = bytearray(data)
            request.body = bytes(data[body_start:body_start + want])
            self.handler(self, conn, request)
        except Exception as err:  # a broken connection must not end the server
            if request is not None and request.log_entry is not None:
                request.log_entry["error"] = repr(err)
        finally:
            finish(conn, self.log, request)


def finish(conn, log=None, request=None):
    """Half-closes and drains before closing, so unread client bytes never
    turn the close into a reset that could eat the answer."""
    try:
        conn.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    try:
        conn.settimeout(2)
        deadline = time.time() + 2
        while time.time() < deadline:
            chunk = conn.recv(65536)
            if not chunk:
                break
            if log is not None and request is not None:
                log.append_late(request, chunk)
    except OSError:
        pass
    try:
        conn.close()
    except OSError:
        pass


def reset_close(conn):
    """Closes with a reset (no orderly end)."""
    import struct
    try:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    conn.close()


REASONS = {200: "OK", 206: "Partial Content", 301: "Moved Permanently", 302: "Found",
           303: "See Other", 307: "Temporary Redirect", 400: "Bad Request",
           403: "Forbidden", 404: "Not Found", 416: "Range Not Satisfiable",
           500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable"}


def head_bytes(status, headers):
    lines = ["HTTP/1.0 %d %s" % (status, REASONS.get(status, "Status"))]
    for name, value in headers:
        lines.append("%s: %s" % (name, value))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
