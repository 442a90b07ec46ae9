"""Direct links (nginx mirrors and the fault mirror) and uploads (pure-ftpd and
the fault FTP server), exercised as the client uses them."""

import ftplib
import hashlib
import io
import os
import shutil
import socket
import tempfile
import unittest

from control import Emulator
from rawhttp import RawHttpServer, RequestLog
from wire import Timer, exchange, fetch, form_request, get_request, split_addr

EMU = None
TMP = None
CONTENT = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(300000))


def setUpModule():
    global EMU, TMP
    TMP = tempfile.mkdtemp(prefix="brevlin-emu-")
    EMU = Emulator(os.path.join(TMP, "state"), ["--no-seed"])


def tearDownModule():
    EMU.stop()
    shutil.rmtree(TMP, ignore_errors=True)


def md5_hex(data):
    return hashlib.md5(data if isinstance(data, bytes) else data.encode("latin-1")).hexdigest()


def answer_lines(raw):
    """(status, [(name, value)] in order, body) of a raw answer."""
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    return int(lines[0].split(" ")[1]), [tuple(line.split(": ", 1)) for line in lines[1:]], body


def command(body):
    _, _, answer, _ = exchange(EMU.endpoints["service"], form_request("/api/command.php", body))
    return answer.decode("utf-8")


class MirrorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        EMU.reset()
        cls.file = EMU.add_file("movie.txt", CONTENT)
        cls.fid = cls.file["fid"]
        cls.fault = "http://%s/x/%%s/f/%s?t=1" % (EMU.endpoints["fault_mirror"], cls.fid)
        cls.small = EMU.add_file("small.bin", CONTENT[:40])["fid"]
        cls.empty = EMU.add_file("empty.bin", b"")["fid"]

    def test_nginx_mirrors_serve_ranges(self):
        for url in self.file["direct_premium"]:
            with self.subTest(url):
                status, headers, body, _ = fetch(url, "HEAD")
                self.assertEqual(status, 200)
                # A ".txt" name must not make the file look like a page to a probe.
                self.assertEqual(headers["content-type"], "application/octet-stream")
                self.assertEqual(headers["content-length"], str(len(CONTENT)))
                status, _, body, _ = fetch(url, range_start=1000, range_end=1999)
                self.assertEqual((status, body), (206, CONTENT[1000:2000]))
                status, _, body, _ = fetch(url, range_start=299990)
                self.assertEqual((status, body), (206, CONTENT[299990:]))
                self.assertEqual(md5_hex(fetch(url)[2]), self.file["md5"])

    def test_fault_mirror_file_answers(self):
        n = len(CONTENT)
        # spec, method, range, expected status, content-length header, body
        cases = [
            ("-", "GET", (10, 19), 206, "10", CONTENT[10:20]),
            ("-", "HEAD", None, 200, str(n), b""),
            ("norange", "GET", (10, 19), 200, str(n), CONTENT),
            ("drop=1000", "GET", None, 200, str(n), CONTENT[:1000]),
            ("drop=1000", "GET", (5000, None), 206, str(n - 5000), CONTENT[5000:6000]),
            ("size=+10", "GET", None, 200, str(n + 10), CONTENT + b"\0" * 10),
            ("size=-10", "HEAD", None, 200, str(n - 10), b""),
            ("nolength", "GET", None, 200, None, CONTENT),
            ("status=500", "GET", None, 500, None, None),
            ("status=404", "HEAD", None, 404, None, b""),
            ("ctype=text/plain", "HEAD", None, 200, str(n), b""),
        ]
        for spec, method, rng, status, length, body in cases:
            with self.subTest(spec=spec, method=method, rng=rng):
                got = fetch(self.fault % spec, method, *(rng or (None, None)))
                self.assertEqual(got[0], status)
                if length is not None or status < 300:
                    self.assertEqual(got[1].get("content-length"), length)
                if body is not None:
                    self.assertEqual(got[2], body)
                else:
                    self.assertIn("html", got[1]["content-type"])

    def test_fault_mirror_range_answers_of_other_bytes(self):
        n = len(CONTENT)
        # spec, range -> Content-Range, body
        cases = [
            ("firstbytes", (5000, 5009), "bytes 0-9/%d" % n, CONTENT[:10]),
            ("rangetotal=+7", (5000, 5009), "bytes 5000-5009/%d" % (n + 7), CONTENT[5000:5010]),
            ("rangetotal=-1", (5000, 5009), "bytes 5000-5009/%d" % (n - 1), CONTENT[5000:5010]),
            ("nocontentrange", (5000, 5009), None, CONTENT[5000:5010]),
        ]
        for spec, rng, content_range, body in cases:
            with self.subTest(spec=spec):
                status, headers, got, _ = fetch(self.fault % spec, "GET", *rng)
                self.assertEqual((status, headers.get("content-range"), got), (206, content_range, body))

    def test_fault_mirror_shaped_answers(self):
        n = len(CONTENT)
        octet, html = ("Content-Type", "application/octet-stream"), ("Content-Type", "text/html")
        ranges, chunked = ("Accept-Ranges", "bytes"), ("Transfer-Encoding", "chunked")

        def length(count):
            return ("Content-Length", str(count))

        def crange(first, last, total=n):
            return ("Content-Range", "bytes %d-%d/%d" % (first, last, total))

        plain_head = [octet, ranges, length(n)]
        part_10_19 = [octet, ranges, length(10), crange(10, 19)]
        too_many = (b"<html><head><title>Too many connections</title></head><body><h1>Too many connections</h1>"
                    b"<p>This server takes a few connections from one address at a time. Close another download "
                    b"from this server, or try again in a few minutes.</p></body></html>")
        page = b"<html><body>Download page</body></html>"
        other = bytes(((i * 7 + 3) & 0xFF) ^ 0x5A for i in range(1000))
        whole_in_chunks = b"".join(b"%x\r\n%s\r\n" % (len(CONTENT[at:at + 65536]), CONTENT[at:at + 65536])
                                   for at in range(0, n, 65536)) + b"0\r\n\r\n"
        self.assertEqual(whole_in_chunks.count(b"\r\n10000\r\n"), 3)  # 4 full chunks, 1 shorter
        big, small, empty = self.fid, self.small, self.empty
        # spec, file, method, range -> status, header lines in order, body
        cases = [
            # A first-bytes request is a GET from byte 0 or without a range.
            ("firstpage", big, "GET", None, 200, [html, length(len(too_many))], too_many),
            ("firstpage", big, "GET", (0, 9), 200, [html, length(len(too_many))], too_many),
            ("firstpage", big, "GET", (10, 19), 206, part_10_19, CONTENT[10:20]),
            ("firstpage", big, "HEAD", None, 200, plain_head, b""),
            ("firstother=1000", big, "GET", None, 200, [octet, ranges, length(1000)], other),
            ("firstother=1000", big, "GET", (0, None), 200, [octet, ranges, length(1000)], other),
            ("firstother=1000", big, "GET", (10, 19), 206, part_10_19, CONTENT[10:20]),
            ("firstother=1000", big, "HEAD", None, 200, plain_head, b""),
            # firstdrop cuts every first-bytes request, not only the first one.
            ("firstdrop=1000", big, "GET", None, 200, plain_head, CONTENT[:1000]),
            ("firstdrop=1000", big, "GET", None, 200, plain_head, CONTENT[:1000]),
            ("firstdrop=1000", big, "GET", (0, 4999), 206, [octet, ranges, length(5000), crange(0, 4999)],
             CONTENT[:1000]),
            ("firstdrop=1000", big, "GET", (5000, None), 206,
             [octet, ranges, length(n - 5000), crange(5000, n - 1)], CONTENT[5000:]),
            ("firstdrop=4,chunked", big, "GET", (0, 9), 206, [octet, ranges, chunked, crange(0, 9)],
             b"a\r\n" + CONTENT[:4]),
            ("getpage", big, "GET", None, 200, [html, length(len(page))], page),
            ("getpage", big, "GET", (5000, 5009), 200, [html, length(len(page))], page),
            ("getpage", big, "HEAD", None, 200, plain_head, b""),
            ("headlength=123", big, "HEAD", None, 200, [octet, ranges, length(123)], b""),
            ("headlength=123", big, "GET", (10, 19), 206, part_10_19, CONTENT[10:20]),
            ("extralength=5", big, "HEAD", None, 200, [octet, ranges, length(5), length(n)], b""),
            ("extralength=5", big, "GET", (10, 19), 206, [octet, ranges, length(5), length(10),
                                                          crange(10, 19)], CONTENT[10:20]),
            ("head206", big, "HEAD", None, 206, [octet, ranges, length(100), crange(0, 99)], b""),
            ("head206", small, "HEAD", None, 206, [octet, ranges, length(40), crange(0, 39, 40)], b""),
            ("head206", empty, "HEAD", None, 200, [octet, ranges, length(0)], b""),
            ("head206", big, "GET", None, 200, plain_head, CONTENT),
            ("chunked", big, "GET", (10, 19), 206, [octet, ranges, chunked, crange(10, 19)],
             b"a\r\n" + CONTENT[10:20] + b"\r\n0\r\n\r\n"),
            ("chunked", big, "GET", None, 200, [octet, ranges, chunked], whole_in_chunks),
            ("chunked", big, "HEAD", None, 200, plain_head, b""),
            ("gzip", big, "GET", (10, 19), 206,
             [octet, ("Content-Encoding", "gzip"), ranges, length(10), crange(10, 19)],
             bytes(255 - b for b in CONTENT[10:20])),
            ("gzip", big, "HEAD", None, 200, plain_head, b""),
            ("part=100", big, "GET", (5000, None), 206, [octet, ranges, length(100), crange(5000, 5099)],
             CONTENT[5000:5100]),
            ("part=100", big, "GET", (5000, 5009), 206,
             [octet, ranges, length(10), crange(5000, 5009)], CONTENT[5000:5010]),
            ("part=100", big, "GET", None, 200, plain_head, CONTENT),
            ("trail=7", big, "GET", (10, 19), 206, part_10_19, CONTENT[10:20] + b"\0" * 7),
            ("trail=7", big, "HEAD", None, 200, plain_head, b""),
            ("part=100,trail=3", big, "GET", (5000, None), 206,
             [octet, ranges, length(100), crange(5000, 5099)], CONTENT[5000:5100] + b"\0" * 3),
            # Neither a HEAD nor a cut body is held open.
            ("hold", big, "HEAD", None, 200, plain_head, b""),
            ("drop=5,hold", big, "GET", (10, 19), 206, part_10_19, CONTENT[10:15]),
        ]
        for spec, fid, method, rng, status, headers, body in cases:
            with self.subTest(spec=spec, method=method, rng=rng, fid=fid):
                request = get_request("/x/%s/f/%s" % (spec, fid), method, *(rng or (None, None)))
                got = answer_lines(exchange(EMU.endpoints["fault_mirror"], request)[3])
                self.assertEqual(got[:2], (status, headers))
                self.assertBodyEqual(got[2], body)

    def assertBodyEqual(self, got, expected):
        if got != expected:  # a short message: a diff of whole files takes minutes
            at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                      min(len(got), len(expected)))
            self.fail("%d body bytes, %d expected, first difference at %d: %r vs %r"
                      % (len(got), len(expected), at, got[at:at + 16], expected[at:at + 16]))

    def test_fault_mirror_hold_keeps_the_connection_until_the_client_leaves(self):
        host, port = split_addr(EMU.endpoints["fault_mirror"])
        with socket.create_connection((host, port), timeout=10) as s:
            s.sendall(get_request("/x/hold/f/%s" % self.fid, "GET", 10, 19))
            got = b""
            while not got.endswith(CONTENT[10:20]):
                chunk = s.recv(65536)
                self.assertTrue(chunk, "closed before the whole answer")
                got += chunk
            self.assertEqual(answer_lines(got)[0], 206)
            s.settimeout(0.5)  # the server stays silent and keeps the connection
            with self.assertRaises(socket.timeout):
                s.recv(65536)
            s.settimeout(10)
            s.shutdown(socket.SHUT_WR)  # the client is done: the server closes too
            self.assertEqual(s.recv(65536), b"")

    def test_held_connection_ends_when_the_server_stops(self):
        def handler(server, conn, request):
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
            server.hold(conn, request, 60)

        server = RawHttpServer("held", "127.0.0.1", 0, handler, RequestLog())
        server.start()
        try:
            with socket.create_connection((server.host, server.port), timeout=10) as s:
                s.sendall(b"GET / HTTP/1.0\r\n\r\n")
                got = b""
                while not got.endswith(b"\r\n\r\n"):
                    chunk = s.recv(65536)
                    self.assertTrue(chunk)
                    got += chunk
                s.settimeout(0.5)  # held: silent and open
                with self.assertRaises(socket.timeout):
                    s.recv(65536)
                s.settimeout(10)
                server.stop()
                self.assertEqual(s.recv(65536), b"")
        finally:
            server.stop()

    def test_fault_mirror_header_flood(self):
        host, port = split_addr(EMU.endpoints["fault_mirror"])
        for spec, method, floods in (("flood", "HEAD", True), ("flood=get", "GET", True),
                                     ("flood=get", "HEAD", False)):
            with self.subTest(spec=spec, method=method):
                with socket.create_connection((host, port), timeout=10) as s:
                    s.sendall(("%s /x/%s/f/%s HTTP/1.0\r\n\r\n" % (method, spec, self.fid)).encode())
                    got = b""
                    while len(got) < 256 * 1024 and b"\r\n\r\n" not in got:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        got += chunk
                self.assertTrue(got.startswith(b"HTTP/1.0 200"))
                self.assertEqual(b"\r\n\r\n" not in got, floods)

    def test_fault_mirror_redirects(self):
        base = "http://" + EMU.endpoints["fault_mirror"]
        m1 = EMU.endpoints["mirrors"]["m1"]
        # spec, method -> status, content type, location
        cases = [
            ("page", "HEAD", 200, "text/html", None),
            ("page", "GET", 200, "text/html", None),
            ("headpage", "HEAD", 200, "text/html", None),
            ("headpage", "GET", 302, "text/html", base + "/x/-/f/%s?t=1" % self.fid),
            ("headpage=m1", "GET", 302, "text/html", "http://%s/f/%s?t=1" % (m1, self.fid)),
            ("redirect=2", "HEAD", 302, "text/html", base + "/x/redirect=1/f/%s?t=1" % self.fid),
            ("redirect=1", "GET", 302, "text/html", base + "/x/-/f/%s?t=1" % self.fid),
            ("relredirect=1,drop=5", "GET", 302, "text/html", "/x/drop=5/f/%s?t=1" % self.fid),
            ("loop", "GET", 302, "text/html", base + "/x/loop2/f/%s?t=1" % self.fid),
            ("loop2", "GET", 302, "text/html", base + "/x/loop/f/%s?t=1" % self.fid),
        ]
        for spec, method, status, ctype, location in cases:
            with self.subTest(spec=spec, method=method):
                got = fetch(self.fault % spec, method)
                self.assertEqual(got[0], status)
                self.assertEqual(got[1]["content-type"], ctype)
                self.assertEqual(got[1].get("location"), location)
        # Following a chain ends at the file.
        url, hops = self.fault % "redirect=3", 0
        while True:
            status, headers, body, _ = fetch(url)
            if status != 302:
                break
            url, hops = headers["location"], hops + 1
        self.assertEqual((hops, status, body), (3, 200, CONTENT))

    def test_fault_mirror_slow_and_reset(self):
        with Timer() as t:
            body = fetch(self.fault % "rate=100000", range_start=0, range_end=49999)[2]
        self.assertEqual(body, CONTENT[:50000])
        self.assertGreaterEqual(t.elapsed, 0.4)
        with Timer() as t:
            status = fetch(self.fault % "delay=0.5", "HEAD")[0]
        self.assertEqual(status, 200)
        self.assertGreaterEqual(t.elapsed, 0.5)
        try:
            got = fetch(self.fault % "reset=2000")[2]
            self.assertLessEqual(len(got), 2000)
        except ConnectionResetError:
            pass

    def test_mirror_requests_are_logged(self):
        request = (b"GET /x/-/f/%s HTTP/1.0\r\nRange: bytes=5-9\r\n"
                   b"User-Agent: Brevlin/1.71\r\nHost: 127.0.0.4\r\n\r\n" % self.fid.encode())
        exchange(EMU.endpoints["fault_mirror"], request)
        self.assertEqual(EMU.log(server="fault_mirror")[-1]["raw"], request)


