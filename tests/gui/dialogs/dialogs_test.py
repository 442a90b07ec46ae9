#!/usr/bin/python3
"""The client's dialogs under wine64 and Xvfb, in one fresh Wine prefix after
a silent install, against the service emulator, worked control by control
by the GUI test driver:

  - settings: OK without a change keeps the language and says nothing
    about it; Cancel leaves config.ini as it was; the number fields keep
    their ranges (99 attempts show 5 once the field is left, 0 downloads
    are stored as 1); the clipboard watch off and on again; the folder
    browser (answered through the test seam) refuses a path inside a .zip
    and puts a good one into the field with a trailing backslash; the
    automatic start entry in the registry follows the box;
  - the about box shows the version;
  - the download dialog: opened by the popup with the copied link; two
    links on two lines resolve with the same premium code and land in the
    folder chosen in the dialog; a piece that is no link is named in one
    message box; the premium code history and its forget button; OK only
    for a plain http link;
  - the premium code of a selected download; the destination chooser and
    its way to the accounts dialog;
  - accounts: the button rules, a saved account in config.ini and its
    group logging in at once; a new password used at once; a deleted
    account's group closing; three accounts reduced to one;
  - registration: the e-mail test, the link to the service's page, the
    request as sent, the password shown only once the window is in front
    (not behind another program's window), the account stored at once; an answer without a password stores nothing;
  - feedback: the last author and subject from config.ini, the fields'
    limits and the OK rule; the message as the service records it (author,
    subject, body, the Windows version and the signature) and the thanks
    only once the service has answered; a second message while the first
    waits for its answer is refused with a message and not sent; a failed
    send says so and the text comes back at the next opening.

Every dialog and settings page is photographed in English at 100 % and at
150 % and in German at 100 %, cut to the dialog, to
BUILD/gui-dialogs/screens/ (and to docs/screenshots/ with --docs).

Usage: dialogs_test.py [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]
"""
import os
import re
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from harness import win_path  # noqa: E402
from installed_client import (CLASS, ClientSession, check, password_hash, run_suite,  # noqa: E402
                              seams, write_config)

POPUP = "BrevlinPopup"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
ES_PASSWORD = 0x20
KiB = 1 << 10

# Main window commands.
CMD_ACCOUNTS = 500
CMD_SETTINGS = 504
CMD_DOWNLOAD = 508
CMD_UPLOAD_TO_ACCOUNT = 32788
CMD_PREMIUM = 32796
CMD_FEEDBACK = 32789
CMD_ABOUT = 57664

# Controls (lang/resource_ids.h).
IDOK, IDCANCEL = 1, 2
VERSION = 1016
LOGIN, PASSWORD, AUTO, PROJECT, NO_PASSWORD_NOTE = 1000, 1001, 1002, 1004, 1007
ACCOUNT_LIST, ACCOUNT_NAME, SAVE, DELETE, USE, REGISTER = 1025, 1026, 1027, 1028, 1029, 1050
EMAIL, REG_PROJECT, REG_LINK = 1051, 1052, 1071
LANGUAGE, AUTOSTART = 1008, 1075
ATTEMPTS, DOWNLOADS = 1021, 1039
DESTDIR, SPYLINKS, BROWSE_DESTDIR = 1033, 1053, 1032
LINKS_TEXT, DL_ACCOUNT, DESTINATION, BROWSE_DESTINATION = 1021, 1034, 1031, 1049
PREMIUM_CODE, FORGET_CODE = 1035, 1074
DEST_ACCOUNTS, DEST_NEW_ACCOUNT = 1031, 1055
PREMIUM_EDIT = 1077
FB_AUTHOR, FB_SUBJECT, FB_BODY, FB_ENDING, FB_SYSTEM = 1041, 1042, 1043, 1045, 1046

# Settings pages in the sheet's order.
PAGES = ["program", "explorer", "network", "download", "digest"]

# Texts of the English library the tests look for.
STATS_QUESTION = "May Brevlin send anonymous usage statistics"
ZIP_REFUSED = "Files cannot be saved inside a .zip archive. Please choose another folder."
REGISTRATION_FAILED = "The registration failed. Please try again later."
NOT_LINKS = "These pieces are not links and were not added:"
UPLOADS_WAITING = "Uploads are still waiting in the accounts you removed."
FEEDBACK_THANKS = "Thank you! Your message has been sent."
FEEDBACK_FAILED = "Your message could not be sent."
FEEDBACK_BUSY = "Your previous message is still being sent."
# What the feedback dialog's pictures show: author, subject, message.
FEEDBACK_SAMPLES = {
    "en": ("Anna", "The links view", "Downloads resume nicely after a restart.\r\n"
           "Could the links view show when a file was uploaded?"),
    "de": ("Anna", "Die Linkliste", "Downloads laufen nach einem Neustart sauber weiter.\r\n"
           "Könnte die Linkliste zeigen, wann eine Datei hochgeladen wurde?"),
}


def controls(dialog):
    return {c["id"]: c for c in dialog["controls"]}


