"""Direct-link servers: nginx for the normal mirrors, and the fault mirror.

Fault mirror URLs have the form /x/SPEC/f/FILEID, SPEC being "-" (plain) or a
comma-separated list of:
  drop=N          close the connection after N bytes of body
  reset=N         the same with a connection reset
  norange         answer a range request with 200 and the whole file
  status=S        answer with status S and a small page
  size=+N|-N      serve a file N bytes longer (zeros) or shorter
  rate=B          send at most B bytes per second
  delay=S         wait S seconds before the answer
  nolength        no Content-Length header
  page            HEAD and GET answer a web page (no redirect)
  headpage        HEAD answers a web page, GET redirects to the plain file
  headpage=m1     ... redirects to the same file on mirror m1 (or m2)
  redirect=N      N hops of 302 before the file (HEAD answers the 302 too)
  relredirect=N   the same with locations that begin with "/"
  loop            302 to a URL whose 302 points back here
  ctype=T         Content-Type T for the file
  firstbytes      answer every range 206 with the file's first bytes (and a
                  Content-Range that says so)
  rangetotal=+N|-N  Content-Range names a total N bytes more or fewer
  nocontentrange  206 without a Content-Range
  flood[=head|get]  the answer's header block (to that method only) never
                  ends: header lines until the client leaves
  nohttp          the file's answers start with "HELLO" instead of a status
                  line (the header lines and the body follow)
  location=blank|cr|ctl  a 302 (HEAD answers it too) whose Location holds a
                  blank, a CR or another control character, and leads to the
                  plain file here
  fail=N          the first N requests for this URL are closed unanswered

A "first-bytes request" is a GET whose Range starts at byte 0, or a GET without
a (usable) Range. HEAD is unchanged by these unless said otherwise:
  firstpage       a first-bytes request is answered 200 with a text/html page
                  ("Too many connections") and its Content-Length
  firstother=N    a first-bytes request is answered 200 with N bytes of another
                  file (byte i is ((i * 7 + 3) & 0xFF) ^ 0x5A), Content-Length N
  firstdrop=N     a first-bytes request's body ends after N bytes (the
                  connection closes), every time; other requests are whole
  getpage         every GET is answered 200 with a small text/html page
  headlength=N    HEAD's Content-Length says N (GET unchanged)
  extralength=N   every answer, HEAD and GET, carries a second Content-Length
                  line with N, placed before the true one (or alone, with
                  nolength)
  head206         HEAD is answered 206 with "Content-Range: bytes 0-E/SIZE" and
                  Content-Length E+1, E = min(100, SIZE) - 1 (an empty file's
                  HEAD stays 200: no part of it can be named)
  chunked         GET answers carry "Transfer-Encoding: chunked" instead of a
                  Content-Length; the body goes in chunks of 65536 bytes (fewer
                  for the last one, or under rate=B), then "0" CR LF CR LF
  gzip            GET answers carry "Content-Encoding: gzip" and each body byte
                  complemented (the length is unchanged)
  part=N          a 206 answer covers at most the first N (at least 1) bytes of
                  the asked range; its Content-Range and Content-Length say so
  trail=N         after a GET body, N zero bytes that no header announced
  hold            after a GET answer the connection stays open, silent, until
                  the client closes it (at most 60 s, or until the server stops)
The body switches (drop, reset, firstdrop, rate, chunked, gzip, trail, hold)
act on every GET answer of the file, the pages of firstpage and getpage
included. A body cut by drop, reset or firstdrop gets no trail and no hold; a
cut inside a chunk leaves that chunk short.
"""

import os
import signal
import socket
import subprocess
import time

from rawhttp import head_bytes, reset_close


def parse_spec(spec):
    items = {}
    for piece in spec.split(","):
        if not piece or piece == "-":
            continue
        name, _, value = piece.partition("=")
        items[name] = value
    return items


def parse_range(value):
    """(start, end or None) from "bytes=S-E"; None when absent or unusable."""
    if not value or not value.startswith("bytes="):
        return None
    first = value[6:].split(",")[0]
    start, _, end = first.partition("-")
    try:
        return int(start), (int(end) if end else None)
    except ValueError:
        return None


