"""Accounts and uploads of the headless client end to end: the account
commands (only the hash is ever stored, a password typed on a terminal is
not echoed), an account change handed to the running client, an account
removed while its connection retries, registration, and an upload that
prints its link and ends the client with --until-done.
Resuming uploads and files that wait for their account are tested on the
client core itself (tests/client)."""

import hashlib
import os
import pty
import signal
import subprocess
import unittest

from client import PROGRAM, ClientTestCase, client_env, read_config, run_command, wait_until

KiB = 1 << 10


def md5hex(text):
    return hashlib.md5(text.encode()).hexdigest()


def stored_hash(password):
    return md5hex(md5hex(password))


class AccountsUploadsTest(ClientTestCase):
    scratch_prefix = "brevlin-e2e-up-"

    def setUp(self):
        super().setUp()
        self.emu.post("/fault_ftp", upload_rate=0)
        self.config = os.path.join(self.home, "config", "Brevlin", "config.ini")

    def run_cmd(self, *args, password=None):
        return run_command(self.home, self.service, args,
                           None if password is None else password + "\n")

    def add_account(self, name, login, password, project="brevlin", auto=True):
        args = ["account", "add", name, "--login", login, "--project", project]
        code, out, err = self.run_cmd(*(args + ["--auto"] if auto else args), password=password)
        self.assertEqual(code, 0, out + err)
        return out + err

    def config_entries(self):
        return read_config(self.config)

    def config_bytes(self):
        with open(self.config, "rb") as f:
            return f.read()

    def local_file(self, name, size):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def uploaded(self, name):
        """The emulator's record of the upload of that name and the file it
        now hosts from it."""
        for u in self.emu.call("/state")["uploads"]:
            if u["name"] == name:
                return u, os.path.join(self.emu.state_dir, "www", "f", u["fid"])
        return None, None

    def assertUploaded(self, source, output):
        name = os.path.basename(source)
        record, hosted = self.uploaded(name)
        self.assertIsNotNone(record, output)
        self.assertSameFile(hosted, source)
        link = self.emu.call("/state")["files"][record["fid"]]["link"]
        self.assertIn("Uploaded: %s %s" % (name, link), output)

    # ------------------------------------------------------------------
    def test_account_commands_store_only_the_hash(self):
        secret = "Secret-Pa55-%s" % os.urandom(3).hex()
        self.add_account("work", "demo", secret)
        self.add_account("spare", "other@mail.example", "second-" + secret, auto=False)
        self.add_account("third", "third@mail.example", "third-" + secret)
        entries = self.config_entries()
        self.assertEqual(entries["accounts"], "3")
        self.assertEqual((entries["account[0]"], entries["user[0]"], entries["host[0]"],
                          entries["auto[0]"]), ("work", "demo", "brevlin", "1"))
        self.assertEqual(entries["hash[0]"], stored_hash(secret))
        self.assertEqual(entries["auto[1]"], "0")
        code, out, err = self.run_cmd("account", "list")
        self.assertEqual(code, 0, err)
        rows = [line.split() for line in out.splitlines()[1:]]
        self.assertEqual(rows, [["work", "demo", "brevlin", "yes"],
                                ["spare", "other@mail.example", "brevlin", "no"],
                                ["third", "third@mail.example", "brevlin", "yes"]])
        self.assertNotIn(stored_hash(secret), out)
        # An empty password keeps the stored hash of an existing account.
        self.add_account("work", "demo", "", project="share.brevlin.example")
        self.assertEqual(self.config_entries()["hash[0]"], stored_hash(secret))
        self.assertEqual(self.config_entries()["host[0]"], "share.brevlin.example")
        code, out, err = self.run_cmd("account", "add", "new", "--login", "x", password="")
        self.assertNotEqual(code, 0)
        # Removing shifts the rest down and leaves no keys behind.
        code, out, err = self.run_cmd("account", "remove", "work")
        self.assertEqual(code, 0, out + err)
        code, out, err = self.run_cmd("account", "remove", "work")
        self.assertEqual(code, 1, out + err)
        self.assertIn("no account work", err)
        entries = self.config_entries()
        self.assertEqual(entries["accounts"], "2")
        self.assertEqual(entries["account[0]"], "spare")
        self.assertEqual(entries["account[1]"], "third")
        for base in ("account", "user", "hash", "host", "auto"):
            self.assertNotIn("%s[2]" % base, entries)
        self.assertNotIn(secret.encode(), self.config_bytes())

    def test_password_typed_on_a_terminal_is_not_echoed(self):
        secret = "typed-" + os.urandom(4).hex()
        master, slave = pty.openpty()
        proc = subprocess.Popen(
            [PROGRAM, "account", "add", "tty", "--login", "demo", "--project", "brevlin"],
            cwd=self.home, env=client_env(self.home, self.service), stdin=slave, stdout=slave,
            stderr=slave, start_new_session=True)
        os.close(slave)
        seen = b""
        try:
            while b"Password:" not in seen:
                seen += os.read(master, 1024)
            os.write(master, (secret + "\n").encode())
            self.assertEqual(proc.wait(30), 0)
            while True:
                try:
                    block = os.read(master, 1024)
                except OSError:  # the terminal is gone with the program
                    break
                if not block:
                    break
                seen += block
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        self.assertIn(b"account tty added", seen)
        self.assertNotIn(secret.encode(), seen)
        self.assertEqual(self.config_entries()["hash[0]"], stored_hash(secret))

    def test_account_change_while_running_survives_its_saves(self):
        # The running client takes the change into its own store: its next
        # save (here the one at SIGTERM) keeps it.
        c = self.start(name="running")
        sock = os.path.join(c.config, "brevlin.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 30), c.output())
        secret = "run-" + os.urandom(4).hex()
        out = self.add_account("live", "demo", "demo")
        self.assertIn("account live added", out)
        self.assertTrue(wait_until(lambda: "Account live: connected" in c.output(), 30), c.output())
        code, out, err = self.run_cmd("account", "add", "other", "--login", "o", password=secret)
        self.assertEqual(code, 0, out + err)
        c.signal(signal.SIGTERM)
        self.assertEqual(c.wait(30), 0, c.output())
        entries = self.config_entries()
        self.assertEqual(entries["accounts"], "2")
        self.assertEqual(entries["account[0]"], "live")
        self.assertEqual(entries["hash[1]"], stored_hash(secret))
        self.assertNotIn(secret, c.output() + out + err)
        self.assertNotIn(secret.encode(), self.config_bytes())

    def test_register_outcomes(self):
        email = "new-%s@mail.example" % os.urandom(3).hex()
        code, out, err = self.run_cmd("account", "register", email, "--project", "brevlin")
        self.assertEqual(code, 0, out + err)
        self.assertIn("Login: " + email, out)
        password = out.split("Password: ", 1)[1].split()[0]
        account = [a for a in self.emu.call("/state")["accounts"] if a["login"] == email][0]
        self.assertEqual(account["password"], password)
        entries = self.config_entries()
        self.assertEqual((entries["account[0]"], entries["user[0]"], entries["host[0]"],
                          entries["auto[0]"], entries["hash[0]"]),
                         (email, email, "brevlin", "1", stored_hash(password)))
        self.assertNotIn(password.encode(), self.config_bytes())
        cases = [
            (email, None, "already registered"),
            ("not-an-address", None, "was not accepted"),
            ("fine-%s@mail.example" % os.urandom(3).hex(),
             {"match": "USER_REGISTRATION", "mode": "no", "reason": "quota"}, "failed"),
            ("fine-%s@mail.example" % os.urandom(3).hex(),
             {"match": "USER_REGISTRATION", "mode": "close"}, "failed"),
            # An OK without a password: no account to store, none printed.
            ("fine-%s@mail.example" % os.urandom(3).hex(),
             {"match": "USER_REGISTRATION", "mode": "raw", "text": "OK"}, "failed"),
            ("fine-%s@mail.example" % os.urandom(3).hex(),
             {"match": "USER_REGISTRATION", "mode": "raw", "text": "OK,login,"}, "failed"),
        ]
        for address, fault, words in cases:
            with self.subTest(address=address, fault=fault):
                self.emu.post("/faults/clear")
                if fault:
                    self.emu.post("/faults", **fault)
                code, out, err = self.run_cmd("account", "register", address, "--project", "brevlin")
                self.assertEqual(code, 1, out + err)
                self.assertIn(words, err)
                self.assertNotIn("Password:", out + err)
        self.emu.post("/faults/clear")
        self.assertEqual(self.config_entries()["accounts"], "1")

    def test_upload_prints_links_and_files_arrive_identical(self):
        self.add_account("work", "demo", "demo")
        files = [self.local_file("one.bin", 1), self.local_file("two.bin", 300 * KiB + 7)]
        c = self.start("upload", "--until-done", *files)
        self.assertEqual(c.wait(120), 0, c.output())
        for f in files:
            self.assertUploaded(f, c.output())
        # Nothing is left in the queue.
        self.assertEqual(self.config_entries().get("gsize[0]"), "0")

    def test_account_removed_while_retrying_closes_for_good(self):
        # The service drops every FTP_PASS: the account waits 10 s between
        # attempts. Removed in between, its group goes at once, and nothing
        # of it is left in config.ini.
        self.emu.post("/faults", match="FTP_PASS", mode="close")
        c = self.start(name="running")
        sock = os.path.join(c.config, "brevlin.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 30), c.output())
        self.add_account("gone", "demo", "demo")
        self.assertTrue(wait_until(
            lambda: "Account gone: Connection failed, trying again soon" in c.output(), 30),
            c.output())
        code, out, err = self.run_cmd("account", "remove", "gone")
        self.assertEqual(code, 0, out + err)
        self.assertTrue(wait_until(lambda: "Account gone closed" in c.output(), 5), c.output())
        self.assertNotIn("group[0]", self.config_entries())
        c.signal(signal.SIGTERM)
        self.assertEqual(c.wait(30), 0, c.output())
        entries = self.config_entries()
        self.assertEqual((entries.get("accounts"), entries.get("groups")), ("0", "0"))
        self.assertNotIn("group[0]", entries)


if __name__ == "__main__":
    unittest.main()
