#!/usr/bin/python3
"""Shutdown after transfers, end to end: the installed client under wine64
and Xvfb with "poweroff"=1, against the service emulator, driven by the GUI
test driver. The seam folder makes the shutdown a line in shutdown.log and
shortens timer 8 to one second (six ticks of settling instead of 90 s):

  - a download finishes and nobody touches the machine: after the settling
    and 10 s without input the countdown opens topmost, shows 30 and counts
    down; config.ini is saved, then the record is written, and the client
    closes;
  - input every few seconds holds the countdown back; once the input stops
    it opens (German this time) and Cancel leaves the client running, with
    no countdown again until the transfers change.

Screenshots of the countdown (English, German) go to
BUILD/gui-shutdown/screens/, and with --docs to docs/screenshots/.

Usage: shutdown_test.py [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]
"""
import ctypes
import os
import re
import struct
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from harness import win_path  # noqa: E402
from installed_client import ClientSession, check, read_config, run_suite, seams, write_config  # noqa: E402

CLASS = "BrevlinWndClass"
STATS_QUESTION = "May Brevlin send anonymous usage statistics"
# By language ("lang"): the finished status and the countdown's title.
FINISHED = {"0": "Finished", "1": "Fertig"}
TITLES = {"0": "Shut down", "1": "Herunterfahren"}
COUNTDOWN_TEXT = 1079
IDCANCEL = 2
SETTLE_MS = 1000  # timer 8 in this stage
IDLE_S = 10       # the input-free time the countdown waits for
KiB = 1 << 10


class Writes:
    """The names of the files written (closed after writing, or renamed into
    place) in some folders, in the order the kernel saw them."""
    IN_CLOSE_WRITE = 0x8
    IN_MOVED_TO = 0x80

    def __init__(self, *folders):
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK)
        check(self.fd >= 0, "inotify: errno %d" % ctypes.get_errno())
        for folder in folders:
            check(libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_CLOSE_WRITE | self.IN_MOVED_TO) >= 0,
                  "cannot watch %s" % folder)
        self.seen = []

    def names(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.seen
            i = 0
            while i < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, i)
                self.seen.append(data[i + 16:i + 16 + length].rstrip(b"\0").decode())
                i += 16 + length

    def close(self):
        os.close(self.fd)