def make_fault_mirror_handler(state):
    seen = {}  # requests per URL, for fail=N

    def handle(server, conn, request):
        server.log.add(request, action="mirror")
        # /x/SPEC/f/FID; a content type in SPEC may hold a "/".
        cut = request.path.rfind("/f/")
        if not request.path.startswith("/x/") or cut < 3:
            conn.sendall(head_bytes(404, [("Content-Type", "text/html"),
                                          ("Content-Length", "0")]))
            return
        spec, fid = request.path[3:cut], request.path[cut + 3:]
        opts = parse_spec(spec)
        rec = state.files.get(fid)
        head = request.method.upper() == "HEAD"
        if "delay" in opts:
            time.sleep(float(opts["delay"]))
        here = "http://%s" % server.address()
        query = ("?" + request.query) if request.query else ""

        def redirect(location):
            page = b"<html><body>Moved</body></html>"
            conn.sendall(head_bytes(302, [("Location", location),
                                          ("Content-Type", "text/html"),
                                          ("Content-Length", str(len(page)))])
                         + (b"" if head else page))

        def page(status=200, text="<html><body>Download page</body></html>"):
            body = text.encode()
            conn.sendall(head_bytes(status, [("Content-Type", "text/html"),
                                             ("Content-Length", str(len(body)))])
                         + (b"" if head else body))

        if rec is None:
            page(404, "<html><body>Not found</body></html>")
            return
        key = request.path + query
        seen[key] = seen.get(key, 0) + 1
        if seen[key] <= int(opts.get("fail") or 0):
            return  # closed unanswered
        if "location" in opts:
            inside = {"blank": " ", "cr": "\r"}.get(opts["location"], "\x01")
            rest = dict(opts)
            del rest["location"]
            nxt = ",".join(k + ("=" + v if v else "") for k, v in rest.items()) or "-"
            # An unknown switch in the SPEC, so the URL leads to the same file.
            redirect("/x/%s,a%sb/f/%s%s" % (nxt, inside, fid, query))
            return
        if "status" in opts:
            page(int(opts["status"]), "<html><body>Error</body></html>")
            return
        if "page" in opts:
            page()
            return
        if "loop" in opts or "loop2" in opts:
            other = "loop2" if "loop" in opts else "loop"
            redirect("%s/x/%s/f/%s%s" % (here, other, fid, query))
            return
        for key, rel in (("redirect", False), ("relredirect", True)):
            if key in opts:
                hops = int(opts[key] or 1)
                rest = dict(opts)
                del rest[key]
                if hops > 1:
                    rest[key] = str(hops - 1)
                nxt = ",".join(k + ("=" + v if v else "") for k, v in rest.items()) or "-"
                path = "/x/%s/f/%s%s" % (nxt, fid, query)
                redirect(path if rel else here + path)
                return
        if "headpage" in opts:
            if head:
                page()
                return
            target = opts["headpage"]
            if target in ("m1", "m2"):
                redirect("http://%s/f/%s%s" % (state.addresses[target], fid, query))
            else:
                rest = dict(opts)
                del rest["headpage"]
                nxt = ",".join(k + ("=" + v if v else "") for k, v in rest.items()) or "-"
                redirect("%s/x/%s/f/%s%s" % (here, nxt, fid, query))
            return
        if "flood" in opts and opts["flood"] in ("", "head" if head else "get"):
            flood_headers(conn)
            return
        serve_file(server, conn, request, rec["path"], opts, head)

    return handle


def flood_headers(conn):
    """A status line and header lines without end, until the client leaves
    (or stops reading for the connection's time limit)."""
    block = "".join("X-Flood-%d: %s\r\n" % (i, "f" * 40) for i in range(1200)).encode()
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n")
    while True:
        conn.sendall(block)


FIRST_PAGE = (b"<html><head><title>Too many connections</title></head><body><h1>Too many connections</h1>"
              b"<p>This server takes a few connections from one address at a time. Close another download "
              b"from this server, or try again in a few minutes.</p></body></html>")
GET_PAGE = b"<html><body>Download page</body></html>"
COMPLEMENT = bytes(255 - i for i in range(256))


def is_first_bytes(request):
    """A GET for the start of the file: its range starts at byte 0, or it has
    no (usable) range."""
    if request.method.upper() != "GET":
        return False
    rng = parse_range(request.header("Range"))
    return rng is None or rng[0] == 0