class Suite(ClientSession):
    def __init__(self, build, work, desk, emu):
        super().__init__(build, work, desk, emu)
        self.seams = os.path.join(work, "seams")
        self.dest = os.path.join(work, "downloads")
        os.makedirs(self.dest, exist_ok=True)
        self.transfers = None  # the transfers list's index among the window's list views
        self.project = "brevlin.example"  # the first project the dialogs offer
        self.tabs = "0"        # the links view's tab control among the window's

    def after_failure(self):
        """The next case gets a running client without a dialog: what is
        still open is cancelled first."""
        for _ in range(5):
            if self.drv("box", 500, "cancel", CLASS).get("ok") or self.drv("box", 0, "ok", CLASS).get("ok"):
                continue
            d = self.drv("dialog", CLASS, "", 500)
            if not d.get("ok"):
                break
            ids = [c["id"] for c in d["controls"]]
            self.drv("control-press", d["hwnd"], IDCANCEL if IDCANCEL in ids else IDOK)
        self.drv("settle", CLASS)
        if self.client is None or self.client.poll() is not None:
            self.client = None
            self.start_client()

    def wait_tabs(self, cond):
        """Waits until the links view's account tabs meet `cond` (text=T, no-text=T)."""
        self.drv.ok("wait-tabs", CLASS, self.tabs, cond, 30000)

    # ---- dialogs
    def open(self, command, title=""):
        """Sends a main-window command and waits for the dialog it opens."""
        self.drv.ok("command", CLASS, command)
        return self.drv.ok("dialog", CLASS, title, 30000)

    def dialog(self, title=""):
        return self.drv.ok("dialog", CLASS, title, 30000)

    def read(self, dlg, cid):
        return self.drv.ok("control-read", dlg, cid)

    def enabled(self, dlg, *ids):
        return [self.read(dlg, i)["enabled"] for i in ids]

    def close(self, dlg, button=IDCANCEL):
        r = self.drv.ok("control-press", dlg, button)
        self.drv.ok("dialog-gone", dlg, 20000)
        return r

    def shot(self, name, dialog, readme=False):
        """The dialog as shown now, cut to its rectangle; `readme`: one of
        the pictures for docs/screenshots/."""
        self.drv.ok("settle", dialog["hwnd"])
        rect = self.drv.ok("find", dialog["hwnd"])["rect"]
        path = self.desk.screenshot(os.path.join(self.screens, name + ".png"), rect)
        if readme:
            self.shots[name] = (path, None)
        return path

    def answer_browser(self, text):
        """What the folder browser answers when it opens next."""
        os.makedirs(self.seams, exist_ok=True)
        with open(os.path.join(self.seams, "folder-browser.answer"), "w", encoding="utf-8") as f:
            f.write(text + "\n")

    def browser_log(self):
        path = os.path.join(self.seams, "browser.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    # ---- the service
    def host(self, name, size, mirror="m1"):
        """A hosted file of random bytes; its service link and its bytes."""
        rec = self.emu.post("/files", name=name, size=0, mirrors=[mirror])
        data = os.urandom(size)
        with open(os.path.join(self.emu.state_dir, "www", "f", rec["fid"]), "wb") as f:
            f.write(data)
        return self.emu.call("/state")["files"][rec["fid"]]["link"], data

    # ---- the main window's lists
    def transfers_list(self):
        if self.transfers is None:
            for i in range(4):
                r = self.drv("list", CLASS, i)
                if r.get("ok") and "Status" in r["columns"]:
                    self.transfers = str(i)
        check(self.transfers is not None, "no transfers list")
        return self.transfers

    def rows(self):
        self.drv.ok("settle", CLASS)
        return self.drv.ok("list", CLASS, self.transfers_list())["rows"]

    def select_first_row(self):
        check(self.rows(), "no transfer to select")
        self.drv.ok("select", CLASS, self.transfers_list(), 0)

    def account_tabs(self):
        """The links view's account tabs (the first tab control shown that is
        not the local files' row of drives)."""
        for i in range(4):
            r = self.drv("tabs", CLASS, i)
            if not r.get("ok"):
                break
            drives = r["items"] and all(re.fullmatch(r"[A-Z]:\\", t["text"]) for t in r["items"])
            if r["visible"] and not drives:
                self.tabs = str(i)
                return [t["text"] for t in r["items"]]
        return []

    # ---- cases ----------------------------------------------------------------------------
    def case_first_start(self):
        self.start_client()
        box = self.drv.ok("box", 30000, "no", CLASS)
        check(any(STATS_QUESTION in t for t in box["texts"]), "question %r" % box["texts"])
        self.drv.ok("settle", CLASS)

    def case_settings_ok_keeps_language(self):
        # OK with nothing changed: the language stays, and nothing is said about it.
        d = self.open(CMD_SETTINGS, "Settings")
        language = controls(d)[LANGUAGE]
        check(language["selected"] == 0, "language shown %r" % language)
        self.close(d["hwnd"], IDOK)
        box = self.drv("box", 2000, "ok", CLASS)
        check(not box["ok"], "a message after OK: %r" % box.get("texts"))
        check(self.config().get("lang") == "0", "lang=%r" % self.config().get("lang"))

    def case_settings_cancel_changes_nothing(self):
        with open(self.config_path(), "rb") as f:
            before = f.read()
        d = self.open(CMD_SETTINGS, "Settings")
        tabs = self.drv.ok("tabs", d["hwnd"])
        check(len(tabs["items"]) == len(PAGES) and tabs["selected"] == 0, "pages %r" % tabs)
        # Every page shown and something changed on each kind of field.
        self.drv.ok("control-check", d["hwnd"], AUTOSTART, "on")
        self.drv.ok("sheet-page", d["hwnd"], 2)
        self.drv.ok("control-set", d["hwnd"], ATTEMPTS, "1")
        for page in (1, 3, 4):
            self.drv.ok("sheet-page", d["hwnd"], page)
        self.close(d["hwnd"])
        self.drv.ok("settle", CLASS)
        with open(self.config_path(), "rb") as f:
            check(f.read() == before, "config.ini changed by Cancel")
        check("Brevlin" not in (self.desk.reg_query(RUN_KEY) or {}), "autostart written by Cancel")

    def case_settings_number_ranges(self):
        d = self.open(CMD_SETTINGS, "Settings")
        sheet = d["hwnd"]
        self.drv.ok("sheet-page", sheet, 2)
        self.drv.ok("control-set", sheet, ATTEMPTS, "99")
        check(self.read(sheet, ATTEMPTS)["text"] == "99", "99 not typed")
        self.drv.ok("control-focus", sheet, ATTEMPTS)
        self.drv.ok("control-focus", sheet, DOWNLOADS)
        check(self.read(sheet, ATTEMPTS)["text"] == "5", "attempts shows %r" % self.read(sheet, ATTEMPTS)["text"])
        # Typed and confirmed straight away: OK takes the field as it is.
        self.drv.ok("control-set", sheet, DOWNLOADS, "0")
        self.close(sheet, IDOK)
        config = self.config()
        check(config.get("attempts") == "5" and config.get("download") == "1",
              "attempts=%r download=%r" % (config.get("attempts"), config.get("download")))

    def case_settings_clipboard_watch(self):
        for state in ("off", "on"):
            d = self.open(CMD_SETTINGS, "Settings")
            self.drv.ok("sheet-page", d["hwnd"], 3)
            self.drv.ok("control-check", d["hwnd"], SPYLINKS, state)
            self.close(d["hwnd"], IDOK)
            check(self.config().get("spylinks") == ("1" if state == "on" else "0"), "spylinks %s" % state)
            if state == "off":
                link, _ = self.host("unwatched.zip", 4 * KiB)
                self.drv.ok("clip", link)
                self.drv.ok("settle", CLASS)
                check(not self.drv("wait", POPUP, 3000)["ok"], "a popup while the watch is off")
        # Watching again: the next link shows the popup (the download dialog case clicks it).
        link, _ = self.host("watched.zip", 4 * KiB)
        self.drv.ok("clip", link)
        self.drv.ok("wait", POPUP, 20000)
        self.watched_link = link

    def case_download_dialog_from_popup(self):
        self.drv.ok("click", POPUP)
        d = self.dialog("Download a link")
        c = controls(d)
        check(c[LINKS_TEXT]["text"] == self.watched_link, "links %r" % c[LINKS_TEXT]["text"])
        check(c[IDOK]["enabled"], "OK disabled for a service link")
        self.close(d["hwnd"])

    def case_settings_folder_browser(self):
        d = self.open(CMD_SETTINGS, "Settings")
        sheet = d["hwnd"]
        self.drv.ok("sheet-page", sheet, 3)
        before = self.read(sheet, DESTDIR)["text"]
        check(before.endswith("\\"), "destdir %r" % before)
        self.answer_browser("C:\\archive.zip\\inner")
        self.drv.ok("control-press", sheet, BROWSE_DESTDIR)
        box = self.drv.ok("box", 20000, "ok", CLASS)
        check(box["texts"] == [ZIP_REFUSED], "message %r" % box["texts"])
        self.dialog("Settings")
        check(self.read(sheet, DESTDIR)["text"] == before, "a .zip path was taken")
        self.answer_browser("C:\\Good Folder")
        self.drv.ok("control-press", sheet, BROWSE_DESTDIR)
        shown = self.read(sheet, DESTDIR)["text"]
        check(shown == "C:\\Good Folder\\", "field shows %r" % shown)
        # An empty answer is the user cancelling: nothing changes.
        self.answer_browser("")
        self.drv.ok("control-press", sheet, BROWSE_DESTDIR)
        check(self.read(sheet, DESTDIR)["text"] == shown, "a cancelled browser changed the field")
        self.close(sheet)

    def case_settings_autostart(self):
        expected = '"%s" -tray' % self.exe()
        for state in ("on", "off"):
            d = self.open(CMD_SETTINGS, "Settings")
            self.drv.ok("control-check", d["hwnd"], AUTOSTART, state)
            self.close(d["hwnd"], IDOK)
            values = self.desk.reg_query(RUN_KEY) or {}
            if state == "on":
                check(values.get("Brevlin") == expected, "Run value %r, wanted %r" % (values.get("Brevlin"), expected))
            else:
                check("Brevlin" not in values, "Run value left: %r" % values.get("Brevlin"))
            # The sheet shows what the registry holds.
            d = self.open(CMD_SETTINGS, "Settings")
            check(controls(d)[AUTOSTART]["checked"] == (1 if state == "on" else 0), "box after %s" % state)
            self.close(d["hwnd"])

    def case_about_box(self):
        d = self.open(CMD_ABOUT)
        check(controls(d)[VERSION]["text"] == "1.71", "version %r" % controls(d)[VERSION]["text"])
        self.close(d["hwnd"], IDOK)

    def case_download_two_links(self):
        self.emu.post("/premium", code="CODE1", points=-1)
        links = []
        for name in ("first.bin", "second.bin"):
            links.append(self.host(name, 64 * KiB + len(links))[0])
        d = self.open(CMD_DOWNLOAD, "Download a link")
        dlg = d["hwnd"]
        self.drv.ok("control-set", dlg, LINKS_TEXT, "\r\n".join(links))
        # The folder chosen in the dialog goes on top of its list.
        self.answer_browser(win_path(self.dest))
        self.drv.ok("control-press", dlg, BROWSE_DESTINATION)
        folder = self.read(dlg, DESTINATION)
        check(folder["selectedText"] == win_path(self.dest) + "\\" and folder["selected"] == 0,
              "destination %r" % folder)
        self.drv.ok("control-set", dlg, PREMIUM_CODE, "CODE1")
        check(self.enabled(dlg, FORGET_CODE, IDOK) == [True, True], "forget and OK")
        after = self.emu.last_seq()
        self.close(dlg, IDOK)
        got = self.requests("LINK_GET_DIRECT", after, count=2)
        forms = [dict(e["form"]) for e in got]
        check(sorted(f.get("link") for f in forms) == sorted(links), "links asked %r" % forms)
        check([f.get("premium") for f in forms] == ["CODE1", "CODE1"], "premium codes %r" % forms)
        # Both land in the chosen folder.
        deadline = time.monotonic() + 120
        names = [os.path.join(self.dest, n) for n in ("first.bin", "second.bin")]
        while not all(os.path.exists(p) for p in names) and time.monotonic() < deadline:
            self.drv.ok("wait-list", CLASS, self.transfers_list(), "text=Finished", 20000)
            self.drv.ok("settle", CLASS)
        check(all(os.path.exists(p) for p in names), "files in %s: %r" % (self.dest, os.listdir(self.dest)))

    def case_download_piece_no_link(self):
        link, _ = self.host("third.bin", 8 * KiB)
        d = self.open(CMD_DOWNLOAD, "Download a link")
        dlg = d["hwnd"]
        # OK only for a plain http link of some length.
        for text, ok in (("https://share.brevlin.example/file/x.html", False), ("http://x", False),
                         (link + " not-a-link", True)):
            self.drv.ok("control-set", dlg, LINKS_TEXT, text)
            check(self.read(dlg, IDOK)["enabled"] == ok, "OK for %r" % text)
        after = self.emu.last_seq()
        self.close(dlg, IDOK)
        box = self.drv.ok("box", 20000, "", CLASS)
        check(len(box["texts"]) == 1 and box["texts"][0].startswith(NOT_LINKS) and "not-a-link" in box["texts"][0],
              "message %r" % box["texts"])
        self.shot("message-not-links", self.drv.ok("find", box["hwnd"]))
        self.drv.ok("box", 5000, "ok", CLASS)
        self.drv.ok("settle", CLASS)
        second = self.drv("box", 1000, "", CLASS)
        check(not second["ok"], "a second message: %r" % second)
        self.requests("LINK_GET_DIRECT", after, match=lambda f: f.get("link") == link)

    def case_premium_code_history(self):
        d = self.open(CMD_DOWNLOAD, "Download a link")
        dlg = d["hwnd"]
        code = self.read(dlg, PREMIUM_CODE)
        check(code["entries"] == ["CODE1"] and code["text"] == "", "history %r" % code)
        check(not self.read(dlg, FORGET_CODE)["enabled"], "forget enabled without a code")
        self.drv.ok("control-choose", dlg, PREMIUM_CODE, "CODE1")
        check(self.read(dlg, FORGET_CODE)["enabled"], "forget disabled for a picked code")
        self.drv.ok("control-press", dlg, FORGET_CODE)
        code = self.read(dlg, PREMIUM_CODE)
        check(code["entries"] == [] and code["text"] == "" and code["focused"], "after forget %r" % code)
        check(not self.read(dlg, FORGET_CODE)["enabled"], "forget enabled after forgetting")
        self.close(dlg)
        d = self.open(CMD_DOWNLOAD, "Download a link")
        check(self.read(d["hwnd"], PREMIUM_CODE)["entries"] == [], "the forgotten code came back")
        self.close(d["hwnd"])

    def case_premium_dialog(self):
        self.select_first_row()
        d = self.open(CMD_PREMIUM, "Premium code")
        dlg = d["hwnd"]
        check(not controls(d)[IDOK]["enabled"], "OK enabled without a code")
        self.drv.ok("control-set", dlg, PREMIUM_EDIT, "CODE2")
        check(self.read(dlg, IDOK)["enabled"], "OK disabled with a code")
        self.close(dlg, IDOK)
        d = self.open(CMD_DOWNLOAD, "Download a link")
        check(self.read(d["hwnd"], PREMIUM_CODE)["entries"] == ["CODE2"], "history after the premium dialog")
        self.close(d["hwnd"])

    def case_accounts_save_connects(self):
        self.emu.post("/accounts", project="brevlin.example", login="alice", password="pw1")
        d = self.open(CMD_ACCOUNTS, "Accounts")
        dlg = d["hwnd"]
        c = controls(d)
        check(c[PROJECT]["selectedText"] == self.project, "first project %r" % c[PROJECT])
        check(c[PASSWORD]["style"] & ES_PASSWORD, "the password is shown")
        check([c[i]["enabled"] for i in (IDOK, SAVE, DELETE, USE)] == [False] * 4, "buttons at the start")
        self.drv.ok("control-set", dlg, ACCOUNT_NAME, "Alice")
        check(self.enabled(dlg, SAVE, USE) == [False, False], "save or use without credentials")
        self.drv.ok("control-set", dlg, LOGIN, "alice")
        self.drv.ok("control-set", dlg, PASSWORD, "pw1")
        check(self.enabled(dlg, SAVE, DELETE, USE, AUTO, IDOK) == [True, False, True, True, False],
              "buttons with a new account")
        self.drv.ok("control-check", dlg, AUTO, "on")
        self.drv.ok("control-press", dlg, SAVE)
        check(self.drv.ok("list", dlg, "id=%d" % ACCOUNT_LIST)["rows"] == [["Alice"]], "list after save")
        check(self.read(dlg, PASSWORD)["text"] == "", "password kept in the field")
        check(self.enabled(dlg, SAVE, DELETE, IDOK) == [False, True, True], "buttons after save")
        # OK stores the list, and an account to connect automatically logs in at once.
        after = self.emu.last_seq()
        self.close(dlg, IDOK)
        config = self.config()
        want = {"accounts": "1", "account[0]": "Alice", "user[0]": "alice", "hash[0]": password_hash("pw1"),
                "host[0]": self.project, "auto[0]": "1"}
        check({k: config.get(k) for k in want} == want, "config %r" % {k: config.get(k) for k in want})
        self.requests("FTP_PASS", after, match=lambda f: f.get("login") == "alice" and f.get("pass") == want["hash[0]"])
        check(self.account_tabs() == ["Alice"], "tabs %r" % self.account_tabs())

    def case_destination_chooser(self):
        self.select_first_row()
        d = self.open(CMD_UPLOAD_TO_ACCOUNT, "Choose an account")
        accounts = controls(d)[DEST_ACCOUNTS]
        check(accounts["selected"] == 0 and "Alice" in accounts["selectedText"], "chooser %r" % accounts)
        # Adding an account goes through the accounts dialog and back.
        self.drv.ok("control-press", d["hwnd"], DEST_NEW_ACCOUNT)
        a = self.dialog("Accounts")
        self.close(a["hwnd"])
        d = self.dialog("Choose an account")
        self.close(d["hwnd"])

    def case_accounts_new_password_at_once(self):
        self.emu.post("/accounts", project=self.project, login="alice", password="pw2")
        d = self.open(CMD_ACCOUNTS, "Accounts")
        dlg = d["hwnd"]
        self.drv.ok("select", dlg, "id=%d" % ACCOUNT_LIST, 0)
        shown = [self.read(dlg, i) for i in (ACCOUNT_NAME, LOGIN, PASSWORD, AUTO, NO_PASSWORD_NOTE)]
        check([s["text"] for s in shown[:3]] == ["Alice", "alice", ""] and shown[3]["checked"] == 1,
              "entry shown %r" % shown)
        check(shown[4]["visible"], "the stored-password note is hidden")
        check(self.enabled(dlg, SAVE, DELETE) == [False, True], "buttons for an unchanged entry")
        self.drv.ok("control-set", dlg, PASSWORD, "pw2")
        check(self.enabled(dlg, SAVE, DELETE) == [True, False], "buttons for a changed entry")
        self.drv.ok("control-press", dlg, SAVE)
        after = self.emu.last_seq()
        self.close(dlg, IDOK)
        check(self.config().get("hash[0]") == password_hash("pw2"), "hash not stored")
        self.requests("FTP_PASS", after, match=lambda f: f.get("pass") == password_hash("pw2"))

    def case_accounts_delete_closes_group(self):
        check("Alice" in self.account_tabs(), "tabs %r" % self.account_tabs())
        # A file that still waits in Alice's group: its check goes unanswered,
        # so it waits to try again.
        self.emu.post("/faults", match="FILE_CHECK", mode="close")
        path = os.path.join(self.work, "waiting.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(64 * KiB))
        self.drv.ok("drop", CLASS, win_path(path))
        self.drv.ok("wait-list", CLASS, self.transfers_list(), "text=" + win_path(path), 30000)
        d = self.open(CMD_ACCOUNTS, "Accounts")
        dlg = d["hwnd"]
        self.drv.ok("select", dlg, "id=%d" % ACCOUNT_LIST, 0)
        self.drv.ok("control-press", dlg, DELETE)
        check(self.drv.ok("list", dlg, "id=%d" % ACCOUNT_LIST)["rows"] == [], "list after delete")
        check([self.read(dlg, i)["text"] for i in (ACCOUNT_NAME, LOGIN, PASSWORD)] == ["", "", ""], "fields")
        # OK asks first; "no" keeps the dialog and the stored list.
        self.drv.ok("control-press", dlg, IDOK)
        box = self.drv.ok("box", 30000, "no", CLASS)
        check(any(UPLOADS_WAITING in t for t in box["texts"]), "question %r" % box["texts"])
        self.drv.ok("dialog", CLASS, "Accounts", 10000)
        check(self.config().get("account[0]") == "Alice", "the list was written after no")
        self.drv.ok("control-press", dlg, IDOK)
        self.drv.ok("box", 30000, "yes", CLASS)
        self.drv.ok("dialog-gone", dlg, 20000)
        self.emu.post("/faults/clear")
        self.wait_tabs("no-text=Alice")
        check(self.config().get("accounts") == "0" and "account[0]" not in self.config(), "config after delete")
        self.drv.ok("wait-list", CLASS, self.transfers_list(), "no-text=" + win_path(path), 30000)

    def case_accounts_three_to_one(self):
        d = self.open(CMD_ACCOUNTS, "Accounts")
        dlg = d["hwnd"]
        for i in range(3):
            self.drv.ok("control-set", dlg, ACCOUNT_NAME, "Acc%d" % i)
            self.drv.ok("control-set", dlg, LOGIN, "user%d" % i)
            self.drv.ok("control-set", dlg, PASSWORD, "secret%d" % i)
            self.drv.ok("control-press", dlg, SAVE)
        self.shot("accounts", self.drv.ok("find", dlg))
        self.close(dlg, IDOK)
        config = self.config()
        check(config.get("accounts") == "3" and [config.get("account[%d]" % i) for i in range(3)] ==
              ["Acc0", "Acc1", "Acc2"], "three accounts %r" % config)
        d = self.open(CMD_ACCOUNTS, "Accounts")
        dlg = d["hwnd"]
        for _ in range(2):
            self.drv.ok("select", dlg, "id=%d" % ACCOUNT_LIST, 1)
            self.drv.ok("control-press", dlg, DELETE)
        self.close(dlg, IDOK)
        config = self.config()
        left = sorted(k for k in config if "[" in k and k.split("[")[0] in ("account", "user", "hash", "host", "auto"))
        check(config.get("accounts") == "1" and config.get("account[0]") == "Acc0" and
              left == ["account[0]", "auto[0]", "hash[0]", "host[0]", "user[0]"], "after reducing: %r" % left)

    def register(self, email):
        """The accounts dialog's register button, then the registration
        dialog with `email`; answers the registration dialog's handle."""
        d = self.open(CMD_ACCOUNTS, "Accounts")
        self.drv.ok("control-press", d["hwnd"], REGISTER)
        r = self.dialog("Register a new account")
        self.drv.ok("control-set", r["hwnd"], EMAIL, email)
        return r

    def case_registration(self):
        count = int(self.config().get("accounts", "0"))
        r = self.register("a@b.d")
        dlg = r["hwnd"]
        check(controls(r)[REG_PROJECT]["selectedText"] == self.project, "project %r" % controls(r)[REG_PROJECT])
        for text, ok in (("a@b.d", False), ("@b.de", False), ("a@b.de", True)):
            self.drv.ok("control-set", dlg, EMAIL, text)
            check(self.read(dlg, IDOK)["enabled"] == ok, "OK for %r" % text)
        # The link opens the service's page in the browser.
        link = self.read(dlg, REG_LINK)
        check(link["class"] == "BrevlinHyperlink" and link["text"] == "Create a free account", "link %r" % link)
        self.drv.ok("control-press", dlg, REG_LINK)
        check(self.browser_log()[-1:] == ["http://%s/register.html" % self.emu.endpoints["service"]],
              "browser.log %r" % self.browser_log())
        # The password is shown only once the window is in front: not while
        # another program's window is (bounded: nothing comes to wait for).
        # The window watches for the end every two seconds from the press of
        # OK on; the other window comes to the front well before the first look.
        other = self.desk.start(["notepad"])
        try:
            self.drv.ok("wait", "Notepad", 60000)
            after = self.emu.last_seq()
            self.close(dlg, IDOK)
            self.drv.ok("activate", "Notepad")
            sent = self.requests("USER_REGISTRATION", after)[0]
            check(not self.drv("box", 6000, "", CLASS)["ok"], "the password shown behind another window")
        finally:
            other.terminate()
            other.wait(timeout=30)
            self.desk.forget(other)
        check(sent["body"] == ("action=USER_REGISTRATION&login=a@b.de&project=%s" % self.project).encode(),
              "body %r" % sent["body"])
        self.drv.ok("activate", CLASS)
        box = self.drv.ok("box", 30000, "", CLASS)
        # The service's answer has been read by now: OK, the e-mail, the password.
        password = self.emu.log(action="USER_REGISTRATION", after=after)[0]["answer"].split(",")[2]
        check(any("a@b.de" in t and password in t for t in box["texts"]), "message %r" % box["texts"])
        self.shot("message-registered", self.drv.ok("find", box["hwnd"]))
        self.drv.ok("box", 5000, "ok", CLASS)
        config = self.config()
        n = count
        want = {"accounts": str(n + 1), "account[%d]" % n: "a@b.de", "user[%d]" % n: "a@b.de",
                "hash[%d]" % n: password_hash(password), "host[%d]" % n: self.project, "auto[%d]" % n: "1"}
        check({k: config.get(k) for k in want} == want, "config %r" % {k: config.get(k) for k in want})

    def case_registration_without_password(self):
        before = self.config()
        self.emu.post("/faults", mode="raw", text="OK", match="USER_REGISTRATION", times=1)
        r = self.register("b@c.de")
        self.close(r["hwnd"], IDOK)
        self.drv.ok("activate", CLASS)
        box = self.drv.ok("box", 30000, "ok", CLASS)
        check(box["texts"] == [REGISTRATION_FAILED], "message %r" % box["texts"])
        self.drv.ok("settle", CLASS)
        after = self.config()
        check(after.get("accounts") == before.get("accounts") and "b@c.de" not in after.values(),
              "stored: %r" % {k: v for k, v in after.items() if k not in before})

    # ---- feedback
    def feedback_sent(self, after):
        """The one feedback message the service recorded after `after`: its
        author, subject and body as the client meant them."""
        form = dict(self.requests("feedback", after)[0]["form"])

        def text(name):
            # UTF-8 on the wire, "&" and "+" escaped.
            value = form.get(name, "").encode("latin-1").decode("utf-8")
            return value.replace("%26", "&").replace("%2B", "+")
        return text("author"), text("subject"), text("body")

    def write_feedback(self, author, subject, body):
        """The feedback dialog filled in; answers it with its controls."""
        d = self.open(CMD_FEEDBACK, "Send feedback")
        for cid, value in ((FB_AUTHOR, author), (FB_SUBJECT, subject), (FB_BODY, body)):
            self.drv.ok("control-set", d["hwnd"], cid, value)
        return self.drv.ok("dialog", CLASS, "Send feedback", 10000)

    def feedback_outcome(self, text):
        self.drv.ok("activate", CLASS)
        box = self.drv.ok("box", 60000, "", CLASS)
        check(len(box["texts"]) == 1 and box["texts"][0].startswith(text), "message %r" % box["texts"])
        return box

    def case_feedback_fields(self):
        self.exit_client()
        config = self.config()
        config.update({"ffrom": "Anna Example", "fsubject": "Downloads"})
        write_config(self.config_path(), config)
        self.start_client()
        d = self.open(CMD_FEEDBACK, "Send feedback")
        dlg = d["hwnd"]
        c = controls(d)
        check([c[i]["text"] for i in (FB_AUTHOR, FB_SUBJECT, FB_BODY)] == ["Anna Example", "Downloads", ""],
              "opened with %r" % [c[i]["text"] for i in (FB_AUTHOR, FB_SUBJECT, FB_BODY)])
        check(c[FB_SYSTEM]["checked"] == 1 and c[FB_ENDING]["text"].endswith("\r\nBrevlin: 1.71"),
              "box %r, ending %r" % (c[FB_SYSTEM]["checked"], c[FB_ENDING]["text"]))
        check(not c[IDOK]["enabled"], "OK without a message")
        for subject, body, ok in (("Downloads", "Hi", True), ("", "Hi", False), ("Downloads", "", False),
                                  ("Downloads", "\r\n", True)):
            self.drv.ok("control-set", dlg, FB_SUBJECT, subject)
            self.drv.ok("control-set", dlg, FB_BODY, body)
            check(self.read(dlg, IDOK)["enabled"] == ok, "OK for %r/%r" % (subject, body))
        for cid, typed, kept in ((FB_AUTHOR, 60, 48), (FB_SUBJECT, 60, 48), (FB_BODY, 1100, 1024)):
            shown = self.drv.ok("control-set", dlg, cid, "x" * typed)["text"]
            check(len(shown) == kept, "control %d keeps %d of %d characters" % (cid, len(shown), typed))
        self.drv.ok("control-check", dlg, FB_SYSTEM, "off")
        check(self.read(dlg, FB_ENDING)["text"] == "Brevlin: 1.71", "ending %r" % self.read(dlg, FB_ENDING)["text"])
        after = self.emu.last_seq()
        self.close(dlg)
        # Cancel sends and stores nothing.
        self.drv.ok("settle", CLASS)
        check(self.config().get("ffrom") == "Anna Example", "ffrom %r" % self.config().get("ffrom"))
        check(not self.emu.log(action="feedback", after=after), "Cancel sent a message")

    def case_feedback_sent(self):
        # The service answers late: the thanks wait for it, and a second
        # message meanwhile is refused and not sent.
        # (Well within the client's 15 seconds for an answer.)
        self.emu.post("/faults", match="feedback", mode="delay", delay=10, times=1)
        d = self.write_feedback("Anna & Bob+", "Idea", "First line\r\nSecond line")
        ending = self.read(d["hwnd"], FB_ENDING)["text"]
        after = self.emu.last_seq()
        self.close(d["hwnd"], IDOK)
        sent = self.feedback_sent(after)
        check(not self.drv("box", 2000, "", CLASS)["ok"], "a message before the service answered")
        self.drv.ok("command", CLASS, CMD_FEEDBACK)
        box = self.drv.ok("box", 20000, "ok", CLASS)
        check(len(box["texts"]) == 1 and box["texts"][0].startswith(FEEDBACK_BUSY), "message %r" % box["texts"])
        self.feedback_outcome(FEEDBACK_THANKS)
        self.drv.ok("box", 5000, "ok", CLASS)
        check(sent == ("Anna & Bob+", "Idea", "First line\r\nSecond line\r\n" + ending), "sent %r" % (sent,))
        check(len(self.emu.log(action="feedback", after=after)) == 1, "the refused message was sent")
        config = self.config()
        check((config.get("ffrom"), config.get("fsubject")) == ("Anna & Bob+", "Idea"), "stored %r" % config)
        # The next message starts empty.
        d = self.open(CMD_FEEDBACK, "Send feedback")
        check(self.read(d["hwnd"], FB_BODY)["text"] == "", "body %r" % self.read(d["hwnd"], FB_BODY)["text"])
        self.close(d["hwnd"])

    def case_feedback_failed(self):
        # Every attempt of this send goes unanswered.
        self.emu.post("/faults", match="feedback", mode="close")
        body = "Kept for later,\r\nsent again."
        try:
            d = self.write_feedback("", "Second try", body)
            self.drv.ok("control-check", d["hwnd"], FB_SYSTEM, "off")
            after = self.emu.last_seq()
            self.close(d["hwnd"], IDOK)
            self.feedback_sent(after)
            box = self.feedback_outcome(FEEDBACK_FAILED)
            self.shot("message-feedback-failed", self.drv.ok("find", box["hwnd"]))
            self.drv.ok("box", 5000, "ok", CLASS)
        finally:
            self.emu.post("/faults/clear")
        # The text comes back, and this time it goes through.
        d = self.open(CMD_FEEDBACK, "Send feedback")
        shown = [self.read(d["hwnd"], i)["text"] for i in (FB_SUBJECT, FB_BODY)]
        check(shown == ["Second try", body], "opened with %r" % shown)
        after = self.emu.last_seq()
        self.close(d["hwnd"], IDOK)
        sent = self.feedback_sent(after)
        # An empty author goes as "-"; the box ticked again at the opening.
        check(sent[0] == "-" and sent[2].startswith(body + "\r\n") and sent[2].endswith("\r\nBrevlin: 1.71"),
              "sent %r" % (sent,))
        self.feedback_outcome(FEEDBACK_THANKS)
        self.drv.ok("box", 5000, "ok", CLASS)

    # ---- screenshots of every dialog --------------------------------------------------------
    def ensure_row(self):
        """A download that is still running after a restart."""
        if self.rows():
            return
        link, _ = self.host("slow.bin", 512 * KiB, "fault:rate=1024")
        self.drv.ok("copydata", CLASS, "-d|%s\\|%s" % (win_path(self.dest), link))
        self.drv.ok("wait-list", CLASS, self.transfers_list(), "rows=1", 30000)

    def tour(self, suffix):
        """Opens every dialog and settings page and photographs it."""
        def shoot(name, dialog):
            self.shot("dialog-%s%s" % (name, suffix), dialog, readme=True)

        d = self.open(CMD_ABOUT)
        shoot("about", d)
        self.close(d["hwnd"], IDOK)
        d = self.open(CMD_ACCOUNTS)
        self.drv.ok("select", d["hwnd"], "id=%d" % ACCOUNT_LIST, 0)
        shoot("accounts", d)
        self.drv.ok("control-press", d["hwnd"], REGISTER)
        d = self.dialog()
        self.drv.ok("control-set", d["hwnd"], EMAIL, "name@example.com")
        shoot("register", d)
        self.close(d["hwnd"])
        d = self.open(CMD_DOWNLOAD)
        shoot("download", d)
        self.close(d["hwnd"])
        d = self.open(CMD_FEEDBACK)
        sample = FEEDBACK_SAMPLES["de" if suffix == "-de" else "en"]
        for cid, value in zip((FB_AUTHOR, FB_SUBJECT, FB_BODY), sample):
            self.drv.ok("control-set", d["hwnd"], cid, value)
        shoot("feedback", d)
        self.close(d["hwnd"])
        self.ensure_row()
        self.select_first_row()
        d = self.open(CMD_PREMIUM)
        shoot("premium", d)
        self.close(d["hwnd"])
        self.select_first_row()
        d = self.open(CMD_UPLOAD_TO_ACCOUNT)
        if ACCOUNT_LIST in controls(d):
            # No account has an upload group yet: the accounts dialog comes
            # first, and "Use now" gives the first one its group.
            self.drv.ok("select", d["hwnd"], "id=%d" % ACCOUNT_LIST, 0)
            self.close(d["hwnd"], USE)
            d = self.dialog()
        check(DEST_ACCOUNTS in controls(d), "no destination chooser: %r" % d["title"])
        shoot("destination", d)
        self.close(d["hwnd"])
        d = self.open(CMD_SETTINGS)
        for i, page in enumerate(PAGES):
            self.drv.ok("sheet-page", d["hwnd"], i)
            shoot("settings-" + page, d)
        self.close(d["hwnd"])

    def restart_with(self, dpi=None, lang=None):
        self.exit_client()
        if dpi:
            self.desk.set_dpi(dpi)
            self.restart_driver()
        if lang is not None:
            config = self.config()
            config["lang"] = str(lang)
            write_config(self.config_path(), config)
        self.start_client()

    def case_screens_english(self):
        self.tour("")

    def case_screens_150(self):
        self.ensure_row()
        self.restart_with(dpi=144)
        self.tour("-150")

    def case_screens_german(self):
        self.restart_with(dpi=96, lang=1)
        self.tour("-de")
        # The program page shows the language in use.
        d = self.open(CMD_SETTINGS)
        language = controls(d)[LANGUAGE]
        self.close(d["hwnd"])
        self.exit_client()
        check(language["selected"] == 1, "language shown %r" % language)


CASES = ["first_start", "settings_ok_keeps_language", "settings_cancel_changes_nothing", "settings_number_ranges",
         "settings_clipboard_watch", "download_dialog_from_popup", "settings_folder_browser", "settings_autostart",
         "about_box", "download_two_links", "download_piece_no_link", "premium_code_history", "premium_dialog",
         "accounts_save_connects", "destination_chooser", "accounts_new_password_at_once",
         "accounts_delete_closes_group", "accounts_three_to_one", "registration", "registration_without_password",
         "feedback_fields", "feedback_sent", "feedback_failed", "screens_english", "screens_150", "screens_german"]


def main(argv):
    return run_suite(argv, "gui-dialogs", Suite, CASES, env=seams)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
