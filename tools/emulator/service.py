"""The service's own behaviour: its state, the form commands, the side channels
and the fault switches."""

import hashlib
import os
import re
import secrets
import shutil
import threading
import time

from rawhttp import head_bytes, reset_close

VERSION = "1.71"

# Reasons a LINK_GET_DIRECT may be refused with; a fault rule may name any.
NO_REASONS = ["limit", "password", "bad action", "points", "error", "no servers",
              "not exists", "cheater", "bad link", "old version", "banned"]

ACTIONS = ["LINK_GET_DIRECT", "LINK_GET_BY_ID", "FTP_PASS", "FTP_LIST", "FILE_CHECK",
           "FTP_PROCESS_NEW_FILE", "USER_REGISTRATION"]

# The keys each command sends; a pair with another name continues the value
# before it (values travel raw, so a link may carry "&").
COMMAND_KEYS = {"login", "pass", "project", "action", "link", "free_link", "premium",
                "appid", "pin", "version", "id", "hash", "name", "md5", "size", "server",
                "tmp_name", "real_name", "uid"}

SIDE_KEYS = {"uid", "hid", "version", "oldversion", "pin", "author", "subject", "body",
             "text"}

# The language library's endpoints, by the last part of their path. Other
# paths are placed by keywords in the path and by the form's fields.
CHANNEL_LEAVES = {
    "feedback.php": "feedback", "updated.php": "update_report", "version.txt": "version",
    "started.php": "start", "banner.php": "banner", "popup.php": "popup",
    "report.php": "stats", "reports.php": "reports",
}

# Service links are page addresses on the service's web site; the client
# recognises them by these host names (string 101) and an ".htm..." ending.
DEFAULT_LINK_HOST = "share.brevlin.example"

LINK_RE = re.compile(r"/file/([A-Za-z0-9_]+)")
EMAIL_RE = re.compile(r"^[^@\s,&]+@[^@\s,&]+\.[^@\s,&.]{2,}$")


def md5_hex(data):
    if isinstance(data, str):
        data = data.encode("latin-1", "replace")
    return hashlib.md5(data).hexdigest()


def password_hash(password):
    return md5_hex(md5_hex(password))


def parse_form(body, known):
    """Pairs in order; empty pieces (the side channels begin with "&") skipped."""
    text = body.decode("latin-1")
    pairs = []
    for piece in text.split("&"):
        name, eq, value = piece.partition("=")
        if pairs and (not eq or name not in known):
            pairs[-1][1] += "&" + piece
            continue
        if not piece:
            continue
        pairs.append([name, value])
    return [(n, v) for n, v in pairs]


def decode_form_value(value):
    """Undoes the client's free-text encoding: UTF-8 bytes, "&" and "+" escaped."""
    raw = value.encode("latin-1", "replace")
    text = raw.decode("utf-8", "replace")
    return text.replace("%26", "&").replace("%2B", "+")


def version_tuple(text):
    try:
        return tuple(int(p) for p in text.split("."))
    except ValueError:
        return None


def now_text(stamp=None):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(stamp or time.time()))


def safe_leaf(name):
    """A remote temporary name must be a plain file name, never a path."""
    return (bool(name) and "/" not in name and "\\" not in name and name not in (".", "..")
            and "\0" not in name and not name.startswith("."))