def other_bytes(pos, count):
    """Bytes pos.. of "another file" for firstother=N."""
    return bytes(((i * 7 + 3) & 0xFF) ^ 0x5A for i in range(pos, pos + count))


def serve_file(server, conn, request, path, opts, head):
    size = os.path.getsize(path)
    extra = 0
    if "size" in opts:
        delta = int(opts["size"])
        extra = max(delta, -size)
    total = size + extra
    first = is_first_bytes(request)
    if not head and ("getpage" in opts or ("firstpage" in opts and first)):
        page = GET_PAGE if "getpage" in opts else FIRST_PAGE
        headers = [("Content-Type", "text/html"), ("Content-Length", len(page))]
        send_answer(server, conn, request, opts, head, first, 200, headers,
                    0, len(page) - 1, lambda pos, count: page[pos:pos + count])
        return
    if not head and first and "firstother" in opts:
        count = int(opts["firstother"])
        headers = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes"),
                   ("Content-Length", count)]
        send_answer(server, conn, request, opts, head, first, 200, headers, 0, count - 1, other_bytes)
        return
    rng = None if "norange" in opts else parse_range(request.header("Range"))
    start, end = 0, total - 1
    status = 200
    if rng is not None:
        start = rng[0]
        end = min(rng[1], total - 1) if rng[1] is not None else total - 1
        if start >= total or end < start:
            headers = [("Content-Range", "bytes */%d" % total), ("Content-Length", 0)]
            send_answer(server, conn, request, opts, head, first, 416, headers, 0, -1, None)
            return
        status = 206
    elif head and "head206" in opts and total > 0:
        # A part's answer to a probe: the first (at most) 100 bytes.
        status, end = 206, min(100, total) - 1
    if status == 206 and "part" in opts:
        end = min(end, start + max(1, int(opts["part"])) - 1)
    length = end - start + 1
    if status == 206 and "firstbytes" in opts:
        start, end = 0, length - 1  # as many bytes as asked for, from the start
    headers = [("Content-Type", opts.get("ctype", "application/octet-stream")),
               ("Accept-Ranges", "bytes"),
               # None: nolength leaves the line out (extralength still goes here).
               ("Content-Length", None if "nolength" in opts else length)]
    if status == 206 and "nocontentrange" not in opts:
        named = total + int(opts.get("rangetotal") or 0)
        headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, named)))

    def read_file(pos, count):
        if pos >= size:
            return b"\0" * count
        with open(path, "rb") as f:
            f.seek(pos)
            data = f.read(count)
        return data + b"\0" * (count - len(data))

    send_answer(server, conn, request, opts, head, first, status, headers, start, end, read_file)


