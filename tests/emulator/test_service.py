"""The emulated service: its form commands, its side channels, the request log
and the fault switches, exercised over real sockets."""

import base64
import hashlib
import os
import shutil
import tempfile
import threading
import unittest

from control import Emulator
from wire import Timer, exchange, fetch, form_request, get_request

EMU = None
TMP = None


def setUpModule():
    global EMU, TMP
    TMP = tempfile.mkdtemp(prefix="brevlin-emu-")
    EMU = Emulator(os.path.join(TMP, "state"), ["--no-seed", "--link-id-salt", "SALTSALTSALT123"])


def tearDownModule():
    EMU.stop()
    shutil.rmtree(TMP, ignore_errors=True)


def md5_hex(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def account_pairs(login, password, project="brevlin"):
    return "login=%s&pass=%s&project=%s" % (login, md5_hex(md5_hex(password)), project)


def command(body, path="/api/command.php"):
    status, _, answer, _ = exchange(EMU.endpoints["service"], form_request(path, body))
    return status, answer.decode("utf-8")


class Base(unittest.TestCase):
    def setUp(self):
        EMU.reset()
        self.acc = EMU.post("/accounts", project="brevlin", login="ann", password="pw1")
        self.file = EMU.add_file("report.zip", b"0123456789" * 1000)
        self.signed = account_pairs("ann", "pw1")


class LinkCommandsTest(Base):
    def test_link_get_direct_answers(self):
        f = self.file
        ok_free = "OK,report.zip," + ",".join(f["direct_free"])
        ok_premium = "OK,report.zip," + ",".join(f["direct_premium"])
        EMU.post("/premium", code="GOLD", points=-1)
        EMU.post("/premium", code="EMPTY", points=0)
        link = f["link"]
        tail = "appid=A1&version=1.71"
        cases = [
            ("anonymous free", "action=LINK_GET_DIRECT&link=%s&free_link=1&%s" % (link, tail),
             ok_free),
            ("signed free", "%s&action=LINK_GET_DIRECT&link=%s&free_link=1&%s"
             % (self.signed, link, tail), ok_free),
            ("premium", "action=LINK_GET_DIRECT&link=%s&premium=GOLD&%s" % (link, tail),
             ok_premium),
            ("wrong password", "%s&action=LINK_GET_DIRECT&link=%s&free_link=1&%s"
             % (account_pairs("ann", "nope"), link, tail), "NO,password"),
            ("unknown file", "action=LINK_GET_DIRECT&link=http://h/file/9_x.html&free_link=1&"
             + tail, "NO,not exists"),
            ("not a service link", "action=LINK_GET_DIRECT&link=http://h/other.html&free_link=1&"
             + tail, "NO,bad link"),
            ("unknown code", "action=LINK_GET_DIRECT&link=%s&premium=TIN&%s" % (link, tail),
             "NO,points"),
            ("spent code", "action=LINK_GET_DIRECT&link=%s&premium=EMPTY&%s" % (link, tail),
             "NO,points"),
            ("old version", "action=LINK_GET_DIRECT&link=%s&free_link=1&appid=A1&version=1.70"
             % link, "NO,old version"),
            ("no version", "action=LINK_GET_DIRECT&link=%s&free_link=1&appid=A1" % link,
             "NO,old version"),
            ("unknown action", "action=LINK_GET_SOMETHING&link=%s" % link, "NO,bad action"),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(command(body), (200, expected))
        self.assertNotIn("&s=0", ok_free)
        self.assertTrue(all(u.endswith("&s=0") for u in f["direct_premium"]))

    def test_limits_and_bans(self):
        link = self.file["link"]
        free = "action=LINK_GET_DIRECT&link=%s&free_link=1&appid=%s&version=1.71"
        EMU.post("/settings", free_limit=1, banned=["BAD"])
        self.assertTrue(command(free % (link, "A1"))[1].startswith("OK,"))
        self.assertEqual(command(free % (link, "A1"))[1], "NO,limit")
        self.assertTrue(command(free % (link, "A2"))[1].startswith("OK,"))
        self.assertEqual(command(free % (link, "BAD"))[1], "NO,banned")
        # A premium code with two downloads left allows two.
        EMU.post("/premium", code="TWO", points=2)
        prem = "action=LINK_GET_DIRECT&link=%s&premium=TWO&appid=A1&version=1.71" % link
        answers = [command(prem)[1][:3] for _ in range(3)]
        self.assertEqual(answers, ["OK,", "OK,", "NO,"])

    def test_link_get_by_id_checks_the_digest(self):
        fid = self.file["fid"]
        good = md5_hex(fid + "SALTSALTSALT123")
        self.assertEqual(self.file["id_hash"], good)
        body = "action=LINK_GET_BY_ID&id=%s&hash=%s&appid=A1&pin=77&version=1.71"
        status, answer = command(body % (fid, good))
        self.assertEqual(answer, "OK,report.zip," + ",".join(self.file["direct_free"]))
        self.assertEqual(command(body % (fid, md5_hex(fid)))[1], "NO,bad hash")
        self.assertEqual(command(body % ("7_none", md5_hex("7_none" + "SALTSALTSALT123")))[1],
                         "NO,not exists")

    def test_mirror_choice_per_file(self):
        f = EMU.add_file("a.bin", b"x" * 100, mirrors=["fault:drop=10", "m2",
                                                        "http://127.0.0.9/raw"], s0=True)
        answer = command("action=LINK_GET_DIRECT&link=%s&free_link=1&appid=A&version=1.71"
                         % f["link"])[1].split(",")
        ends = EMU.endpoints
        self.assertEqual(answer[0:2], ["OK", "a.bin"])
        self.assertTrue(answer[2].startswith("http://%s/x/drop=10/f/%s?" % (ends["fault_mirror"],
                                                                            f["fid"])))
        self.assertTrue(answer[2].endswith("&s=0"))
        self.assertTrue(answer[3].startswith("http://%s/f/" % ends["mirrors"]["m2"]))
        self.assertEqual(answer[4], "http://127.0.0.9/raw")

    def test_answer_as_lines(self):
        EMU.post("/settings", answer_style="lines")
        answer = command("%s&action=FTP_PASS" % self.signed)[1]
        self.assertEqual(answer, "OK\r\n%s\r\n%s" % (self.acc["ftp_login"], self.acc["ftp_password"]))


class AccountCommandsTest(Base):
    def test_ftp_pass_and_list(self):
        ends = EMU.endpoints
        self.assertEqual(command("%s&action=FTP_PASS" % self.signed)[1],
                         "OK,%s,%s" % (self.acc["ftp_login"], self.acc["ftp_password"]))
        self.assertEqual(command("%s&action=FTP_LIST" % self.signed)[1],
                         "OK," + ends["ftp"]["pure"])
        EMU.post("/settings", ftp_list=["pure", "fault", "ftp.example:2121"])
        self.assertEqual(command("%s&action=FTP_LIST" % self.signed)[1],
                         "OK,%s,%s,ftp.example:2121" % (ends["ftp"]["pure"], ends["ftp"]["fault"]))
        for body in ("action=FTP_PASS", "%s&action=FTP_LIST" % account_pairs("ann", "x"),
                     "%s&action=FTP_PASS" % account_pairs("ann", "pw1", "other")):
            with self.subTest(body):
                self.assertEqual(command(body)[1], "NO,password")

    def test_registration(self):
        reg = "action=USER_REGISTRATION&login=%s&project=brevlin"
        status, answer = command(reg % "new%2Buser@example.com")
        parts = answer.split(",")
        self.assertEqual(parts[:2], ["OK", "new+user@example.com"])
        self.assertEqual(len(parts), 3)
        # The returned password is the account's: md5Hex(md5Hex(password)) signs requests.
        self.assertTrue(command("%s&action=FTP_PASS" % account_pairs(
            "new+user@example.com", parts[2]))[1].startswith("OK,"))
        cases = [("new%2Buser@example.com", "NO,already registered"),
                 ("ann", "NO,bad email"),
                 ("no-at.example.com", "NO,bad email"),
                 ("a@b.c", "NO,bad email")]
        for login, expected in cases:
            with self.subTest(login):
                self.assertEqual(command(reg % login)[1], expected)
        # Non-ASCII arrives as UTF-8 bytes and is stored as text.
        body = ("action=USER_REGISTRATION&login=" + "jos\u00e9@example.com".encode("utf-8")
                .decode("latin-1") + "&project=brevlin")
        self.assertTrue(command(body)[1].startswith("OK,jos\u00e9@example.com,"))


class RecordingTest(Base):
    def test_requests_are_recorded_byte_for_byte(self):
        body = ("login=ann&pass=%s&project=brevlin&action=LINK_GET_DIRECT"
                "&link=http://h/file/%s.html&s=0&free_link=1&appid=A1&pin=P&version=1.71"
                % (md5_hex(md5_hex("pw1")), self.file["fid"]))
        request = form_request("/api/command.php", body)
        exchange(EMU.endpoints["service"], request)
        entry = EMU.log(action="LINK_GET_DIRECT")[-1]
        self.assertEqual(entry["raw"], request)  # trailing CR LF included
        self.assertEqual(entry["body"], body.encode())
        form = dict(entry["form"])
        # Values travel raw: a pair the command does not send belongs to the value before it.
        self.assertEqual(form["link"], "http://h/file/%s.html&s=0" % self.file["fid"])
        self.assertEqual([n for n, _ in entry["form"]],
                         ["login", "pass", "project", "action", "link", "free_link", "appid",
                          "pin", "version"])
        raw = EMU.call("/log/raw?action=LINK_GET_DIRECT&index=-1", raw=True)
        self.assertEqual(raw, request)
        self.assertEqual(EMU.call("/log/body?action=LINK_GET_DIRECT", raw=True), body.encode())
        self.assertEqual(EMU.call("/log/count?server=service", raw=True), b"1")

    def test_waiting_for_a_request(self):
        before = EMU.last_seq()
        # Nothing comes: an empty answer after the time given.
        self.assertEqual(EMU.wait_log(timeout=0.2, action="FTP_PASS", after=before), [])
        # One that comes while the control call waits is answered at once.
        body = self.signed + "&action=FTP_PASS"
        later = threading.Timer(0.3, command, [body])
        later.start()
        self.addCleanup(later.join)
        entries = EMU.wait_log(timeout=20, action="FTP_PASS", after=before)
        self.assertEqual([e["body"] for e in entries], [body.encode()])
        self.assertEqual(EMU.last_seq(), entries[0]["seq"])
        self.assertEqual(EMU.log(after=before), entries)
        self.assertEqual(EMU.log(after=entries[0]["seq"]), [])

    def test_side_channels(self):
        EMU.post("/settings", version_line="1.72,next.bvd")
        EMU.post("/package", name="next.bvd", content_b64="UEsDBA==")
        svc = EMU.endpoints["service"]
        cases = [
            ("/api/started.php", "&uid=A1&hid=%s&version=1.71&pin=9" % ("0" * 32), "start", "OK"),
            ("/api/updated.php", "&uid=A1&hid=h&version=1.71&oldversion=1.70",
             "update_report", "OK"),
            ("/api/feedback.php", "&uid=A1&hid=h&author=-&subject=s&body=a%26b\r\nc",
             "feedback", "OK"),
            ("/api/report.php", "&uid=A1&version=1.71&text=Windows\r\nline\r\n", "stats", "OK"),
            ("/api/reports.php", "&uid=A1", "reports", "OK"),
            ("/ads/banner.php", "", "banner", "468,60,http://%s/ads/banner.html" % svc),
            # Other paths still find their channel by keywords and the form's fields.
            ("/other/x.php", "&uid=A1&hid=h&version=1.71&oldversion=1.70", "update_report",
             "OK"),
            ("/api/stats.php", "&uid=A1&version=1.71&text=x", "stats", "OK"),
            ("/api/start.php", "&uid=A1&hid=h&version=1.71", "start", "OK"),
        ]
        for path, body, key, answer in cases:
            with self.subTest(path):
                status, text = command(body, path)
                self.assertEqual((status, text), (200, answer))
                entry = EMU.log()[-1]
                self.assertEqual(entry["action"], key)
                self.assertEqual(entry["body"], body.encode())
        status, _, body, _ = exchange(svc, get_request("/client/version.txt"))
        self.assertEqual(body, b"1.72,next.bvd\r\n")
        status, _, body, _ = exchange(svc, get_request("/client/next.bvd"))
        self.assertEqual((status, body), (200, b"PK\x03\x04"))
        status, _, body, _ = exchange(svc, get_request("/ads/popup.php"))
        lines = body.decode().split("\n")
        self.assertEqual(len(lines), 5)
        self.assertNotIn("\r", body.decode())
        EMU.post("/settings", reports_answer="NO")
        self.assertEqual(command("&uid=A1", "/api/reports.php")[1], "NO")


class FaultSwitchTest(Base):
    def ask(self, action="FTP_PASS"):
        with Timer() as t:
            result = exchange(EMU.endpoints["service"],
                              form_request("/api/command.php", "%s&action=%s" % (self.signed,
                                                                                 action)))
        return result, t.elapsed

    def test_fault_modes(self):
        ok = "OK,%s,%s" % (self.acc["ftp_login"], self.acc["ftp_password"])
        cases = [
            ({"mode": "no", "reason": "limit"}, 200, b"NO,limit"),
            ({"mode": "no", "reason": "bad link", "extra": "x"}, 200, b"NO,bad link,x"),
            ({"mode": "raw", "text": "OK,a,b,c"}, 200, b"OK,a,b,c"),
            ({"mode": "garbage"}, 200, None),
            ({"mode": "empty"}, 200, b""),
            ({"mode": "status", "status": 500}, 500, None),
            ({"mode": "close"}, None, b""),
            ({"mode": "delay", "delay": 0.6}, 200, ok.encode()),
        ]
        for rule, status, body in cases:
            with self.subTest(rule["mode"]):
                EMU.post("/faults/clear")
                EMU.post("/faults", **dict(rule, match="FTP_PASS"))
                (got_status, headers, got_body, raw), elapsed = self.ask()
                self.assertEqual(got_status, status)
                if body is not None:
                    self.assertEqual(got_body, body)
                else:
                    self.assertIn(b"<html>", got_body)
                if rule.get("delay"):
                    self.assertGreaterEqual(elapsed, 0.55)
                # Other commands are untouched.
                self.assertEqual(self.ask("FTP_LIST")[0][2][:3], b"OK,")

    def test_reset_and_counted_faults(self):
        EMU.post("/faults", match="FTP_PASS", mode="reset")
        with self.assertRaises(ConnectionResetError):
            self.ask()
        EMU.post("/faults/clear")
        EMU.post("/faults", match="*", mode="no", reason="error", times=2)
        answers = [self.ask(a)[0][2] for a in ("FTP_PASS", "FTP_LIST", "FTP_PASS")]
        self.assertEqual(answers[:2], [b"NO,error", b"NO,error"])
        self.assertTrue(answers[2].startswith(b"OK,"))
        # Every request is logged, faulted or not, with what was played.
        self.assertEqual([e.get("fault") for e in EMU.log()][-3:], ["no", "no", None])

    def test_side_channel_faults(self):
        EMU.post("/faults", match="version", mode="status", status=404)
        status, _, _, _ = exchange(EMU.endpoints["service"], get_request("/update/version.txt"))
        self.assertEqual(status, 404)

    def test_package_faults(self):
        package = bytes(range(256)) * 4
        EMU.post("/package", name="next.bvd", content_b64=base64.b64encode(package).decode())
        cases = [
            ({"mode": "truncate"}, "1024", package[:512]),
            ({"mode": "truncate", "keep": 10, "length": 5000}, "5000", package[:10]),
            ({"mode": "oversize"}, None, package + b"\0" * 4096),
            ({"mode": "oversize", "extra": 3, "length": 1000}, "1000", package + b"\0\0\0"),
        ]
        for rule, length, body in cases:
            with self.subTest(rule):
                EMU.post("/faults/clear")
                EMU.post("/faults", **dict(rule, match="package"))
                status, headers, got, _ = exchange(EMU.endpoints["service"],
                                                   get_request("/client/next.bvd"))
                self.assertEqual((status, headers.get("content-length"), got),
                                 (200, length, body))
                # The version file is no package: untouched.
                self.assertEqual(exchange(EMU.endpoints["service"],
                                          get_request("/client/version.txt"))[2][:5], b"1.71,")


class WebPagesTest(Base):
    def test_pages(self):
        svc = "http://" + EMU.endpoints["service"]
        self.assertEqual(self.file["link"],
                         "http://share.brevlin.example/file/%s.html" % self.file["fid"])
        cases = [(svc + "/file/%s.html" % self.file["fid"], 200), (svc + "/?page=thanks", 200),
                 (svc + "/ads/banner.html", 200), (svc + "/nothing.php", 404)]
        for url, status in cases:
            with self.subTest(url):
                got, headers, _, _ = fetch(url)
                self.assertEqual(got, status)
                self.assertIn("html", headers["content-type"])


if __name__ == "__main__":
    unittest.main()
