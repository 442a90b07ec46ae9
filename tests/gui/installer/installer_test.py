#!/usr/bin/python3
"""The installer under wine64 and Xvfb, in one fresh Wine prefix: a silent
install with a partner code, what it writes (files, identity, pin file,
uninstall entry, Start-menu entry), a second install that keeps the identity,
a refused partner code, a running client that the installer closes, the
installer's pages clicked through by the test driver, and a silent uninstall
that removes what was installed and leaves the user's data.

The installer is made from the script with the build's settings (64-bit, as
Wine here runs 64-bit programs only) around the win64 products, with the
driver's stand-in window as the client Brevlin.exe: a window of class
"BrevlinWndClass" that the installer must close before it replaces files.

Usage: installer_test.py [WIN64_BUILD_DIR] [--display N]   (default build/win64 and the first free display)
Screenshots go to WIN64_BUILD_DIR/gui-installer/screens/.
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from harness import WINE, HarnessError, WineDesktop  # noqa: E402

CLASS = "BrevlinWndClass"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevlin Client"
IDENTITY = r"HKLM\System\Software\Config"
RUN = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
PRODUCTS = ["update.exe", "brevlin_en.dll", "brevlin_de.dll", "langs.bvl"]


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Setup:
    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.stage = os.path.join(work, "stage")
        os.makedirs(self.stage, exist_ok=True)
        for name in PRODUCTS:
            shutil.copy(os.path.join(build, "bin", name), self.stage)
        shutil.copy(os.path.join(build, "bin", "gui", "gui_testwin.exe"), os.path.join(self.stage, "brevlin.exe"))
        self.exe = os.path.join(work, "brevlin-setup-test.exe")
        settings = os.path.join(build, "installer", "settings.nsh")
        check(os.path.exists(settings), "no %s: configure the win64 preset with makensis installed" % settings)
        r = subprocess.run(["makensis", "-V2", "-XTarget amd64-unicode", "-DSETTINGS=" + settings,
                            "-DBINDIR=" + self.stage, "-DOUTFILE=" + self.exe,
                            os.path.join(ROOT, "installer", "brevlin.nsi")], capture_output=True, text=True)
        check(r.returncode == 0, "makensis failed:\n" + r.stdout + r.stderr)


def program_dir(desk):
    return desk.unix(desk.folders["ProgramFiles"] + "\\Brevlin")


def temp_file(desk, name):
    return os.path.join(desk.unix(desk.folders["TEMP"]), name)


def start_menu_link(desk):
    return desk.unix(desk.folders["ProgramData"] + r"\Microsoft\Windows\Start Menu\Programs\Brevlin.lnk")


def identity(desk):
    values = desk.reg_query(IDENTITY) or {}
    return values.get("BootMS")


def install(desk, setup, *args):
    return desk.run([setup.exe, "/S"] + list(args), timeout=300)


def case_silent_install(desk, drv, setup):
    rc = install(desk, setup, "/PIN=partner42")
    check(rc == 0, "exit code %r" % rc)
    folder = program_dir(desk)
    check(sorted(os.listdir(folder)) == sorted(PRODUCTS + ["Brevlin.exe", "uninstall.exe"]),
          "program folder %r" % sorted(os.listdir(folder)))
    for name in PRODUCTS:
        check(filecmp.cmp(os.path.join(folder, name), os.path.join(setup.stage, name), shallow=False),
              name + " differs")
    check(filecmp.cmp(os.path.join(folder, "Brevlin.exe"), os.path.join(setup.stage, "brevlin.exe"),
                      shallow=False), "Brevlin.exe differs")
    # The identity: stored reversed; the client reads at most 63 characters.
    boot = identity(desk)
    check(boot is not None and re.fullmatch(r"[0-9a-f]{32}", boot), "BootMS %r" % boot)
    with open(temp_file(desk, "brevlin.pin"), "rb") as f:
        check(f.read() == b"partner42", "pin file")
    entry = desk.reg_query(UNINSTALL)
    check(entry is not None, "no uninstall entry")
    check(entry.get("DisplayVersion") == "1.71" and entry.get("Publisher") == "Brevlin Software",
          "uninstall entry %r" % entry)
    check(entry.get("DisplayName") == "Brevlin", "display name %r" % entry.get("DisplayName"))
    check(entry.get("UninstallString") == '"%s\\Brevlin\\uninstall.exe"' % desk.folders["ProgramFiles"],
          "uninstall string %r" % entry.get("UninstallString"))
    check(os.path.exists(start_menu_link(desk)), "no Start-menu entry")
    setup.first_identity = boot


def case_reinstall_keeps_identity(desk, drv, setup):
    os.unlink(temp_file(desk, "brevlin.pin"))
    check(install(desk, setup) == 0, "second install failed")
    check(identity(desk) == setup.first_identity, "identity changed: %r" % identity(desk))
    check(not os.path.exists(temp_file(desk, "brevlin.pin")), "pin file written without /PIN")


def case_partner_code_too_long(desk, drv, setup):
    check(install(desk, setup, "/PIN=12345678901234567") == 0, "install failed")
    check(not os.path.exists(temp_file(desk, "brevlin.pin")), "a 17-character code was written")
    check(install(desk, setup, "/PIN=1234567890123456") == 0, "install failed")
    with open(temp_file(desk, "brevlin.pin"), "rb") as f:
        check(f.read() == b"1234567890123456", "16-character code")


def case_closes_running_client(desk, drv, setup):
    client = desk.start([desk.folders["ProgramFiles"] + "\\Brevlin\\Brevlin.exe"])
    drv.ok("wait", CLASS, 60000)
    check(install(desk, setup) == 0, "install over a running client failed")
    check(not drv("find", CLASS)["ok"], "the client still runs")
    check(client.wait(timeout=30) == 1, "client exit code %r" % client.returncode)
    desk.forget(client)


def case_pages(desk, drv, setup):
    """The pages a person sees, clicked through: welcome, folder, finish with
    "Run Brevlin", which starts the installed client."""
    proc = desk.start([setup.exe])
    page = drv.ok("wait-text", "#32770", "Welcome", 60000)
    check(any("Brevlin" in t for t in page["texts"]), "welcome page %r" % page["texts"])
    drv.ok("settle", "#32770")
    desk.screenshot(os.path.join(desk.screens, "installer-welcome.png"))
    drv.ok("control-press", "#32770", 1)  # Next
    page = drv.ok("wait-text", "#32770", "Destination Folder", 20000)
    check(any(t.endswith("\\Brevlin") for t in page["texts"]), "folder page %r" % page["texts"])
    drv.ok("settle", "#32770")
    desk.screenshot(os.path.join(desk.screens, "installer-folder.png"))
    drv.ok("control-press", "#32770", 1)  # Install
    page = drv.ok("wait-text", "#32770", "Click Finish", 120000)
    check(any(t.startswith("&Run Brevlin") or t == "Run Brevlin" for t in page["texts"]), "finish page %r" % page["texts"])
    drv.ok("settle", "#32770")
    desk.screenshot(os.path.join(desk.screens, "installer-finish.png"))
    drv.ok("control-press", "#32770", 1)  # Finish, "Run Brevlin" ticked
    check(proc.wait(timeout=60) == 0, "interactive setup exit code %r" % proc.returncode)
    desk.forget(proc)
    client = drv.ok("wait", CLASS, 60000)
    check(client["visible"], "client %r" % client)
    drv.ok("command", CLASS, 32779)
    drv.ok("gone", CLASS, 20000)


def case_uninstall(desk, drv, setup):
    appdata = desk.unix(desk.folders["APPDATA"] + "\\Brevlin")
    os.makedirs(appdata, exist_ok=True)
    with open(os.path.join(appdata, "config.ini"), "w") as f:
        f.write("[config]\n")
    desk.call([WINE, "reg", "add", RUN, "/v", "Brevlin", "/d",
               desk.folders["ProgramFiles"] + "\\Brevlin\\Brevlin.exe -tray", "/f"])
    client = desk.start([desk.folders["ProgramFiles"] + "\\Brevlin\\Brevlin.exe"])
    drv.ok("wait", CLASS, 60000)
    rc = desk.run([desk.folders["ProgramFiles"] + "\\Brevlin\\uninstall.exe", "/S"], timeout=120)
    check(rc == 0, "uninstaller exit code %r" % rc)
    # The uninstaller runs on from a copy in %TEMP% so it can delete itself.
    copies = [p["name"] for p in drv.ok("processes")["processes"] if re.match(r"(?i)(un|au_)\.exe$", p["name"])]
    for name in set(copies):
        drv.ok("wait-process", name, 120000)
    check(client.wait(timeout=30) == 1, "the client was not closed")
    desk.forget(client)
    check(not os.path.exists(program_dir(desk)), "program folder left: %r" %
          (os.listdir(program_dir(desk)) if os.path.exists(program_dir(desk)) else None))
    check(desk.reg_query(UNINSTALL) is None, "uninstall entry left")
    check(not os.path.exists(start_menu_link(desk)), "Start-menu entry left")
    check("Brevlin" not in (desk.reg_query(RUN) or {}), "autostart entry left")
    check(os.path.exists(os.path.join(appdata, "config.ini")), "the user's data was removed")
    check(identity(desk) == setup.first_identity, "identity removed or changed")


CASES = [case_silent_install, case_reinstall_keeps_identity, case_partner_code_too_long,
         case_closes_running_client, case_pages, case_uninstall]


def main(argv):
    display = None  # the first free one
    if "--display" in argv:
        i = argv.index("--display")
        display = int(argv[i + 1])
        del argv[i:i + 2]
    build = os.path.abspath(argv[0] if argv else os.path.join(ROOT, "build", "win64"))
    work = os.path.join(build, "gui-installer")
    if os.path.exists(work):
        shutil.rmtree(work)
    failed = []
    setup = Setup(build, work)
    t0 = time.time()
    with WineDesktop(work, display=display) as desk:
        desk.screens = os.path.join(work, "screens")
        print("desktop ready on :%d in %.1f s" % (desk.display, time.time() - t0), flush=True)
        drv = desk.driver(os.path.join(build, "bin", "gui"))
        for case in CASES:
            name = case.__name__[5:]
            t = time.time()
            try:
                case(desk, drv, setup)
                print("ok   %-26s %5.1f s" % (name, time.time() - t), flush=True)
                for line, _, seconds in drv.log:
                    if seconds > 10:
                        print("     slow: %s (%.1f s)" % (line, seconds), flush=True)
                drv.log.clear()
            except (Failure, HarnessError, subprocess.SubprocessError, OSError) as e:
                failed.append(name)
                print("FAIL %-26s %s" % (name, e), flush=True)
                desk.screenshot(os.path.join(desk.screens, "failed-%s.png" % name))
    print("%d passed, %d failed" % (len(CASES) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