class Suite(ClientSession):
    def __init__(self, build, work, desk, emu):
        super().__init__(build, work, desk, emu)
        self.seams = os.path.join(work, "seams")
        self.record = os.path.join(self.seams, "shutdown.log")
        self.dest = os.path.join(work, "downloads")
        os.makedirs(self.dest, exist_ok=True)

    def start_settling_fast(self):
        """The client with timer 8 at SETTLE_MS (read once, at the window's creation)."""
        with open(os.path.join(self.seams, "shutdown-period.answer"), "w", encoding="utf-8") as f:
            f.write("%d\n" % SETTLE_MS)
        self.start_client()
        check(not os.path.exists(os.path.join(self.seams, "shutdown-period.answer")), "the period was not read")

    def download(self, name, lang):
        """A small service file downloaded to its end."""
        rec = self.emu.post("/files", name=name, size=0, mirrors=["m1"])
        with open(os.path.join(self.emu.state_dir, "www", "f", rec["fid"]), "wb") as f:
            f.write(os.urandom(64 * KiB))
        link = self.emu.call("/state")["files"][rec["fid"]]["link"]
        self.drv.ok("copydata", CLASS, "-d|%s\\|%s" % (win_path(self.dest), link))
        # The transfers list: the first one with a status column.
        transfers = next((i for i in range(4) if "Status" in self.drv("list", CLASS, i).get("columns", [])), None)
        check(transfers is not None, "no transfers list")
        self.drv.ok("wait-list", CLASS, transfers, "text=" + FINISHED[lang], 60000)

    def countdown(self, lang, timeout_ms):
        return self.drv("dialog", CLASS, TITLES[lang], timeout_ms)

    def seconds_shown(self, dialog):
        text = self.drv.ok("control-read", dialog["hwnd"], COUNTDOWN_TEXT)["text"]
        found = re.findall(r"\d+", text)
        check(len(found) == 1, "countdown text %r" % text)
        return int(found[0])

    def shot(self, name, dialog):
        self.drv.ok("settle", dialog["hwnd"])
        rect = self.drv.ok("find", dialog["hwnd"])["rect"]
        self.shots[name] = (self.desk.screenshot(os.path.join(self.screens, name + ".png"), rect), None)

    # ---- cases ----------------------------------------------------------------------
    def case_first_start(self):
        os.makedirs(self.seams, exist_ok=True)
        self.start_client()
        self.drv.ok("box", 30000, "no", CLASS)
        self.exit_client()
        config = read_config(self.config_path())
        config["poweroff"] = "1"
        write_config(self.config_path(), config)

    def case_idle_after_download_shuts_down(self):
        self.start_settling_fast()
        self.download("last.bin", "0")
        ended = time.time()
        d = self.countdown("0", 60000)
        check(d["ok"], "no countdown: %r" % d)
        waited = time.time() - ended
        # Six settling ticks, and at least 10 s since the last input.
        check(waited >= 6 * SETTLE_MS / 1000.0 - 1, "the countdown came after %.1f s" % waited)
        check(self.drv.ok("find", d["hwnd"])["topmost"], "the countdown is not topmost")
        first = self.seconds_shown(d)
        check(first == 30, "the countdown opened with %d" % first)
        self.shot("shutdown-en", d)
        seen = [first]
        opened = time.time()
        writes = Writes(self.seams, os.path.dirname(self.config_path()))
        try:
            while not os.path.exists(self.record) and time.time() - opened < 60:
                # Read while it is there (it goes when the time is up).
                r = self.drv("control-read", d["hwnd"], COUNTDOWN_TEXT)
                found = re.findall(r"\d+", r.get("text", "")) if r.get("ok") else []
                if found and int(found[0]) != seen[-1]:
                    seen.append(int(found[0]))
                time.sleep(0.3)
            took = time.time() - opened
            check(os.path.exists(self.record), "no shutdown record; seen %r" % seen)
            check(seen == sorted(seen, reverse=True) and seen[-1] <= 2, "counted %r" % seen)
            check(27 <= took <= 40, "the shutdown came %.1f s after the dialog" % took)
            with open(self.record, encoding="utf-8") as f:
                record = f.read()
            check(record == "poweroff\n", "record %r" % record)
            # Everything saved before the shutdown; the client then closes by
            # its ordinary path (which saves once more).
            self.drv.ok("gone", CLASS, 60000)
            names = [n for n in writes.names() if n in ("config.ini", "shutdown.log")]
            check("shutdown.log" in names and "config.ini" in names[:names.index("shutdown.log")],
                  "written in the order %r" % names)
        finally:
            writes.close()
        rc = self.client.wait(timeout=60)
        self.desk.forget(self.client)
        self.client = None
        check(rc == 1, "the client ended with %r" % rc)
        os.remove(self.record)

    def case_input_postpones_cancel_returns_to_idle(self):
        config = read_config(self.config_path())
        config["lang"] = "1"
        write_config(self.config_path(), config)
        self.start_settling_fast()
        self.download("again.bin", "1")
        # Someone at the keyboard: well past the settling and the idle time,
        # no countdown.
        busy_until = time.time() + 6 * SETTLE_MS / 1000.0 + IDLE_S + 8
        while time.time() < busy_until:
            self.drv.ok("input", "SHIFT")
            last_input = time.time()
            check(not self.countdown("1", 2500)["ok"], "a countdown while the user works")
        d = self.countdown("1", 40000)
        check(d["ok"], "no countdown after the input stopped: %r" % d)
        idle = time.time() - last_input
        check(idle >= IDLE_S - 0.5, "the countdown came %.1f s after the last input" % idle)
        self.shot("shutdown-de", d)
        self.drv.ok("control-press", d["hwnd"], IDCANCEL)
        self.drv.ok("dialog-gone", d["hwnd"])
        # State 0: nothing more until the transfers change.
        check(not self.countdown("1", 20000)["ok"], "a second countdown after Cancel")
        check(self.drv.ok("find", CLASS)["visible"], "the client went away")
        check(not os.path.exists(self.record), "a shutdown record after Cancel")
        self.exit_client()


CASES = ["first_start", "idle_after_download_shuts_down", "input_postpones_cancel_returns_to_idle"]


def main(argv):
    return run_suite(argv, "gui-shutdown", Suite, CASES, env=seams)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
