#!/usr/bin/python3
"""The whole update run of the installed client under wine64 and Xvfb, against
the service emulator, in one fresh Wine prefix after a silent install:

  - the first start sends the start report (and no update report), asks the
    service whether it wants reports, and asks again after the settings
    sheet's OK while the service has not said yes; the version file offers
    nothing newer, so nothing is shown;
  - the emulator offers 1.72 with a package signed by the build's key: the
    offer comes as a message box, No keeps everything, the menu's check
    asks again, Yes downloads the package and asks whether to install it
    (No: "autoupdate" is 0 again and the package stays);
  - a truncated, an oversized and an unsigned package are downloaded and
    refused: no question, the client keeps running, "autoupdate" stays 1 and
    every further check downloads again without asking;
  - in German, with update.exe missing: Yes to the installation says that the
    updater did not start, and the client keeps running;
  - started to the tray, the offer comes as the popup; a click downloads,
    the question waits until the window is in front; Yes: update.exe
    installs, the client comes back as 1.72 (its about box, the uninstall
    entry, its start report) and sends the update report with oldversion
    1.71; the updater opens the thank-you page.

The 1.72 client is the same source configured with another version text
(tests/gui/update/run.sh builds it beside the build folder).

Screenshots of the offer box, the offer popup, the installation question
(English and German) and the updater's failure to start go to
BUILD/gui-update/screens/, and with --docs to docs/screenshots/update-*.png.

Usage: update_test.py [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]
       (BREVLIN_NEXT_CLIENT: the 1.72 Brevlin.exe, default WIN64_BUILD_DIR-next/bin/Brevlin.exe)
"""
import base64
import json
import os
import stat
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "tools", "package"))
import brevlin_package as bp  # noqa: E402
from harness import WINE  # noqa: E402
from installed_client import (CLASS, ClientSession, check, md5hex, read_config, run_suite,  # noqa: E402
                              write_config)

POPUP = "BrevlinPopup"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevlin Client"
IDENTITY = r"HKLM\System\Software\Config"
PACKAGE = "brevlin172.bvd"
NEW = "1.72"
OLD = "1.71"

CMD_CHECK = 32785
CMD_SETTINGS = 504
CMD_ABOUT = 57664
IDOK = 1
ABOUT_VERSION = 1016
OVER_THE_CAP = 80 << 20  # announced package length, above what the client takes

# Texts of the libraries the tests look for: (English, German).
STATS_QUESTION = "May Brevlin send anonymous usage statistics"
OFFER = ("Brevlin %s is available. Download and install it now?",
         "Brevlin %s ist verfügbar. Jetzt herunterladen und installieren?")
INSTALL = ("The update has been downloaded. Install it now?", "Die Aktualisierung wurde heruntergeladen.")
NOT_STARTED = ("The updater could not be started", "Das Aktualisierungsprogramm konnte nicht gestartet werden")


def build_setting(build, name):
    with open(os.path.join(build, "generated", "brevlin_settings.h")) as f:
        for line in f:
            if name + "[]" in line:
                return line.split('"')[1]
    raise KeyError(name)


