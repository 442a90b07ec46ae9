"""SIGTERM ends the headless client within 5 s whatever its peers do: here
a service that takes a request and answers a minute later, a mirror that
stays silent before its answer and an FTP server that sends its greeting a
minute late, all waited on at the moment the signal comes."""

import os
import re
import signal
import time
import unittest

from client import ClientTestCase, run_command, wait_until

KiB = 1 << 10


class PromptStopTest(ClientTestCase):
    scratch_prefix = "brevlin-e2e-stop-"

    def log_count(self, **filters):
        return len(self.emu.log(**filters))

    def test_sigterm_ends_the_client_within_five_seconds_of_silent_peers(self):
        # Every file's only mirror is silent for a minute; the service keeps
        # the first link request for a minute before it answers.
        links = []
        for name in ("quiet-1.bin", "quiet-2.bin"):
            self.emu.post("/files", name=name, size=300 * KiB, mirrors=["fault:delay=60"])
        for rec in self.emu.call("/state")["files"].values():
            if rec["name"].startswith("quiet-"):
                links.append(rec["link"])
        self.assertEqual(len(links), 2)
        self.emu.post("/faults", match="LINK_GET_DIRECT", mode="delay", delay=60, times=1)
        # The FTP server the uploads go to greets a minute late.
        self.emu.post("/settings", ftp_list=["fault"])
        self.emu.post("/fault_ftp", reply_delay=60)
        code, out, err = run_command(self.home, self.service,
                                     ["account", "add", "work", "--login", "demo", "--project", "brevlin",
                                      "--auto"],
                                     "demo\n")
        self.assertEqual(code, 0, out + err)
        upload = os.path.join(self.home, "up.bin")
        with open(upload, "wb") as f:
            f.write(os.urandom(64 * KiB))

        dest = os.path.join(self.home, "downloads")
        os.makedirs(dest)
        c = self.start("--trace", "-d", dest, *links)
        sock = os.path.join(c.config, "brevlin.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 30), c.output())
        code, out, err = run_command(self.home, self.service, ["upload", upload])
        self.assertEqual(code, 0, out + err)

        # Waits until each peer has the client waiting: both link requests
        # in (one of them held), a probe at the mirror, the upload at its
        # login to the FTP server (the trace names the step).
        trace = os.path.join(c.config, "trace.log")

        def all_waiting():
            with open(trace, errors="replace") as f:
                connecting = re.search(r"upload .*up\.bin: \S+ -> connect\(6\),", f.read())
            return (connecting is not None
                    and self.log_count(server="service", action="LINK_GET_DIRECT") >= 2
                    and self.log_count(server="fault_mirror") >= 1)
        self.assertTrue(wait_until(all_waiting, 30), c.output())
        # A moment for the waits to begin.
        time.sleep(0.5)
        self.assertIsNone(c.proc.poll(), c.output())

        started = time.monotonic()
        c.signal(signal.SIGTERM)
        code = c.wait(60)
        spent = time.monotonic() - started
        print("\nSIGTERM to exit: %.2f s" % spent)
        self.assertEqual(code, 0, c.output())
        self.assertLess(spent, 5.0, c.output())
        # The queues were saved: both downloads and the upload are kept.
        config = c.config_text()
        self.assertEqual(config.get("dgroups"), "2", config)


if __name__ == "__main__":
    unittest.main()
