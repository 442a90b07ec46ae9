"""The headless client end to end, for what only the real program shows:
the hand-over from a second start, the save on SIGTERM, and SIGKILL in the
middle of a large download followed by a resume from the temporary file.
Everything between the shell and the engines is tested on the client core
itself (tests/client)."""

import fcntl
import os
import random
import signal
import socket
import threading
import unittest

from client import ClientTestCase, LimitedNginx, wait_until

MiB = 1 << 20


class ClientTest(ClientTestCase):
    def setUp(self):
        super().setUp()
        self.dest = os.path.join(self.home, "downloads")
        os.makedirs(self.dest)

    def host(self, name, size, mirrors=("m1", "m2"), fid=None):
        """Hosts a file of random bytes (the emulator's own content repeats
        every 64 KiB, which would hide a block written to the wrong place).
        Returns its service link and the served file."""
        rec = self.emu.post("/files", name=name, size=0, mirrors=list(mirrors), fid=fid)
        path = os.path.join(self.emu.state_dir, "www", "f", rec["fid"])
        with open(path, "wb") as f:
            left = size
            while left:
                block = os.urandom(min(left, 4 * MiB))
                f.write(block)
                left -= len(block)
        return self.emu.call("/state")["files"][rec["fid"]]["link"], path

    # ------------------------------------------------------------------
    def test_second_start_hands_its_link_to_the_running_client(self):
        first = self.start("-d", self.dest, name="first")
        sock = os.path.join(first.config, "brevlin.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 30), first.output())
        link, source = self.host("handed.bin", 2 * MiB + 5)
        # Relative to the second start's folder: -d travels with the link.
        second = self.start("-d", self.dest, link, name="second")
        self.assertEqual(second.wait(30), 0, second.output())
        target = os.path.join(self.dest, "handed.bin")
        self.assertTrue(wait_until(lambda: os.path.exists(target), 60), first.output())
        self.assertIn("Queued: " + link, first.output())
        self.assertEqual(first.proc.poll(), None)  # still running
        first.signal(signal.SIGTERM)
        self.assertEqual(first.wait(60), 0, first.output())
        self.assertSameFile(target, source)
        self.assertFalse(os.path.exists(sock))

    def test_second_start_hands_over_more_links_than_one_record_holds(self):
        # 15,000 links are more than one hand-over record carries: they go
        # over in parts and the running client queues every one. They lead
        # to a mirror that sends a few bytes a second.
        first = self.start("-d", self.dest, name="first")
        sock = os.path.join(first.config, "brevlin.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 30), first.output())
        fid = self.emu.post("/files", name="slow.bin", size=MiB, mirrors=["m1"])["fid"]
        slow = "http://%s/x/rate=64/f/%s" % (self.emu.endpoints["fault_mirror"], fid)
        links = ["%s?n=%05d" % (slow, i) for i in range(15000)]
        second = self.start(*links, name="second")
        self.assertEqual(second.wait(120), 0, second.output())
        queued = set(line.split(" -> ")[0][len("Queued: "):]
                     for line in first.output().splitlines() if line.startswith("Queued: "))
        self.assertEqual(queued, set(links))
        self.assertEqual(first.proc.poll(), None)  # still running

    def test_second_start_that_is_not_confirmed_ends_non_zero(self):
        # Something holds the instance lock and takes the record on the
        # socket, but never confirms it.
        folder = os.path.join(self.home, "config", "Brevlin")
        os.makedirs(folder)
        lock = open(os.path.join(folder, "brevlin.lock"), "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(folder, "brevlin.sock"))
        listener.listen(1)

        def take_and_drop():
            peer, _ = listener.accept()
            peer.recv(65536)
            peer.close()
        taker = threading.Thread(target=take_and_drop)
        taker.start()
        second = self.start("http://127.0.0.1:9/never/handed.bin", name="second")
        code = second.wait(60)
        taker.join()
        self.assertEqual(code, 1, second.output())
        self.assertIn("did not confirm", second.output())

    def host_on(self, nginx, name, size, links):
        """A file whose direct links all lead to `nginx` (distinct query
        strings make them distinct links)."""
        fid = "e2e_%s" % os.urandom(4).hex()
        mirrors = ["http://%s/f/%s?m=%d" % (nginx.addr, fid, i) for i in range(links)]
        return self.host(name, size, mirrors, fid)

    def test_sigterm_saves_the_queue_and_a_new_start_resumes(self):
        www = os.path.join(self.emu.state_dir, "www")
        nginx = LimitedNginx(os.path.join(self.home, "nginx"), www, rate="256k")
        try:
            link, source = self.host_on(nginx, "slow.bin", 6 * MiB, 2)
            c = self.start("-d", self.dest, link)
            temp = os.path.join(self.dest, "slow.bin.bvtmp")
            self.assertTrue(wait_until(lambda: os.path.exists(temp), 60), c.output())
            wait_until(lambda: stored_bytes(temp) > 512 * 1024, 20)
            c.signal(signal.SIGTERM)
            self.assertEqual(c.wait(90), 0, c.output())
            config = c.config_text()
            self.assertEqual(config.get("dgroups"), "1", config)
            self.assertEqual(config.get("surl[0]"), link)
            self.assertEqual(config.get("dir[0]"), self.dest + "/")
            self.assertEqual(config.get("file[0]"), os.path.join(self.dest, "slow.bin"))
            self.assertEqual(config.get("fsizeL[0]"), str(6 * MiB))
            self.assertTrue(os.path.exists(temp))
            # The restored item carries on and ends byte-identical.
            again = self.start("--until-done", name="again")
            self.assertEqual(again.wait(120), 0, again.output())
            self.assertSameFile(os.path.join(self.dest, "slow.bin"), source)
        finally:
            nginx.stop()

    def test_sigkill_then_resume_fetches_stored_bytes_once(self):
        size = 100 * MiB
        www = os.path.join(self.emu.state_dir, "www")
        # 2 MB/s per connection, eight connections: a whole run takes ~6.5 s.
        nginx = LimitedNginx(os.path.join(self.home, "nginx"), www, rate="2m")
        try:
            link, source = self.host_on(nginx, "big.bin", size, 4)
            temp = os.path.join(self.dest, "big.bin.bvtmp")
            rng = random.Random(os.environ.get("BREVLIN_E2E_SEED"))
            kills = 3
            for round_ in range(kills):
                args = ["-d", self.dest, link] if round_ == 0 else []
                c = self.start(*args, name="run%d" % round_)
                self.assertTrue(wait_until(lambda: os.path.exists(temp), 60), c.output())
                # The queue reaches the file at the first save point after the
                # link was added (2.5 s); a kill before that forgets the link.
                self.assertTrue(wait_until(lambda: c.config_text().get("dgroups") == "1", 10))
                # A random point of this run: 5 to 25 % of the file further on.
                target = stored_bytes(temp) + rng.uniform(0.05, 0.25) * size
                wait_until(lambda: stored_bytes(temp) >= target, 30, 0.02)
                c.kill()
            final = self.start("--until-done", name="final")
            self.assertEqual(final.wait(300), 0, final.output())
            self.assertSameFile(os.path.join(self.dest, "big.bin"), source)
            wait_until(lambda: False, 1)  # nginx logs a dropped connection a little later
            sent = nginx.body_bytes()
            print("\n  100 MiB, %d kills: %.1f MiB sent, %.1f MiB fetched again"
                  % (kills, sent / MiB, (sent - size) / MiB))
            self.assertGreaterEqual(sent, size)
            self.assertLessEqual(sent - size, kills * 16 * MiB)
        finally:
            nginx.stop()


def stored_bytes(path):
    """The bytes the file occupies on disk: the temporary file is sized up
    front as a sparse file, so this is what was written into it."""
    try:
        return os.stat(path).st_blocks * 512
    except OSError:
        return 0


if __name__ == "__main__":
    unittest.main()
