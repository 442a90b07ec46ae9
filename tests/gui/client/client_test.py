#!/usr/bin/python3
"""The Windows client Brevlin.exe under wine64 and Xvfb, against the service
emulator, in one fresh Wine prefix after a silent install, driven from
outside by the GUI test driver:

  - the first start writes config.ini with every default; a damaged
    language list gives the fatal message;
  - a second start with a link hands it over (the row appears) and ends
    with 0;
  - a service link downloads to a byte-identical file while its row's
    percent moves; a dropped file uploads and its link appears in the links
    view;
  - a link copied to the clipboard shows the popup once; a click on it
    opens the download dialog with the link;
  - removing three selected transfers asks once; lite mode on and off;
  - the close box with "tray" on hides to the tray; "Exit" from the tray
    menu saves the queues (a new start shows the same rows);
  - the window at 150 % scaling;
  - uninstall removes the program files and the uninstall entry.

Screenshots of the main window (full, lite, transfers running, 100 % and
150 %), the tray menu and the popup go to BUILD/gui-client/screens/, and
cut to the window, small, to docs/screenshots/ with --docs.

Usage: client_test.py [WIN64_BUILD_DIR] [--display N] [--docs]
"""
import os
import re
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from harness import win_path  # noqa: E402
from installed_client import (SCREEN, ClientSession, check, md5hex, read_config, run_suite,  # noqa: E402
                              write_config)

CLASS = "BrevlinWndClass"
POPUP = "BrevlinPopup"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevlin Client"
IDENTITY = r"HKLM\System\Software\Config"
KiB = 1 << 10
MiB = 1 << 20

# Texts of the English library the tests look for.
FATAL = "Fatal error! Please reinstall application."
STATS_QUESTION = "May Brevlin send anonymous usage statistics"
REMOVE_SEVERAL = "Remove the selected transfers?"
EXTRA_ROW = "Switch to the full view to upload files"
FINISHED = "Finished"

# Every settings key and its default, as the first start writes them.
DEFAULTS = {"tray": "1", "hidden": "1", "system": "1", "links": "1", "upload": "3", "download": "3",
            "attempts": "3", "timeout": "15", "timeoutatt": "1", "spylinks": "1", "stopconfirm": "1",
            "md5speed": "1", "poweroff": "0"}

# Commands.
CMD_LITE = 509
CMD_REMOVE = 507
CMD_UPLOAD_SELECTION = 501
CMD_EXPLORER_UPLOAD = 32786


# ---- the suite -----------------------------------------------------------------------

