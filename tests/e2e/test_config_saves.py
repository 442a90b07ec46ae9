"""The configuration is always saved: a value that could not be read back
unchanged (white space at its start, a line break inside) is cleaned where it
enters the client, or, when it cannot be cleaned (a local path), that one
entry is left out and reported while everything else is written; a save that
fails is reported and ends the client with its own exit code."""

import os
import signal
import stat
import time
import unittest

from client import ClientTestCase, LimitedNginx, read_config, run_command, wait_until

KiB = 1 << 10
MiB = 1 << 20
EXIT_NOT_SAVED = 4


class ConfigSavesTest(ClientTestCase):
    scratch_prefix = "brevlin-e2e-cfg-"

    def setUp(self):
        super().setUp()
        self.emu.post("/fault_ftp", upload_rate=0)
        self.folder = os.path.join(self.home, "config", "Brevlin")
        self.config = os.path.join(self.folder, "config.ini")

    def run_cmd(self, *args, password=None):
        return run_command(self.home, self.service, args,
                           None if password is None else password + "\n")

    def entries(self):
        return read_config(self.config)

    def local_file(self, name, size):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def running(self, *args):
        c = self.start(*args, name="running")
        sock = os.path.join(c.config, "brevlin.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 30), c.output())
        return c

    # ------------------------------------------------------------------
    def test_pin_file_with_a_line_break(self):
        # The installer's pin file ends with CR LF; the client stores the
        # code without it, and the configuration is written.
        os.makedirs(os.path.join(self.home, "tmp"), exist_ok=True)
        with open(os.path.join(self.home, "tmp", "brevlin.pin"), "wb") as f:
            f.write(b"123\r\n")
        c = self.start("--until-done")
        self.assertEqual(c.wait(60), 0, c.output())
        self.assertEqual(self.entries().get("pin"), "123", c.output())
        self.assertIn("uid", self.entries())
        self.assertFalse(os.path.exists(os.path.join(self.home, "tmp", "brevlin.pin")))

    def test_account_with_a_blank_before_its_name_handed_to_the_running_client(self):
        c = self.running()
        code, out, err = self.run_cmd("account", "add", " spaced", "--login", " demo",
                                      "--project", "brevlin ", password="demo")
        self.assertEqual(code, 0, out + err)
        self.assertIn("account spaced added", out)
        self.assertTrue(wait_until(lambda: "Account spaced: connected" in c.output(), 30),
                        c.output())
        # Later changes are stored as well.
        code, out, err = self.run_cmd("account", "add", "other", "--login", "o", password="x")
        self.assertEqual(code, 0, out + err)
        self.assertTrue(wait_until(lambda: self.entries().get("accounts") == "2", 30), c.output())
        c.signal(signal.SIGTERM)
        self.assertEqual(c.wait(30), 0, c.output())
        entries = self.entries()
        self.assertEqual((entries["account[0]"], entries["user[0]"], entries["host[0]"]),
                         ("spaced", "demo", "brevlin"))
        self.assertEqual(entries["account[1]"], "other")
        self.assertEqual(entries["group[0]"], "spaced")
        self.assertNotIn("Not saved", c.output())

    def test_service_file_name_with_a_blank_at_its_start(self):
        dest = os.path.join(self.home, "downloads")
        os.makedirs(dest)
        www = os.path.join(self.emu.state_dir, "www")
        nginx = LimitedNginx(os.path.join(self.home, "nginx"), www, rate="256k")
        try:
            fid = "e2e_%s" % os.urandom(4).hex()
            mirrors = ["http://%s/f/%s?m=%d" % (nginx.addr, fid, i) for i in range(2)]
            rec = self.emu.post("/files", name=" spaced.bin", size=0, mirrors=mirrors, fid=fid)
            source = os.path.join(www, "f", rec["fid"])
            with open(source, "wb") as f:
                f.write(os.urandom(2 * MiB))
            link = self.emu.call("/state")["files"][rec["fid"]]["link"]
            c = self.start("-d", dest, link)
            self.assertTrue(wait_until(
                lambda: any(n.endswith(".bvtmp") for n in os.listdir(dest)), 60), c.output())
            c.signal(signal.SIGTERM)
            self.assertEqual(c.wait(60), 0, c.output())
            entries = self.entries()
            self.assertEqual(entries.get("dgroups"), "1", c.output())
            self.assertEqual(entries.get("dgname[0]"), "spaced.bin")
            self.assertEqual(entries.get("file[0]"), os.path.join(dest, "spaced.bin"))
            again = self.start("--until-done", name="again")
            self.assertEqual(again.wait(120), 0, again.output())
            self.assertSameFile(os.path.join(dest, "spaced.bin"), source)
        finally:
            nginx.stop()

    def test_upload_of_a_file_whose_name_holds_a_line_break(self):
        # A path cannot be cleaned without naming another file: the file is
        # uploaded, but its queue entry is left out of the file (and said
        # so) while everything else is written.
        broken = self.local_file("line\nbreak.bin", 1 * KiB)
        plain = self.local_file("plain.bin", 2 * MiB)
        # Written two hours ago: a digest of a file of the current minute is
        # never cached (the cache's time has no seconds).
        past = time.time() - 7200
        for path in (broken, plain):
            os.utime(path, (past, past))
        c = self.running("upload", "--account", "later", broken, plain)
        self.assertTrue(wait_until(lambda: self.entries().get("delayed") == "1", 30), c.output())
        self.assertEqual(self.entries().get("delayed[0]"), plain)
        self.assertIn("Not saved", c.output())
        c.signal(signal.SIGTERM)
        self.assertEqual(c.wait(30), 0, c.output())

        code, out, err = self.run_cmd("account", "add", "work", "--login", "demo",
                                      "--project", "brevlin", "--auto", password="demo")
        self.assertEqual(code, 0, out + err)
        up = self.start("upload", "--account", "work", "--until-done", broken, plain, name="up")
        self.assertEqual(up.wait(120), 0, up.output())
        names = sorted(u["name"] for u in self.emu.call("/state")["uploads"])
        self.assertEqual(names, ["line\nbreak.bin", "plain.bin"])
        # The digest cache keeps the other file's digest, by its whole path.
        cache = read_config(os.path.join(self.folder, "md5cache.ini"))
        self.assertEqual([v for k, v in cache.items() if k.startswith("src[")], [plain],
                         up.output())
        self.assertEqual(self.entries().get("gsize[0]"), "0")

    def test_a_save_that_fails_is_reported_with_its_own_exit_code(self):
        # A folder where the client writes its new configuration first: no
        # save can succeed.
        os.makedirs(os.path.join(self.folder, "config.ini.tmp"))
        c = self.start("--until-done")
        self.assertEqual(c.wait(60), EXIT_NOT_SAVED, c.output())
        self.assertIn("could not be saved", c.output())
        self.assertFalse(os.path.exists(self.config))

    def test_configuration_files_are_the_owners_alone(self):
        # config.ini holds the hash the service takes as the password: the
        # folder and every file in it are the user's alone from their
        # creation, whatever the umask lets through.
        old = os.umask(0o022)
        try:
            c = self.start("--until-done", "--trace")
            self.assertEqual(c.wait(60), 0, c.output())
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(self.folder).st_mode), 0o700)
        for name in ("config.ini", "md5cache.ini", "registry.txt", "trace.log"):
            with self.subTest(name=name):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, name)).st_mode), 0o600)

    def test_files_an_older_version_left_open_are_restricted_at_start(self):
        os.makedirs(self.folder)
        os.chmod(self.folder, 0o755)
        log = os.path.join(self.folder, "trace.log")
        with open(log, "w") as f:
            f.write("2024-01-01 00:00:00.000 trace on\n")
        os.chmod(log, 0o644)
        c = self.start("--until-done")
        self.assertEqual(c.wait(60), 0, c.output())
        self.assertEqual(stat.S_IMODE(os.stat(self.folder).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(log).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.config).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