class UploadTest(unittest.TestCase):
    def setUp(self):
        EMU.reset()
        self.acc = EMU.post("/accounts", project="brevlin", login="bob", password="pw")
        self.signed = "login=bob&pass=%s&project=brevlin" % md5_hex(md5_hex("pw"))
        self.ends = EMU.endpoints

    def ftp(self, server):
        host, port = split_addr(server)
        ftp = ftplib.FTP()
        ftp.connect(host, port, timeout=10)
        self.addCleanup(ftp.close)
        ftp.login(self.acc["ftp_login"], self.acc["ftp_password"])
        ftp.set_pasv(True)
        return ftp

    def listing(self, ftp):
        lines = []
        ftp.retrlines("LIST", lines.append)
        return lines

    def test_upload_with_resume_then_register(self):
        answer = command("%s&action=FTP_PASS" % self.signed).split(",")
        self.assertEqual(answer, ["OK", self.acc["ftp_login"], self.acc["ftp_password"]])
        server = command("%s&action=FTP_LIST" % self.signed).split(",")[1]
        self.assertEqual(server, self.ends["ftp"]["pure"])
        name = "Caf\u00e9 & more+.bin"
        enc = name.replace("&", "%26").replace("+", "%2B").encode("utf-8").decode("latin-1")
        check = "%s&action=FILE_CHECK&name=%s&md5=%s&size=%d" % (self.signed, enc,
                                                                  md5_hex(CONTENT), len(CONTENT))
        self.assertEqual(command(check), "NO,not found")

        ftp = self.ftp(server)
        ftp.storbinary("APPE 0a1b2c.brevlin", io.BytesIO(CONTENT[:120000]))
        ftp.quit()
        ftp = self.ftp(server)  # a later attempt finds the partial copy in the listing
        ftp.sendcmd("TYPE I")
        entry = [l for l in self.listing(ftp) if l.endswith(" 0a1b2c.brevlin")]
        self.assertEqual(len(entry), 1)
        self.assertIn(" 120000 ", entry[0])
        ftp.storbinary("APPE 0a1b2c.brevlin", io.BytesIO(CONTENT[120000:]))
        ftp.quit()

        register = ("%s&action=FTP_PROCESS_NEW_FILE&server=%s&tmp_name=0a1b2c.brevlin"
                    "&real_name=%s&uid=AID1" % (self.signed, server, enc))
        answer = command(register).split(",")
        self.assertEqual(answer[0], "OK")
        self.assertRegex(answer[2], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        # Taken over: gone from the FTP home, hosted under its real name.
        self.assertEqual(EMU.call("/ftp/files?server=pure&login=bob"), {})
        state = EMU.call("/state")
        self.assertEqual(state["uploads"][0]["uid"], "AID1")
        files = list(state["files"].values())
        self.assertEqual([(f["name"], f["size"], f["md5"], f["link"]) for f in files],
                         [(name, len(CONTENT), md5_hex(CONTENT), answer[1])])
        self.assertEqual(fetch(files[0]["direct_free"][0])[2], CONTENT)
        self.assertEqual(command(check), ",".join(["OK", answer[1], answer[2]]))
        # Same digest and size under another name is another file.
        self.assertEqual(command(check.replace("more", "less")), "NO,not found")

    def test_registration_refusals(self):
        EMU.post("/settings", ftp_list=["pure", "fault"])
        EMU.post("/ftp/put", server="fault", login="bob", name="t.brevlin", content_b64="QUJD")
        EMU.post("/ftp/put", server="pure", login="bob", name="p.brevlin", content_b64="QUJD")
        pure, fault = self.ends["ftp"]["pure"], self.ends["ftp"]["fault"]
        base = "action=FTP_PROCESS_NEW_FILE&server=%s&tmp_name=%s&real_name=x&uid=A"
        cases = [
            ("file on the other server", self.signed, pure, "t.brevlin", "NO,not found"),
            ("never uploaded", self.signed, fault, "u.brevlin", "NO,not found"),
            ("path in the name", self.signed, fault, "../fault-ftp/home/t.brevlin", "NO,bad name"),
            ("hidden name", self.signed, fault, ".t", "NO,bad name"),
            ("unknown server", self.signed, "127.0.0.9:21", "t.brevlin", "NO,bad server"),
            ("wrong account", "login=bob&pass=x&project=brevlin", fault, "t.brevlin",
             "NO,password"),
        ]
        for name, signed, server, tmp, expected in cases:
            with self.subTest(name):
                self.assertEqual(command(signed + "&" + base % (server, tmp)), expected)
        self.assertEqual(command(self.signed + "&" + base % (fault, "t.brevlin"))[:3], "OK,")
        self.assertEqual(command(self.signed + "&" + base % (pure, "p.brevlin"))[:3], "OK,")


class FaultFtpTest(unittest.TestCase):
    def setUp(self):
        EMU.reset()
        self.acc = EMU.post("/accounts", project="brevlin", login="cy", password="pw")
        self.server = EMU.endpoints["ftp"]["fault"]

    def connect(self):
        host, port = split_addr(self.server)
        ftp = ftplib.FTP()
        self.addCleanup(ftp.close)
        ftp.connect(host, port, timeout=10)
        return ftp

    def login(self):
        ftp = self.connect()
        ftp.login(self.acc["ftp_login"], self.acc["ftp_password"])
        return ftp

    def test_refused_login_and_session(self):
        EMU.post("/fault_ftp", refuse_login=True)
        with self.assertRaises(ftplib.error_perm) as err:
            self.login()
        self.assertTrue(str(err.exception).startswith("530"))
        EMU.post("/fault_ftp", refuse_login=False, greeting_code=421)
        with self.assertRaises((ftplib.error_temp, EOFError, ConnectionError)):
            self.connect()

    def test_dropped_upload_keeps_what_arrived(self):
        EMU.post("/fault_ftp", drop_after=100000)
        ftp = self.login()
        with self.assertRaises((ftplib.Error, OSError, EOFError)):
            ftp.storbinary("APPE d.brevlin", io.BytesIO(CONTENT))
        self.assertEqual(EMU.call("/ftp/files?server=fault&login=cy"), {"d.brevlin": 100000})

    def test_listing_formats(self):
        EMU.post("/ftp/put", server="fault", login="cy", name="w.brevlin", content_b64="QUJDRA==")
        EMU.post("/fault_ftp", windows_list=True, total_line=True)
        ftp = self.login()
        lines = []
        ftp.retrlines("LIST", lines.append)
        self.assertRegex(lines[0], r"^total \d+$")
        self.assertRegex(lines[1], r"^\d\d-\d\d-\d\d  \d\d:\d\d[AP]M +4 w\.brevlin$")
        EMU.post("/fault_ftp", windows_list=False, total_line=False)
        lines = []
        ftp.retrlines("LIST", lines.append)
        self.assertRegex(lines[0], r"^-r.* 4 .* w\.brevlin$")
        self.assertIn("LIST", EMU.call("/ftp/commands"))

    def test_slow_replies_and_uploads(self):
        EMU.post("/fault_ftp", reply_delay=0.4)
        ftp = self.login()
        with Timer() as t:
            ftp.voidcmd("NOOP")
        self.assertGreaterEqual(t.elapsed, 0.4)
        EMU.post("/fault_ftp", reply_delay=0, upload_rate=100000)
        ftp = self.login()
        with Timer() as t:
            ftp.storbinary("APPE s.brevlin", io.BytesIO(CONTENT[:150000]))
        self.assertGreaterEqual(t.elapsed, 0.9)
        self.assertEqual(EMU.call("/ftp/files?server=fault&login=cy"), {"s.brevlin": 150000})


if __name__ == "__main__":
    unittest.main()