class ServiceState:
    """Accounts, hosted files, premium codes, FTP logins, uploads, registrations,
    the update offer, the advertisements and the fault rules."""

    def __init__(self, state_dir, link_id_salt):
        self.lock = threading.RLock()
        self.state_dir = state_dir
        self.www = os.path.join(state_dir, "www")
        self.link_id_salt = link_id_salt
        self.addresses = {}      # filled by the runner: service, m1, m2, fault, ftp servers
        self.ftp_backends = {}   # name -> backend object (add_user, home)
        self.clear()

    # ---------------------------------------------------------------- state
    def clear(self):
        with self.lock:
            self.accounts = []
            self.files = {}
            self.premium = {}
            self.uploads = []
            self.registrations = []
            self.faults = []
            self.free_counts = {}
            self.next_file = 1
            self.next_ftp = 1
            self.settings = {
                "min_version": VERSION,
                "free_limit": None,
                "banned": [],
                "answer_style": "comma",
                "reports_answer": "OK",
                "version_line": VERSION + ",brevlin171.bvd",
                "banner": None,     # default built from the service address
                "popup": None,
                "ftp_list": ["pure"],
                "link_host": None,  # host in service links; None: DEFAULT_LINK_HOST
                "default_mirrors": ["m1", "m2"],
            }
            self.packages = {}
            shutil.rmtree(os.path.join(self.www, "f"), ignore_errors=True)
            os.makedirs(os.path.join(self.www, "f"), exist_ok=True)
            os.chmod(self.www, 0o755)
            os.chmod(os.path.join(self.www, "f"), 0o755)

    def snapshot(self):
        with self.lock:
            return {
                "accounts": [dict(a) for a in self.accounts],
                "files": {k: self.file_view(v) for k, v in self.files.items()},
                "premium": dict(self.premium),
                "uploads": list(self.uploads),
                "registrations": list(self.registrations),
                "faults": list(self.faults),
                "settings": dict(self.settings),
                "packages": {k: len(v) for k, v in self.packages.items()},
            }

    def update_settings(self, values):
        with self.lock:
            for key, value in values.items():
                if key not in self.settings:
                    raise ValueError("unknown setting " + key)
                self.settings[key] = value

    # ------------------------------------------------------------- accounts
    def add_account(self, project, login, password=None, hash=None):
        with self.lock:
            if hash is None:
                hash = password_hash(password or "")
            for acc in self.accounts:
                if acc["login"] == login:
                    self.accounts.remove(acc)
                    break
            ftp_login = "bvu%d" % self.next_ftp
            self.next_ftp += 1
            acc = {"project": project, "login": login, "password": password, "hash": hash,
                   "ftp_login": ftp_login, "ftp_password": secrets.token_hex(8)}
            self.accounts.append(acc)
        for backend in self.ftp_backends.values():
            backend.add_user(acc["ftp_login"], acc["ftp_password"])
        return dict(acc)

    def find_account(self, form):
        login = form.get("login", "")
        with self.lock:
            for acc in self.accounts:
                if (acc["login"] == login and acc["hash"] == form.get("pass", "")
                        and acc["project"] == form.get("project", "")):
                    return acc
        return None

    # ---------------------------------------------------------------- files
    def add_file(self, name, content, mirrors=None, s0=None, fid=None, stamp=None):
        with self.lock:
            if fid is None:
                fid = "%d_%s" % (self.next_file, secrets.token_hex(4))
                self.next_file += 1
            path = os.path.join(self.www, "f", fid)
        if isinstance(content, str) and os.path.exists(content):
            shutil.move(content, path)
        else:
            with open(path, "wb") as f:
                f.write(content)
        os.chmod(path, 0o644)
        digest = hashlib.md5()
        size = 0
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
                size += len(block)
        rec = {"fid": fid, "name": name, "size": size, "md5": digest.hexdigest(),
               "path": path, "mirrors": list(mirrors) if mirrors is not None else None,
               "s0": s0, "time": now_text(stamp)}
        with self.lock:
            self.files[fid] = rec
            return self.file_view(rec)

    def service_link(self, rec):
        host = self.settings["link_host"] or DEFAULT_LINK_HOST
        return "http://%s/file/%s.html" % (host, rec["fid"])

    def direct_links(self, rec, premium):
        mirrors = rec["mirrors"]
        if mirrors is None:
            mirrors = self.settings["default_mirrors"]
        s0 = rec["s0"] if rec["s0"] is not None else bool(premium)
        links = []
        for m in mirrors:
            if m.startswith("http://"):
                links.append(m)
                continue
            if m.startswith("fault:"):
                base = "http://%s/x/%s/f/%s" % (self.addresses["fault_mirror"], m[6:] or "-",
                                                rec["fid"])
            else:
                base = "http://%s/f/%s" % (self.addresses[m], rec["fid"])
            links.append(base + "?t=" + rec["md5"][:8] + ("&s=0" if s0 else ""))
        return links

    def file_view(self, rec):
        view = {k: rec[k] for k in ("fid", "name", "size", "md5", "mirrors", "s0", "time")}
        view["link"] = self.service_link(rec)
        view["direct_free"] = self.direct_links(rec, False)
        view["direct_premium"] = self.direct_links(rec, True)
        view["id_hash"] = md5_hex(rec["fid"] + self.link_id_salt)
        return view

    # --------------------------------------------------------------- faults
    def add_fault(self, rule):
        rule = dict(rule)
        rule.setdefault("match", "*")
        if rule.get("mode") not in ("no", "raw", "garbage", "status", "empty", "close",
                                    "reset", "delay", "truncate", "oversize"):
            raise ValueError("unknown fault mode %r" % rule.get("mode"))
        with self.lock:
            self.faults.append(rule)

    def take_fault(self, key):
        with self.lock:
            for rule in self.faults:
                if rule["match"] != "*" and rule["match"].upper() != key.upper():
                    continue
                times = rule.get("times")
                if times is not None:
                    if times <= 0:
                        continue
                    rule["times"] = times - 1
                return dict(rule)
        return None

    # ------------------------------------------------------------- commands
    def answer(self, *values):
        sep = "\r\n" if self.settings["answer_style"] == "lines" else ","
        return sep.join(values)

    def run_command(self, form):
        action = form.get("action", "")
        handler = getattr(self, "cmd_" + action.lower(), None)
        if action not in ACTIONS or handler is None:
            return "NO,bad action"
        return handler(form)

    def _account_or_none(self, form):
        """(ok, account): no account pairs is anonymous; wrong ones fail."""
        if not form.get("login") and not form.get("pass") and not form.get("project"):
            return True, None
        acc = self.find_account(form)
        return acc is not None, acc

    def _resolve(self, form, rec):
        with self.lock:
            settings = self.settings
            if form.get("appid", "") in settings["banned"]:
                return "NO,banned"
            want = version_tuple(settings["min_version"])
            have = version_tuple(form.get("version", ""))
            if want is not None and (have is None or have < want):
                return "NO,old version"
            if rec is None:
                return "NO,not exists"
            code = form.get("premium")
            if code:
                points = self.premium.get(code)
                if points is None or points == 0:
                    return "NO,points"
                if points > 0:
                    self.premium[code] = points - 1
            elif settings["free_limit"] is not None:
                appid = form.get("appid", "")
                used = self.free_counts.get(appid, 0)
                if used >= settings["free_limit"]:
                    return "NO,limit"
                self.free_counts[appid] = used + 1
            links = self.direct_links(rec, bool(code))
            if not links:
                return "NO,no servers"
            return self.answer("OK", rec["name"], *links)

    def cmd_link_get_direct(self, form):
        ok, _ = self._account_or_none(form)
        if not ok:
            return "NO,password"
        match = LINK_RE.search(form.get("link", ""))
        if not match:
            return "NO,bad link"
        with self.lock:
            rec = self.files.get(match.group(1))
        return self._resolve(form, rec)

    def cmd_link_get_by_id(self, form):
        ok, _ = self._account_or_none(form)
        if not ok:
            return "NO,password"
        fid = form.get("id", "")
        if form.get("hash", "").lower() != md5_hex(fid + self.link_id_salt):
            return "NO,bad hash"
        with self.lock:
            rec = self.files.get(fid)
        return self._resolve(form, rec)

    def cmd_ftp_pass(self, form):
        acc = self.find_account(form)
        if acc is None:
            return "NO,password"
        return self.answer("OK", acc["ftp_login"], acc["ftp_password"])

    def cmd_ftp_list(self, form):
        if self.find_account(form) is None:
            return "NO,password"
        names = [self.addresses.get("ftp_" + n, n) for n in self.settings["ftp_list"]]
        if not names:
            return "NO,no servers"
        return self.answer("OK", *names)

    def cmd_file_check(self, form):
        if self.find_account(form) is None:
            return "NO,password"
        name = decode_form_value(form.get("name", ""))
        md5 = form.get("md5", "").lower()
        size = form.get("size", "")
        with self.lock:
            for rec in self.files.values():
                if rec["name"] == name and rec["md5"] == md5 and str(rec["size"]) == size:
                    return self.answer("OK", self.service_link(rec), rec["time"])
        return "NO,not found"

    def cmd_ftp_process_new_file(self, form):
        acc = self.find_account(form)
        if acc is None:
            return "NO,password"
        server = form.get("server", "")
        tmp = form.get("tmp_name", "")
        backend = None
        for name, b in self.ftp_backends.items():
            if self.addresses.get("ftp_" + name) == server:
                backend = b
        if backend is None:
            return "NO,bad server"
        if not safe_leaf(tmp):
            return "NO,bad name"
        path = os.path.join(backend.home(acc["ftp_login"]), tmp)
        if not os.path.isfile(path) or os.path.islink(path):
            return "NO,not found"
        real = decode_form_value(form.get("real_name", "")) or tmp
        view = self.add_file(real, path)
        with self.lock:
            self.uploads.append({"login": acc["login"], "server": server, "tmp_name": tmp,
                                 "name": real, "uid": form.get("uid", ""), "fid": view["fid"],
                                 "size": view["size"], "md5": view["md5"]})
        return self.answer("OK", view["link"], view["time"])

    def cmd_user_registration(self, form):
        email = decode_form_value(form.get("login", "")).strip()
        project = decode_form_value(form.get("project", "")).strip()
        with self.lock:
            self.registrations.append({"login": email, "project": project})
            if not EMAIL_RE.match(email):
                return "NO,bad email"
            if any(a["login"] == email for a in self.accounts):
                return "NO,already registered"
        password = secrets.token_hex(4)
        self.add_account(project, email, password)
        return self.answer("OK", email, password)

    # -------------------------------------------------------- side channels
    def side_channel(self, request, form):
        """(channel key, answer text or None for "not here")."""
        leaf = request.path_leaf().lower()
        method = request.method.upper()
        names = {n for n, _ in form}
        if leaf.endswith((".html", ".htm")):
            return "page", None
        known = CHANNEL_LEAVES.get(leaf)
        if known == "version" and method != "GET":
            known = None
        if known:
            return known, self.channel_answer(known)
        if "banner" in leaf:
            return "banner", self.banner_answer()
        if "popup" in leaf:
            return "popup", self.popup_answer()
        if method == "GET" and leaf in self.packages:
            return "package", None
        if "version" in leaf and method == "GET":
            return "version", self.settings["version_line"] + "\r\n"
        if "feedback" in leaf or "author" in names:
            return "feedback", "OK"
        if ("update" in leaf and "report" in leaf) or "oldversion" in names:
            return "update_report", "OK"
        if "start" in leaf:
            return "start", "OK"
        if "stat" in leaf or "text" in names:
            return "stats", "OK"
        if "report" in leaf or (method == "POST" and names == {"uid"}):
            return "reports", self.settings["reports_answer"]
        if method == "POST" and "hid" in names:
            return "start", "OK"
        return "page", None

    def channel_answer(self, key):
        if key == "banner":
            return self.banner_answer()
        if key == "popup":
            return self.popup_answer()
        if key == "version":
            return self.settings["version_line"] + "\r\n"
        if key == "reports":
            return self.settings["reports_answer"]
        return "OK"

    def banner_answer(self):
        if self.settings["banner"] is not None:
            return self.settings["banner"]
        return "468,60,http://%s/ads/banner.html" % self.addresses["service"]

    def popup_answer(self):
        if self.settings["popup"] is not None:
            return self.settings["popup"]
        return "300,250\nhttp://%s/ads/popup.html\n30\n10\n3600" % self.addresses["service"]


