"""The upload servers: pure-ftpd for the normal path, and a programmable
pyftpdlib server for faults. Both know the same FTP logins; each keeps the
uploads of a login in its own home folder under the state folder."""

import os
import shutil
import socket
import struct
import subprocess
import threading
import time
import warnings

from mirrors import free_port, stop_process, wait_listening


def tool(name):
    found = shutil.which(name)
    if found:
        return found
    for folder in ("/usr/sbin", "/usr/bin", "/sbin"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    return name


def sha512_crypt(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            import crypt
        except ImportError:
            return None
        return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


class PureFtpd:
    """pure-ftpd with virtual users (a puredb file in the state folder). It
    needs to start as root, where it logs every virtual user in as nobody."""

    kind = "pure-ftpd"

    def __init__(self, state_dir, host):
        self.dir = os.path.join(state_dir, "pure-ftpd")
        self.homes = os.path.join(self.dir, "home")
        os.makedirs(self.homes, exist_ok=True)
        os.chmod(self.dir, 0o755)
        os.chmod(self.homes, 0o755)
        self.host = host
        self.port = free_port(host)
        self.passwd = os.path.join(self.dir, "passwd")
        self.pdb = os.path.join(self.dir, "users.pdb")
        self.users = {}
        self.lock = threading.Lock()
        self.proc = None
        open(self.passwd, "w").close()
        self._mkdb()

    @staticmethod
    def usable():
        return os.geteuid() == 0 and os.path.exists(tool("pure-ftpd"))

    def address(self):
        return "%s:%d" % (self.host, self.port)

    def home(self, login):
        return os.path.join(self.homes, login)

    def _mkdb(self):
        subprocess.run([tool("pure-pw"), "mkdb", self.pdb, "-f", self.passwd], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def add_user(self, login, password):
        with self.lock:
            home = self.home(login)
            os.makedirs(home, exist_ok=True)
            os.chmod(home, 0o777)
            self.users[login] = password
            lines = []
            for user, pw in self.users.items():
                hashed = sha512_crypt(pw)
                lines.append("%s:%s:65534:65534::%s/./::::::::::::\n"
                             % (user, hashed, self.home(user)))
            with open(self.passwd, "w") as f:
                f.writelines(lines)
            self._mkdb()

    def clear_users(self):
        with self.lock:
            self.users = {}
            open(self.passwd, "w").close()
            self._mkdb()
            shutil.rmtree(self.homes, ignore_errors=True)
            os.makedirs(self.homes, exist_ok=True)
            os.chmod(self.homes, 0o755)

    def start(self):
        base = 30000 + (os.getpid() * 7 + self.port) % 30000
        log = open(os.path.join(self.dir, "stderr.log"), "ab")
        self.proc = subprocess.Popen(
            [tool("pure-ftpd"), "-S", "%s,%d" % (self.host, self.port),
             "-l", "puredb:" + self.pdb, "-E", "-j", "-H", "-4", "-A",
             "-p", "%d:%d" % (base, base + 200), "-c", "50", "-C", "50", "-I", "60",
             "-g", os.path.join(self.dir, "pure-ftpd.pid")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        if not wait_listening(self.host, self.port, self.proc):
            raise RuntimeError("pure-ftpd did not start; see " + self.dir)

    def stop(self):
        stop_process(self.proc, children_first=True)
        self.proc = None


class FaultFtpSettings:
    """What the fault FTP server does; read on every command, changed by the
    control interface."""

    DEFAULTS = {
        "refuse_login": False,   # every login gets 530
        "drop_after": None,      # close the data connection of an upload after N bytes
        "windows_list": False,   # LIST answers in the DOS/Windows format
        "total_line": False,     # LIST starts with a "total N" line
        "reply_delay": 0.0,      # seconds before every reply
        "upload_rate": 0,        # bytes per second for uploads (0 = no limit)
        "greeting_code": 220,    # the greeting's code (e.g. 421 refuses the session)
    }

    def __init__(self):
        self.values = dict(self.DEFAULTS)

    def update(self, values):
        for key, value in values.items():
            if key not in self.DEFAULTS:
                raise ValueError("unknown fault FTP setting " + key)
            self.values[key] = value

    def reset(self):
        self.values = dict(self.DEFAULTS)

    def __getitem__(self, key):
        return self.values[key]


class FaultFtp:
    kind = "pyftpdlib"

    def __init__(self, state_dir, host):
        from pyftpdlib.authorizers import DummyAuthorizer, AuthenticationFailed
        from pyftpdlib.filesystems import AbstractedFS
        from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
        from pyftpdlib.servers import ThreadedFTPServer
        from pyftpdlib.log import logger

        self.dir = os.path.join(state_dir, "fault-ftp")
        self.homes = os.path.join(self.dir, "home")
        os.makedirs(self.homes, exist_ok=True)
        self.host = host
        self.settings = FaultFtpSettings()
        settings = self.settings
        self.commands = []  # every command line received, for tests
        commands = self.commands

        class Authorizer(DummyAuthorizer):
            def validate_authentication(self, username, password, handler):
                if settings["refuse_login"]:
                    raise AuthenticationFailed("Login refused")
                return DummyAuthorizer.validate_authentication(self, username, password,
                                                               handler)

        class FS(AbstractedFS):
            def format_list(self, basedir, listing, ignore_err=True):
                if settings["total_line"]:
                    yield b"total %d\r\n" % (len(listing) * 8)
                if not settings["windows_list"]:
                    yield from AbstractedFS.format_list(self, basedir, listing, ignore_err)
                    return
                for name in listing:
                    path = os.path.join(basedir, name)
                    try:
                        st = self.lstat(path)
                    except OSError:
                        continue
                    stamp = time.strftime("%m-%d-%y  %I:%M%p", time.localtime(st.st_mtime))
                    size = "<DIR>         " if self.isdir(path) else "%14d" % st.st_size
                    yield ("%s       %s %s\r\n" % (stamp, size, name)).encode("utf8")

        class DTP(ThrottledDTPHandler):

            def handle_read(self):
                limit = settings["drop_after"]
                rate = settings["upload_rate"] or 0
                if (limit is None and not rate) or self.file_obj is None:
                    return ThrottledDTPHandler.handle_read(self)
                size = self.ac_in_buffer_size
                if rate:
                    size = max(1, min(size, int(rate) // 20))
                try:
                    chunk = self.recv(size)
                except Exception:
                    return self.handle_error()
                if not chunk:
                    self.transfer_finished = True
                    return
                if rate:
                    time.sleep(len(chunk) / float(rate))
                if limit is None:
                    self.tot_bytes_received += len(chunk)
                    self.file_obj.write(chunk)
                    return
                room = int(limit) - self.tot_bytes_received
                self.tot_bytes_received += len(chunk)
                if room > 0:
                    self.file_obj.write(chunk[:room])
                if self.tot_bytes_received >= int(limit):
                    # The data connection breaks: a reset, then 426 on the
                    # control connection, as after a lost link.
                    self.file_obj.flush()
                    try:
                        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    except OSError:
                        pass
                    self._resp = ("426 Connection closed; transfer aborted.", logger.warning)
                    self.close()

            handle_read_event = handle_read  # the base binds its own under this name

        class Handler(FTPHandler):
            authorizer = Authorizer()
            abstracted_fs = FS
            dtp_handler = DTP
            auth_failed_timeout = 0.1
            permit_foreign_addresses = False
            banner = "Brevlin fault FTP ready."

            def handle(self):
                code = settings["greeting_code"]
                if code != 220:
                    self.push("%d Service not available.\r\n" % code)
                    self.close_when_done()
                    return
                FTPHandler.handle(self)

            def pre_process_command(self, line, cmd, arg):
                commands.append(line)
                FTPHandler.pre_process_command(self, line, cmd, arg)

            def respond(self, resp, logfun=None):
                delay = settings["reply_delay"]
                if delay:
                    time.sleep(float(delay))
                FTPHandler.respond(self, resp)

        self.handler = Handler
        self.authorizer = Handler.authorizer
        self.port = free_port(host)
        Handler.passive_ports = None
        self.server = ThreadedFTPServer((host, self.port), Handler)
        self.thread = None

    def address(self):
        return "%s:%d" % (self.host, self.port)

    def home(self, login):
        return os.path.join(self.homes, login)

    def add_user(self, login, password):
        home = self.home(login)
        os.makedirs(home, exist_ok=True)
        if self.authorizer.has_user(login):
            self.authorizer.remove_user(login)
        self.authorizer.add_user(login, password, home, perm="elradfmwMT")

    def clear_users(self):
        for login in list(self.authorizer.user_table):
            self.authorizer.remove_user(login)
        shutil.rmtree(self.homes, ignore_errors=True)
        os.makedirs(self.homes, exist_ok=True)
        self.settings.reset()
        del self.commands[:]

    def start(self):
        import logging
        # Configured here, so the server does not set up its own chatty log.
        logger = logging.getLogger("pyftpdlib")
        if not logger.handlers:
            logger.addHandler(logging.StreamHandler())
        logger.setLevel(logging.WARNING)
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"handle_exit": False}, daemon=True,
                                       name="fault-ftp")
        self.thread.start()
        deadline = time.time() + 5
        while time.time() < deadline:
            try:
                import socket
                socket.create_connection((self.host, self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("fault FTP server did not start")

    def stop(self):
        try:
            self.server.close_all()
        except Exception:
            pass