def send_answer(server, conn, request, opts, head, first, status, headers, start, end, read):
    """Sends the status line, the header lines and (to a GET) the body bytes
    start..end that read(pos, count) gives, shaped by the switches that act
    on every answer."""
    lines = []
    for name, value in headers:
        if name == "Content-Length":
            if "extralength" in opts:
                lines.append(("Content-Length", opts["extralength"]))
            if not head and "chunked" in opts:
                lines.append(("Transfer-Encoding", "chunked"))
                continue
            if value is None:
                continue
            if head and "headlength" in opts:
                value = opts["headlength"]
            lines.append((name, str(value)))
        else:
            lines.append((name, value))
            if name == "Content-Type" and not head and "gzip" in opts:
                lines.append(("Content-Encoding", "gzip"))
    answer = head_bytes(status, lines)
    if "nohttp" in opts and status != 416:  # a refused range keeps its status line
        answer = b"HELLO" + answer[answer.index(b"\r\n"):]
    conn.sendall(answer)
    if head:
        return
    limit = None
    closer = None
    if "drop" in opts:
        limit, closer = int(opts["drop"]), "drop"
    if "reset" in opts:
        limit, closer = int(opts["reset"]), "reset"
    if "firstdrop" in opts and first:
        at = int(opts["firstdrop"])
        limit, closer = (at, "drop") if limit is None else (min(limit, at), closer)
    chunked = "chunked" in opts
    rate = int(opts["rate"]) if "rate" in opts else 0
    step = 65536 if chunked else 16384
    if rate:
        step = min(step, max(1, rate // 10))
    sent = 0
    pos = start
    while pos <= end:
        block = min(step, end - pos + 1)
        data = read(pos, block)
        if "gzip" in opts:
            data = data.translate(COMPLEMENT)
        out = data if limit is None else data[:max(0, limit - sent)]
        cut = len(out) < len(data)
        sent += len(out)
        pos += len(data)
        if chunked and out:
            # A cut inside a chunk leaves its announced size unmet.
            out = b"%x\r\n" % len(data) + out + (b"" if cut else b"\r\n")
        if out:
            conn.sendall(out)
        if limit is not None and sent >= limit and (cut or pos <= end):
            if closer == "reset":
                reset_close(conn)
            return
        if rate:
            time.sleep(len(data) / float(rate))
    if limit is not None and sent >= limit and closer == "reset":
        reset_close(conn)
        return
    if chunked:
        conn.sendall(b"0\r\n\r\n")
    if "trail" in opts:
        conn.sendall(b"\0" * int(opts["trail"]))
    if "hold" in opts:
        server.hold(conn, request, 60)


NGINX_CONF = """worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
{user}
events {{ worker_connections 256; }}
http {{
    access_log {dir}/access.log;
    client_body_temp_path {dir}/tmp_body;
    proxy_temp_path {dir}/tmp_proxy;
    fastcgi_temp_path {dir}/tmp_fastcgi;
    uwsgi_temp_path {dir}/tmp_uwsgi;
    scgi_temp_path {dir}/tmp_scgi;
    types {{ }}
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen {m1};
        listen {m2};
        server_name _;
        root {www};
        location / {{ return 404; }}
        location /f/ {{ }}
    }}
}}
"""


def free_port(host):
    s = socket.socket()
    s.bind((host, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(host, port, proc, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection((host, port), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def child_pids(pid):
    """The processes whose parent is pid (from /proc)."""
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(name))
        except (OSError, IndexError, ValueError):
            continue
    return out


def descendants(pid):
    out = []
    todo = [pid]
    while todo:
        for kid in child_pids(todo.pop()):
            out.append(kid)
            todo.append(kid)
    return out


def _gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def _end(pid, sig, seconds):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        return
    deadline = time.time() + seconds
    while time.time() < deadline and not _gone(pid):
        time.sleep(0.05)
    if not _gone(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def stop_process(proc, sig=signal.SIGTERM, seconds=5, children_first=False):
    """Stops a server we started and the processes it forked (workers,
    sessions), each by its pid. children_first ends the forked processes while
    their parent still lives to collect them (no orphans left behind)."""
    if proc is None:
        return
    kids = descendants(proc.pid)
    if children_first and proc.poll() is None:
        for kid in reversed(kids):
            _end(kid, signal.SIGTERM, 0.5)
    if proc.poll() is None:
        try:
            os.kill(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()
    for kid in kids:
        if not _gone(kid):
            _end(kid, signal.SIGKILL, seconds)


class Nginx:
    def __init__(self, state_dir, www, m1_host, m2_host):
        self.dir = os.path.join(state_dir, "nginx")
        os.makedirs(self.dir, exist_ok=True)
        self.www = www
        self.m1 = "%s:%d" % (m1_host, free_port(m1_host))
        self.m2 = "%s:%d" % (m2_host, free_port(m2_host))
        self.proc = None

    def start(self):
        conf = os.path.join(self.dir, "nginx.conf")
        user = "user root root;" if os.geteuid() == 0 else ""
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(dir=self.dir, www=self.www, m1=self.m1, m2=self.m2,
                                      user=user))
        log = open(os.path.join(self.dir, "stderr.log"), "ab")
        self.proc = subprocess.Popen(
            ["nginx", "-p", self.dir + "/", "-c", conf, "-e", os.path.join(self.dir, "error.log")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        for addr in (self.m1, self.m2):
            host, port = addr.split(":")
            if not wait_listening(host, int(port), self.proc):
                raise RuntimeError("nginx did not start; see " + self.dir)

    def stop(self):
        stop_process(self.proc, signal.SIGQUIT)
        self.proc = None