def form_dict(pairs):
    out = {}
    for name, value in pairs:
        out.setdefault(name, value)
    return out


PAGE = ("<html><head><title>Brevlin</title></head><body><p>%s</p></body></html>")


def send_text(conn, status, text, ctype="text/plain"):
    body = text.encode("latin-1", "replace") if isinstance(text, str) else text
    conn.sendall(head_bytes(status, [("Content-Type", ctype),
                                     ("Content-Length", str(len(body)))]) + body)


def apply_fault(conn, rule, body=b""):
    """Plays a fault rule. True when the answer was given (or withheld).
    `body`: the answer the request would have had (a package's bytes), which
    "truncate" and "oversize" send wrongly."""
    if rule.get("delay"):
        time.sleep(float(rule["delay"]))
    mode = rule["mode"]
    if mode == "delay":
        return False
    if mode == "close":
        return True
    if mode == "reset":
        reset_close(conn)
        return True
    if mode == "truncate":
        # The whole length announced, `keep` bytes sent (half by default),
        # then the connection closes.
        keep = int(rule.get("keep", len(body) // 2))
        length = int(rule.get("length", len(body)))
        conn.sendall(head_bytes(200, [("Content-Type", "application/octet-stream"),
                                      ("Content-Length", str(length))]) + body[:keep])
        return True
    if mode == "oversize":
        # `extra` zero bytes after the body; no length unless `length` names
        # one (which may be below what is sent, or far above it).
        headers = [("Content-Type", "application/octet-stream")]
        if rule.get("length") is not None:
            headers.append(("Content-Length", str(int(rule["length"]))))
        conn.sendall(head_bytes(200, headers) + body + b"\0" * int(rule.get("extra", 4096)))
        return True
    if mode == "empty":
        send_text(conn, 200, "")
    elif mode == "no":
        text = "NO," + rule.get("reason", "error")
        if rule.get("extra") is not None:
            text += "," + rule["extra"]
        send_text(conn, 200, text)
    elif mode == "raw":
        send_text(conn, int(rule.get("status", 200)),
                  rule.get("text", "").encode("utf-8"))
    elif mode == "garbage":
        send_text(conn, 200, rule.get("text") or
                  PAGE % "Service temporarily unavailable", "text/html")
    elif mode == "status":
        status = int(rule.get("status", 500))
        send_text(conn, status, PAGE % ("Error %d" % status), "text/html")
    return True


def make_service_handler(state):
    def handle(server, conn, request):
        is_command = False
        pairs = []
        if request.method.upper() == "POST":
            pairs = parse_form(request.body, COMMAND_KEYS)
            is_command = any(n == "action" for n, _ in pairs)
            if not is_command:
                pairs = parse_form(request.body, SIDE_KEYS)
        form = form_dict(pairs)
        if is_command:
            key, answer = form.get("action", ""), None
        else:
            key, answer = state.side_channel(request, pairs)
        state_entry = server.log.add(request, action=key, form=pairs)
        rule = state.take_fault(key)
        if rule is not None:
            state_entry["fault"] = rule["mode"]
            if key == "package":
                body = state.packages[request.path_leaf().lower()]
            else:
                body = (answer or "").encode("utf-8")
            if apply_fault(conn, rule, body):
                return
        if is_command:
            answer = state.run_command(form)
            state_entry["answer"] = answer
            send_text(conn, 200, answer.encode("utf-8"))
            return
        if key == "package":
            send_text(conn, 200, state.packages[request.path_leaf().lower()],
                      "application/octet-stream")
            return
        if answer is not None:
            state_entry["answer"] = answer
            send_text(conn, 200, answer.encode("utf-8"))
            return
        if request.method.upper() not in ("GET", "HEAD", "POST"):
            send_text(conn, 400, PAGE % "Bad request", "text/html")
            return
        # Everything else is a page of the web site (file pages, ad pages, the
        # thank-you page after an update).
        match = LINK_RE.search(request.path)
        if match and match.group(1) in state.files:
            rec = state.files[match.group(1)]
            text = PAGE % ("File %s, %d bytes" % (rec["name"], rec["size"]))
        elif request.path.startswith("/ads/"):
            text = PAGE % "Advertisement"
        elif request.path == "/" or request.path.endswith("/"):
            text = PAGE % ("Thank you" if "thanks" in request.query else "Brevlin")
        else:
            send_text(conn, 404, PAGE % "Not found", "text/html")
            return
        if request.method.upper() == "HEAD":
            body = text.encode()
            conn.sendall(head_bytes(200, [("Content-Type", "text/html"),
                                          ("Content-Length", str(len(body)))]))
        else:
            send_text(conn, 200, text, "text/html")

    return handle