class Suite(ClientSession):
    def __init__(self, build, work, desk, emu):
        super().__init__(build, work, desk, emu)
        with open(os.path.join(build, "generated", "package_settings.json")) as f:
            cfg = json.load(f)
        self.mask, self.key = cfg["mask"], bp.load_key(cfg["key"])
        self.salt = build_setting(build, "kRequestSalt")
        self.thanks = "http://%s/?page=thanks" % build_setting(build, "kServiceHostDefault")
        next_client = os.environ.get("BREVLIN_NEXT_CLIENT") or os.path.join(build + "-next", "bin", "Brevlin.exe")
        with open(next_client, "rb") as f:
            self.next_client = f.read()
        boot = (desk.reg_query(IDENTITY) or {}).get("BootMS", "")
        check(boot, "no installation identity")
        self.aid = boot[::-1]
        self.browsed = self.record_browser()

    # ---- the prefix
    def record_browser(self):
        """Wine hands web pages to the Linux programs named in its browser
        list: a script that notes the address instead of a browser."""
        log = os.path.join(self.work, "browser.log")
        script = os.path.join(self.work, "browser.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' % log)
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        self.desk.call([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", script, "/f"])
        return log

    def browsed_pages(self):
        if not os.path.exists(self.browsed):
            return []
        with open(self.browsed) as f:
            return f.read().split()

    def temp_file(self, name):
        return self.desk.unix(self.desk.folders["TEMP"] + "\\" + name)

    def program_file(self, name):
        return os.path.join(self.program_dir(), name)

    def set_config(self, **values):
        """Keys of config.ini changed while no client runs."""
        config = self.config()
        config.update({k: str(v) for k, v in values.items()})
        write_config(self.config_path(), config)

    # ---- the service
    def offer(self, version, package=None):
        """The version file names `version`; `package` (bytes) is served."""
        self.emu.post("/settings", version_line="%s,%s" % (version, PACKAGE))
        if package is not None:
            self.emu.post("/package", name=PACKAGE, content_b64=base64.b64encode(package).decode())

    def package(self, signed=True):
        entries = [("Brevlin.exe", self.next_client), ("version.bvu", NEW.encode()),
                   ("company.bvu", b"Brevlin Software")]
        return bp.build_package(entries, self.mask, self.key if signed else None)

    def report_form(self, entry):
        return dict(entry["form"])

    def check_report(self, entry, version, **more):
        form = self.report_form(entry)
        wanted = dict(uid=self.aid, hid=md5hex((self.aid + self.salt).encode("latin-1")), version=version, **more)
        check(form == wanted, "report %r, wanted %r" % (form, wanted))

    def after_failure(self):
        """Later cases start from a client of their own: a message still
        open is answered first."""
        while self.client and self.drv("box", 500, "no", CLASS).get("ok"):
            pass
        super().after_failure()

    # ---- what the window shows
    def box(self, texts, language=0, version=NEW, answer="", timeout=60000):
        """Waits for the client's message box and checks that its text
        begins with texts[language] ("%s" the version); `answer` presses
        that button and waits until the box has gone."""
        box = self.drv.ok("box", timeout, "", CLASS)
        want = texts[language].replace("%s", version)
        check(box["caption"] == "Brevlin" and len(box["texts"]) == 1 and box["texts"][0].startswith(want),
              "message %r, wanted %r" % (box, want))
        if answer:
            self.answer(box, answer)
        return box

    def answer(self, box, button):
        self.drv.ok("box", 5000, button, box["hwnd"])
        self.drv.ok("dialog-gone", box["hwnd"], 20000)

    def shot_box(self, name, box):
        self.drv.ok("settle", box["hwnd"])
        rect = self.drv.ok("find", box["hwnd"])["rect"]
        self.shots[name] = (self.desk.screenshot(os.path.join(self.screens, name + ".png"), rect), None)
        return box

    def no_question(self, what, ms=8000):
        """Nothing is asked (a refused package, a window in the tray). A
        finished download is announced at most one watch period (3.5 s)
        after it ended; nothing comes to wait for, so the wait is bounded."""
        box = self.drv("box", ms, "", CLASS)
        check(not box.get("ok"), "%s: a message %r" % (what, box.get("texts")))

    def package_request(self, after):
        return self.requests("package", after)[0]

    # ---- cases ----------------------------------------------------------------------
    def case_first_start_reports(self):
        self.offer(OLD)
        self.emu.post("/settings", reports_answer="NO")
        after = self.emu.last_seq()
        self.start_client()
        self.box((STATS_QUESTION,), answer="yes")
        self.check_report(self.requests("start", after)[0], OLD)
        check(self.report_form(self.requests("reports", after)[0]) == {"uid": self.aid}, "reports check")
        self.requests("version", after)
        # The service said no: the settings' OK with "reports" at 1 asks again.
        seq = self.emu.last_seq()
        self.drv.ok("command", CLASS, CMD_SETTINGS)
        sheet = self.drv.ok("dialog", CLASS, "", 30000)
        self.drv.ok("control-press", sheet["hwnd"], IDOK)
        self.drv.ok("dialog-gone", sheet["hwnd"], 20000)
        check(self.report_form(self.requests("reports", seq)[0]) == {"uid": self.aid}, "second reports check")
        self.emu.post("/settings", reports_answer="OK")
        # Nothing newer: nothing shown.
        self.drv.ok("settle", CLASS)
        check(not self.drv("box", 0, "", CLASS).get("ok"), "a message after the check")
        self.exit_client()
        check(not self.emu.log(action="update_report", after=after), "an update report without brevlin.old")
        check(self.config().get("reports") == "1", "reports=%r" % self.config().get("reports"))

    def case_offer_box(self):
        package = self.package()
        self.offer(NEW, package)
        self.set_config(autoupdate=0, lang=0)
        self.start_client()
        self.answer(self.shot_box("update-offer", self.box(OFFER)), "no")
        # Asked for from the menu: offered again.
        after = self.emu.last_seq()
        self.drv.ok("command", CLASS, CMD_CHECK)
        self.box(OFFER, answer="yes")
        self.package_request(after)
        self.answer(self.shot_box("update-install", self.box(INSTALL)), "no")
        self.exit_client()
        check(self.config().get("autoupdate") == "0", "autoupdate=%r" % self.config().get("autoupdate"))
        with open(self.temp_file("brevlin.bvd"), "rb") as f:
            check(f.read() == package, "the package in the temporary folder differs")

    def case_refused_packages(self):
        self.offer(NEW, self.package())
        self.set_config(autoupdate=0, lang=0)
        self.start_client()
        faults = [("truncated", {"match": "package", "mode": "truncate", "times": 1}, None),
                  ("oversized", {"match": "package", "mode": "oversize", "length": OVER_THE_CAP, "times": 1}, None),
                  ("unsigned", None, self.package(signed=False))]
        for i, (what, fault, package) in enumerate(faults):
            if fault:
                self.emu.post("/faults", **fault)
            if package:
                self.offer(NEW, package)
            after = self.emu.last_seq()
            if i == 0:
                self.box(OFFER, answer="yes")
            else:
                # "autoupdate" stayed 1: the check downloads at once.
                self.drv.ok("command", CLASS, CMD_CHECK)
            self.package_request(after)
            self.no_question(what)
            check(self.drv.ok("find", CLASS)["visible"], "%s: the window went" % what)
        self.exit_client()
        check(self.config().get("autoupdate") == "1", "autoupdate=%r" % self.config().get("autoupdate"))
        running = [p["name"].lower() for p in self.drv.ok("processes")["processes"]]
        check("update.exe" not in running, "update.exe started")

    def case_updater_missing_german(self):
        self.offer(NEW, self.package())
        self.set_config(autoupdate=0, lang=1)
        updater = self.program_file("update.exe")
        os.rename(updater, updater + ".away")
        try:
            self.start_client()
            self.answer(self.shot_box("update-offer-de", self.box(OFFER, 1)), "yes")
            self.answer(self.shot_box("update-install-de", self.box(INSTALL, 1)), "yes")
            self.answer(self.shot_box("update-not-started-de", self.box(NOT_STARTED, 1)), "ok")
            self.drv.ok("settle", CLASS)
            check(self.drv.ok("find", CLASS)["visible"], "the client closed")
            self.exit_client()
        finally:
            os.rename(updater + ".away", updater)

    def case_popup_then_install(self):
        package = self.package()
        self.offer(NEW, package)
        self.set_config(autoupdate=0, lang=0)
        after = self.emu.last_seq()
        self.client = self.start("-tray")
        popup = self.drv.ok("wait", POPUP, 60000)
        self.shots["update-offer-popup"] = (
            self.desk.screenshot(os.path.join(self.screens, "update-offer-popup.png"), popup["rect"]), None)
        old_pid = self.drv.ok("find", CLASS)["pid"]
        check(popup["pid"] == old_pid, "popup %r" % popup)
        self.drv.ok("click", POPUP)
        self.package_request(after)
        # In the tray the question waits for the window.
        self.no_question("in the tray")
        self.drv.ok("tray", CLASS, "ldblclk")
        self.drv.ok("wait", CLASS, 30000)
        seq = self.emu.last_seq()
        self.box(INSTALL, answer="yes")
        # The client closes by its ordinary way; update.exe waits for it.
        check(self.client.wait(timeout=60) == 1, "the client ended with %r" % self.client.returncode)
        self.desk.forget(self.client)
        self.client = None
        # update.exe brings the new client.
        window = self.drv.ok("wait", CLASS, 120000)
        check(window["pid"] != old_pid, "the same client %r" % window)
        self.check_report(self.requests("update_report", seq)[0], NEW, oldversion=OLD)
        self.check_report(self.requests("start", seq)[0], NEW)
        self.drv.ok("settle", CLASS)
        self.drv.ok("command", CLASS, CMD_ABOUT)
        about = self.drv.ok("dialog", CLASS, "", 30000)
        shown = [c["text"] for c in about["controls"] if c["id"] == ABOUT_VERSION]
        self.drv.ok("control-press", about["hwnd"], IDOK)
        check(shown == [NEW], "the about box shows %r" % shown)
        with open(self.program_file("Brevlin.exe"), "rb") as f:
            check(f.read() == self.next_client, "Brevlin.exe is not the new one")
        entry = self.desk.reg_query(UNINSTALL) or {}
        check(entry.get("DisplayVersion") == NEW, "uninstall entry %r" % entry)
        for name in ("brevlin.bvd", "brevlin.old"):
            check(not os.path.exists(self.temp_file(name)), "%s is still there" % name)
        for helper in ("rundll32.exe", "winebrowser.exe"):
            self.drv.ok("wait-process", helper, 30000)
        check(self.thanks in self.browsed_pages(), "pages opened: %r" % self.browsed_pages())
        # The restarted client is no child of this test: ended from its menu.
        self.drv.ok("command", CLASS, 32779)
        self.drv.ok("gone", CLASS, 60000)
        self.drv.ok("wait-process", "Brevlin.exe", 60000)
        config = read_config(self.config_path())
        check(config.get("autoupdate") == "0", "autoupdate=%r" % config.get("autoupdate"))


CASES = ["first_start_reports", "offer_box", "refused_packages", "updater_missing_german", "popup_then_install"]


def main(argv):
    return run_suite(argv, "gui-update", Suite, CASES)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