class Suite(ClientSession):
    def __init__(self, build, work, desk, emu):
        super().__init__(build, work, desk, emu)
        self.dest = os.path.join(work, "downloads")
        os.makedirs(self.dest, exist_ok=True)

    def shot(self, name, box=None, readme=True):
        """A screenshot of the desktop; `box` (left, top, right, bottom) is
        the part the README shows, the main window by default."""
        self.drv("settle", CLASS)
        if box is None:
            box = tuple(self.drv.ok("find", CLASS)["rect"])
        path = self.desk.screenshot(os.path.join(self.screens, name + ".png"))
        if readme:
            self.shots[name] = (path, box)
        return path

    # -- lists
    def lists(self):
        """The transfers list and the links list, by their columns."""
        found = {}
        for i in range(4):
            r = self.drv("list", CLASS, i)
            if not r.get("ok"):
                break
            if "Status" in r["columns"]:
                found["transfers"] = str(i)
            elif "Link" in r["columns"]:
                found["links"] = str(i)
            elif "Type" in r["columns"]:
                found["explorer"] = str(i)
        check("transfers" in found and "links" in found, "lists %r" % found)
        return found

    def rows(self, which="transfers"):
        self.drv.ok("settle", CLASS)
        return self.drv.ok("list", CLASS, self.lists()[which])["rows"]

    def wait_list(self, cond, which="transfers", timeout=30000):
        self.drv.ok("wait-list", CLASS, self.lists()[which], cond, timeout)

    # -- service files
    def host(self, name, size, mirror):
        """A hosted file of random bytes on `mirror` (m1 or a fault spec);
        its service link and the served file."""
        rec = self.emu.post("/files", name=name, size=0, mirrors=[mirror])
        path = os.path.join(self.emu.state_dir, "www", "f", rec["fid"])
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return self.emu.call("/state")["files"][rec["fid"]]["link"], path

    def hand_over(self, *args):
        """A second start with these arguments; it must end with 0."""
        second = self.desk.start([self.exe()] + list(args))
        rc = second.wait(timeout=60)
        self.desk.forget(second)
        check(rc == 0, "the second start ended with %r" % rc)

    # ---- cases ----------------------------------------------------------------------
    def case_first_start_writes_defaults(self):
        self.start_client()
        box = self.drv.ok("box", 30000, "no", CLASS)
        check(any(STATS_QUESTION in t for t in box["texts"]), "question %r" % box["texts"])
        check(box["caption"] == "Brevlin", "caption %r" % box["caption"])
        self.shot("main-empty", readme=False)
        self.exit_client()
        config = read_config(self.config_path())
        for key, value in DEFAULTS.items():
            check(config.get(key) == value, "%s=%r, wanted %s" % (key, config.get(key), value))
        check(config.get("reports") == "0", "reports=%r after No" % config.get("reports"))
        check(config.get("lang") == "0", "lang=%r" % config.get("lang"))
        check(config.get("destdir", "").endswith("\\Desktop\\"), "destdir=%r" % config.get("destdir"))
        boot = (self.desk.reg_query(IDENTITY) or {}).get("BootMS", "")
        check(config.get("uid") == md5hex(boot[::-1].encode("ascii")), "uid %r" % config.get("uid"))
        check("aid" not in config, "aid written")
        for key in ("left", "top", "right", "bottom", "width", "height", "maximized", "cookie"):
            check(key in config, "no %s" % key)
        check((config["width"], config["height"]) == tuple(map(str, SCREEN)), "screen %r" % config)
        # The window took the centred three-quarter rectangle.
        w, h = SCREEN[0] // 4 * 3, SCREEN[1] // 4 * 3
        left, top = (SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2
        check([int(config[k]) for k in ("left", "top", "right", "bottom")] == [left, top, left + w, top + h],
              "placement %r" % [config[k] for k in ("left", "top", "right", "bottom")])

    def case_damaged_language_list(self):
        folder = self.program_dir()
        lists = [n for n in os.listdir(folder) if n.endswith(".bvl")]
        check(len(lists) == 1, "language list %r" % lists)
        path = os.path.join(folder, lists[0])
        with open(path, "rb") as f:
            good = f.read()
        try:
            with open(path, "wb") as f:
                f.write(good[:20] + bytes([good[20] ^ 0x5A]) + good[21:])
            proc = self.desk.start([self.exe()])
            box = self.drv.ok("box", 30000, "ok")
            check(box["texts"] == [FATAL] and box["caption"] == "Brevlin", "message %r" % box)
            check(proc.wait(timeout=30) == 0, "exit code %r" % proc.returncode)
            self.desk.forget(proc)
            check(not self.drv("find", CLASS)["ok"], "a window after the fatal message")
        finally:
            with open(path, "wb") as f:
                f.write(good)

    def case_second_start_hands_over(self):
        # The account the uploads go to: connected at every start.
        config = read_config(self.config_path())
        config.update({"accounts": "1", "account[0]": "demo", "user[0]": "demo", "host[0]": "brevlin",
                       "hash[0]": md5hex(md5hex(b"demo").encode()), "auto[0]": "1"})
        write_config(self.config_path(), config)
        self.start_client()
        link, _ = self.host("handed.bin", 256 * KiB, "fault:rate=2048")
        self.hand_over("-d", win_path(self.dest), link)
        self.wait_list("text=handed.bin")
        self.handed = link

    def case_download_is_byte_identical(self):
        link, source = self.host("moving.bin", 3 * MiB // 2, "fault:rate=196608")
        self.drv.ok("copydata", CLASS, "-d|%s\\|%s" % (win_path(self.dest), link))
        self.wait_list("text=moving.bin")
        # The percent moves: a value between 0 and 100 while it runs.
        self.wait_list("progress=4", timeout=60000)
        self.shot("main-transfers")
        target = os.path.join(self.dest, "moving.bin")
        self.drv.ok("wait-list", CLASS, self.lists()["transfers"], "text=" + FINISHED, 120000)
        row = [r for r in self.rows() if r[0] == "moving.bin"]
        check(row and row[0][2] == FINISHED, "row %r" % row)
        with open(target, "rb") as a, open(source, "rb") as b:
            check(a.read() == b.read(), "the downloaded file differs")

    def case_dropped_file_uploads(self):
        path = os.path.join(self.work, "dropped.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(300 * KiB + 11))
        # The upload's row is shown for about a second: the lists are found
        # before the drop, so the wait starts at once.
        transfers = self.lists()["transfers"]
        self.drv.ok("drop", CLASS, win_path(path))
        self.drv.ok("wait-list", CLASS, transfers, "text=" + win_path(path), 30000)
        self.wait_list("text=dropped.bin", which="links", timeout=120000)
        links = self.rows("links")
        row = [r for r in links if r[0] == "dropped.bin"]
        check(row and row[0][3].startswith("http://"), "links %r" % links)

    def case_explorer_uploads_selection(self):
        folder = os.path.join(self.work, "explore")
        os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
        names = ["picked%d.bin" % i for i in range(3)]
        for i, n in enumerate(names):
            with open(os.path.join(folder, n), "wb") as f:
                f.write(os.urandom(100 * KiB + i))
        # The explorer shows the folder saved under "path" at the start.
        self.exit_client()
        config = self.config()
        config["path"] = win_path(folder) + "\\"
        write_config(self.config_path(), config)
        self.start_client()
        self.wait_list("text=" + names[2], which="explorer")
        rows = self.rows("explorer")
        check([r[0] for r in rows[:2]] == ["..", "sub"], "folders first: %r" % rows)
        after = self.emu.last_seq()
        # The toolbar's upload button with two files and the folder selected,
        # then the explorer's own command with the third.
        picked = [str(i) for i, r in enumerate(rows) if r[0] in names[:2] or r[0] == "sub"]
        self.drv.ok("select", CLASS, self.lists()["explorer"], *picked)
        self.drv.ok("command", CLASS, CMD_UPLOAD_SELECTION)
        third = [str(i) for i, r in enumerate(rows) if r[0] == names[2]]
        self.drv.ok("select", CLASS, self.lists()["explorer"], *third)
        self.drv.ok("command", CLASS, CMD_EXPLORER_UPLOAD)
        got = self.requests("FTP_PROCESS_NEW_FILE", after, count=3,
                            match=lambda f: f.get("real_name") in names, timeout=180)
        check(sorted(dict(e["form"])["real_name"] for e in got) == names, "registered %r" % got)
        for n in names:
            self.wait_list("text=" + n, which="links", timeout=120000)
        # The folder shown is saved for the next start.
        self.exit_client()
        check(self.config().get("path") == win_path(folder) + "\\", "path %r" % self.config().get("path"))
        self.start_client()

    def click_popup(self, link):
        """Clicks the popup: the download dialog opens with the copied
        link; it is cancelled (the window takes no popups while it is open)."""
        self.drv.ok("click", POPUP)
        dialog = self.drv.ok("dialog", CLASS, "", 20000)
        links = [c["text"] for c in dialog["controls"] if c["id"] == 1021]
        check(links == [link], "the download dialog shows %r" % links)
        self.drv.ok("control-press", dialog["hwnd"], 2)
        self.drv.ok("dialog-gone", dialog["hwnd"])
        self.drv.ok("settle", CLASS)

    def case_clipboard_link_shows_popup_once(self):
        link, _ = self.host("clip.zip", 64 * KiB, "m1")
        self.drv.ok("clip", link)
        popup = self.drv.ok("wait", POPUP, 20000)
        check(popup["pid"] == self.drv.ok("find", CLASS)["pid"], "popup %r" % popup)
        r = popup["rect"]
        self.shot("popup", (r[0] - 200, r[1] - 60) + SCREEN)
        # A click hides it and brings the window up with the download dialog.
        self.click_popup(link)
        check(not self.drv.ok("find", POPUP)["visible"], "the popup stayed")
        # The same link again: no popup (bounded: nothing comes to wait for).
        self.drv.ok("clip", link)
        self.drv.ok("settle", CLASS)
        check(not self.drv("wait", POPUP, 3000)["ok"], "a second popup for the same link")
        # Another link, then the first again: a popup for each.
        other, _ = self.host("other.zip", 64 * KiB, "m1")
        for text in (other, link):
            self.drv.ok("clip", text)
            self.drv.ok("wait", POPUP, 20000)
            self.click_popup(text)
        # Later starts look at the clipboard once: nothing for them there.
        self.drv.ok("clip", "done")

    def case_remove_three_asks_once(self):
        names = ["slow%d.bin" % i for i in range(3)]
        links = [self.host(n, 512 * KiB, "fault:rate=2048")[0] for n in names]
        count = len(self.rows())
        self.drv.ok("copydata", CLASS, "-d|%s\\|%s" % (win_path(self.dest), "|".join(links)))
        # A download waiting for its turn shows its link until its name is known.
        self.wait_list("rows=%d" % (count + 3))
        rows = self.rows()
        picked = [str(i) for i, r in enumerate(rows) if r[0] in names or r[0] in links]
        check(len(picked) == 3, "rows %r" % rows)
        self.drv.ok("select", CLASS, self.lists()["transfers"], *picked)
        self.drv.ok("command", CLASS, CMD_REMOVE)
        box = self.drv.ok("box", 20000, "yes", CLASS)
        check(box["texts"] == [REMOVE_SEVERAL], "question %r" % box["texts"])
        for text in names + links:
            self.wait_list("no-text=" + text)
        # Everything happened in the one command: no second question is open.
        self.drv.ok("settle", CLASS)
        check(not self.drv("box", 0, "", CLASS)["ok"], "asked twice")
        check(len(self.rows()) == count, "rows %r" % self.rows())

    def case_lite_mode_on_and_off(self):
        # On with its keyboard shortcut, off with the toolbar's command.
        self.drv.ok("activate", CLASS)
        self.drv.ok("input", "ctrl+L")
        self.wait_list("text=" + EXTRA_ROW)
        self.shot("main-lite")
        self.drv.ok("command", CLASS, CMD_LITE)
        self.wait_list("no-text=" + EXTRA_ROW)

    def case_close_box_hides_to_tray(self):
        # Two downloads that will still be running at the end.
        names = ["kept%d.bin" % i for i in range(2)]
        links = [self.host(n, 512 * KiB, "fault:rate=1024")[0] for n in names]
        self.drv.ok("copydata", CLASS, "-d|%s\\|%s" % (win_path(self.dest), "|".join(links)))
        for n in names:
            self.wait_list("text=" + n)
        # Finished downloads leave the queue; the others come back.
        before = sorted(r[0] for r in self.rows() if r[2] != FINISHED)
        self.drv.ok("activate", CLASS)
        self.drv.ok("input", "alt+F4")
        # The key press comes through the input queue, after anything posted
        # meanwhile: the window is looked at until it hides (or ten seconds).
        deadline = time.monotonic() + 10
        while True:
            self.drv.ok("settle", CLASS)
            window = self.drv.ok("find", CLASS)
            if not window["visible"] or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        check(not window["visible"], "still shown after the close box")
        check(self.client.poll() is None, "the client ended")
        menu = self.drv.ok("tray-menu", CLASS, 3)  # Open, Download, Check for updates, Exit
        self.drv.ok("gone", CLASS, 60000)
        rc = self.client.wait(timeout=60)
        self.desk.forget(self.client)
        self.client = None
        check(rc == 1, "exit code %r (%r)" % (rc, menu))
        config = read_config(self.config_path())
        check(int(config.get("dgroups", "0")) >= 2, "queue not saved: %r" % config.get("dgroups"))
        self.start_client()
        for n in names + ["handed.bin"]:
            self.wait_list("text=" + n)
        after = sorted(r[0] for r in self.rows() if r[2] != FINISHED)
        check(after == before, "rows before %r, after %r" % (before, after))

    def case_tray_menu(self):
        self.drv.ok("activate", CLASS)
        self.drv.ok("input", "alt+F4")
        self.drv.ok("settle", CLASS)
        # The menu as a person sees it (the pointer on the notification
        # area), then closed without a choice.
        self.drv.ok("cursor", SCREEN[0] - 14, SCREEN[1] - 10)
        self.drv.ok("tray", CLASS, "rdown")
        self.drv.ok("menu", 10000)
        self.shot("tray-menu", (SCREEN[0] - 400, SCREEN[1] - 200) + SCREEN)
        self.drv.ok("input", "ESCAPE")
        self.drv.ok("tray", CLASS, "ldblclk")
        self.drv.ok("wait", CLASS, 20000)
        self.exit_client()

    def case_scaled_150(self):
        """The window at 150 %: the prefix's scaling, with transfers running."""
        self.desk.set_dpi(144)
        self.restart_driver()
        # Shown maximized, as the window was left.
        config = read_config(self.config_path())
        config["maximized"] = "1"
        write_config(self.config_path(), config)
        self.start_client()
        check(self.drv.ok("find", CLASS)["rect"][2] >= SCREEN[0], "not maximized")
        self.wait_list("progress=4", timeout=60000)
        self.shot("main-150")
        self.exit_client()

    def case_uninstall(self):
        rc = self.desk.run([self.desk.folders["ProgramFiles"] + "\\Brevlin\\uninstall.exe", "/S"], timeout=120)
        check(rc == 0, "uninstaller exit code %r" % rc)
        # The uninstaller runs on from a copy in %TEMP% so it can delete itself.
        copies = [p["name"] for p in self.drv.ok("processes")["processes"]
                  if re.match(r"(?i)(un|au_)\.exe$", p["name"])]
        for name in set(copies):
            self.drv.ok("wait-process", name, 120000)
        check(not os.path.exists(self.program_dir()), "program folder left: %r" %
              (os.listdir(self.program_dir()) if os.path.exists(self.program_dir()) else None))
        check(self.desk.reg_query(UNINSTALL) is None, "uninstall entry left")
        check(os.path.exists(self.config_path()), "the user's data was removed")


CASES = ["first_start_writes_defaults", "damaged_language_list", "second_start_hands_over",
         "download_is_byte_identical", "dropped_file_uploads", "explorer_uploads_selection",
         "clipboard_link_shows_popup_once",
         "remove_three_asks_once", "lite_mode_on_and_off", "close_box_hides_to_tray", "tray_menu",
         "scaled_150", "uninstall"]


def main(argv):
    return run_suite(argv, "gui-client", Suite, CASES)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
