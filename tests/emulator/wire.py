"""Plain-socket HTTP/1.0 exchanges shaped like the client's own."""

import socket
import time


def split_addr(addr):
    host, port = addr.rsplit(":", 1)
    return host, int(port)


def exchange(addr, request, timeout=10):
    """Sends request bytes, reads until the server closes. Returns
    (status, headers dict with lower-case names, body, raw answer)."""
    sock = socket.create_connection(split_addr(addr), timeout=timeout)
    try:
        sock.sendall(request)
        data = bytearray()
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    finally:
        sock.close()
    return parse_answer(bytes(data))


def parse_answer(data):
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return None, {}, b"", data
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body, data


def form_request(path, body, host="127.0.0.1"):
    """The bytes the client sends for a form POST: body, then one more CR LF."""
    if isinstance(body, str):
        body = body.encode("latin-1")
    return (b"POST %s HTTP/1.0\r\nContent-Length: %d\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nHost: %s\r\n\r\n"
            % (path.encode(), len(body), host.encode()) + body + b"\r\n")


def get_request(path, method="GET", range_start=None, range_end=None, host="127.0.0.1"):
    lines = ["%s %s HTTP/1.0" % (method, path)]
    if range_start is not None:
        lines.append("Range: bytes=%d-%s" % (range_start, "" if range_end is None else range_end))
    if method == "GET":
        lines.append("User-Agent: Brevlin/1.71")
    lines.append("Host: " + host)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def url_parts(url):
    """("host:port", "/path?query") of an http:// URL."""
    rest = url.split("://", 1)[1]
    slash = rest.find("/")
    return (rest, "/") if slash < 0 else (rest[:slash], rest[slash:])


def fetch(url, method="GET", range_start=None, range_end=None):
    addr, path = url_parts(url)
    return exchange(addr, get_request(path, method, range_start, range_end))


class Timer:
    def __enter__(self):
        self.start = time.monotonic()
        return self

    def __exit__(self, *exc):
        self.elapsed = time.monotonic() - self.start
