#!/usr/bin/env python3
"""update.exe under wine64 and Xvfb.

Each case runs in its own Wine prefix, linked from a template made once per
run (a copy of the tests' base prefix), with the program folder C:\\brevlin holding update.exe and stubs named
brevlin.exe, rundll32.exe, update.bat and autorun.bat that each write a
line to started-NAME.txt when they are started. A watcher inside the prefix
records and dismisses the failure message box. The uninstall entry is read back from
the prefix's registry file after the Wine server has finished.

Usage: updater_gui_test.py [WIN64_BUILD_DIR]   (default build/win64)
Screenshots of the progress dialog and the failure message go to
WIN64_BUILD_DIR/gui-updater/screens/.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "package"))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
import brevlin_package as bp  # noqa: E402
from harness import CC, WINE, WINESERVER, copy_prefix  # noqa: E402

UNINSTALL = r"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brevlin Client"
THANKS = "rundll32.exe url.dll,FileProtocolHandler http://%s/?page=thanks"
FAILURE = "Update failed. Install new version of program manually."


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Session:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.work = os.path.join(self.build, "gui-updater")
        self.screens = os.path.join(self.work, "screens")
        with open(os.path.join(self.build, "generated", "package_settings.json")) as f:
            cfg = json.load(f)
        self.mask = cfg["mask"]
        self.key = bp.load_key(cfg["key"])
        self.host = self.read_setting("kServiceHostDefault")
        self.xvfb = None
        self.env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def read_setting(self, name):
        with open(os.path.join(self.build, "generated", "brevlin_settings.h")) as f:
            for line in f:
                if name in line:
                    return line.split('"')[1]
        raise Failure("setting %s missing" % name)

    # --- set-up -----------------------------------------------------------
    def start_display(self):
        for n in range(97, 140):
            if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
                self.xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for _ in range(50):
                    if os.path.exists("/tmp/.X11-unix/X%d" % n):
                        break
                    time.sleep(0.1)
                self.env["DISPLAY"] = ":%d" % n
                return
        raise Failure("no free X display")

    def stop_display(self):
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=10)

    def compile_stubs(self):
        self.stubs = os.path.join(self.work, "stubs")
        os.makedirs(self.stubs, exist_ok=True)
        src = os.path.join(os.path.dirname(__file__), "stubs")
        for out, label in [("brevlin-old.exe", "brevlin.exe-old"), ("brevlin-new.exe", "brevlin.exe-new"),
                           ("rundll32.exe", "rundll32.exe")]:
            subprocess.run([CC, "-O2", "-mwindows", '-DLABEL="%s"' % label, "-o", os.path.join(self.stubs, out),
                            os.path.join(src, "recorder.c")], check=True)
        subprocess.run([CC, "-O2", "-o", os.path.join(self.stubs, "boxwatch.exe"),
                        os.path.join(src, "boxwatch.c")], check=True)

    def wine(self, prefix, args, **kw):
        env = dict(self.env, WINEPREFIX=prefix)
        return subprocess.run([WINE] + args, env=env, **kw)

    def make_template(self):
        self.template = os.path.join(self.work, "template")
        env = dict(self.env, WINEPREFIX=self.template)
        copy_prefix(self.template)
        out = subprocess.run([WINE, "cmd", "/c", "echo %TEMP%&echo %ALLUSERSPROFILE%"], env=env,
                             capture_output=True, text=True).stdout.split()
        self.temp_win, self.programdata_win = out[0], out[1]
        self.set_installed(self.template, self.work, "1.71")

    def unix(self, prefix, winpath):
        check(winpath[1:3] == ":\\", "unexpected Windows path " + winpath)
        return os.path.join(prefix, "drive_c", *winpath[3:].split("\\"))

    # --- one case -----------------------------------------------------------
    def new_case(self, name, installed="1.71"):
        c = Case(self, name)
        # Link the template's files, but give the case its own registry.
        shutil.copytree(self.template, c.prefix, copy_function=os.link, symlinks=True)
        for reg in ("system.reg", "user.reg", "userdef.reg"):
            p = os.path.join(c.prefix, reg)
            if os.path.exists(p):
                os.unlink(p)
                shutil.copy2(os.path.join(self.template, reg), p)
        c.temp = self.unix(c.prefix, self.temp_win)
        c.wintemp = os.path.join(c.prefix, "drive_c", "windows", "temp")
        c.startup = self.unix(c.prefix, self.programdata_win + r"\Microsoft\Windows\Start Menu\Programs\StartUp")
        c.program = os.path.join(c.prefix, "drive_c", "brevlin")
        for d in (c.temp, c.wintemp, c.startup, c.program):
            os.makedirs(d, exist_ok=True)
        shutil.copy(os.path.join(self.build, "bin", "update.exe"), c.program)
        shutil.copy(os.path.join(self.stubs, "brevlin-old.exe"), os.path.join(c.program, "brevlin.exe"))
        # The thank-you page goes through the system's rundll32.exe: a stub
        # takes its place, so nothing leaves the machine and the call is seen.
        system_rundll = os.path.join(c.prefix, "drive_c", "windows", "system32", "rundll32.exe")
        if os.path.exists(system_rundll):
            os.unlink(system_rundll)
        shutil.copy(os.path.join(self.stubs, "rundll32.exe"), system_rundll)
        shutil.copy(os.path.join(self.stubs, "boxwatch.exe"), c.prefix + "/drive_c/boxwatch.exe")
        c.write("program", "update.bat", bat("update.bat-old"))
        c.write("program", "readme.txt", b"old readme\n")
        c.write("startup", "Brevlin.lnk", b"link")
        if installed != "1.71":  # the template's value
            self.set_installed(c.prefix, c.dir, installed)
        return c

    def set_installed(self, prefix, folder, version):
        """The uninstall entry with the installed version (None: no value)."""
        regfile = os.path.join(folder, "setup.reg")
        with open(regfile, "w") as f:
            f.write('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s]\n"DisplayVersion"=%s\n"Publisher"="Old Publisher"\n'
                    % (UNINSTALL.replace("\\\\", "\\"), '"%s"' % version if version is not None else "-"))
        self.wine(prefix, ["regedit", "/S", "Z:" + regfile.replace("/", "\\")])
        subprocess.run([WINESERVER, "-w"], env=dict(self.env, WINEPREFIX=prefix))

    def package(self, entries, signed=True):
        return bp.build_package(entries, self.mask, self.key if signed else None)


def bat(label):
    return ("@echo %s>\"%%~dp0started-%s.txt\"\r\n" % (label, label)).encode()


class Case:
    def __init__(self, session, name):
        self.s = session
        self.name = name
        self.dir = os.path.join(session.work, name)
        self.prefix = os.path.join(self.dir, "prefix")
        os.makedirs(self.dir)

    def path(self, where, name):
        return os.path.join(getattr(self, where), name)

    def write(self, where, name, data):
        with open(self.path(where, name), "wb") as f:
            f.write(data)

    def read(self, where, name):
        with open(self.path(where, name), "rb") as f:
            return f.read()

    def exists(self, where, name):
        return os.path.exists(self.path(where, name))

    def run(self, args=(), screenshot=None):
        """Runs update.exe in the program folder; returns its exit code."""
        for f in os.listdir(self.program):
            if f == "box.txt" or (f.startswith("started-") and f.endswith(".txt")):
                os.unlink(os.path.join(self.program, f))
        env = dict(self.s.env, WINEPREFIX=self.prefix, BREVLIN_STARTED_DIR="C:\\brevlin",
                   WINEDLLOVERRIDES="mscoree,mshtml=;rundll32.exe=n")  # the stub, not Wine's own
        watcher = subprocess.Popen([WINE, "C:\\boxwatch.exe", "C:\\brevlin\\box.txt", "1500"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        update = subprocess.Popen([WINE, "update.exe"] + list(args), cwd=self.program, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_for(update, env, screenshot)
        finally:
            for p in (update, watcher):
                if p.poll() is None:
                    p.send_signal(signal.SIGTERM)
                    p.wait(timeout=10)
            # Started programs run on; the server ends when the last one has.
            try:
                subprocess.run([WINESERVER, "-w"], env=env, timeout=60)
            except subprocess.TimeoutExpired:
                subprocess.run([WINESERVER, "-k"], env=env, timeout=30)  # this prefix only
                raise
        return update.returncode

    def wait_for(self, update, env, screenshot):
        shot_taken = False
        deadline = time.time() + 90
        while update.poll() is None and time.time() < deadline:
            time.sleep(0.1)
            if screenshot and not shot_taken:
                if screenshot[1] == "box":
                    ready = os.path.exists(os.path.join(self.program, "box.txt"))
                else:  # the progress dialog is on the screen
                    ready = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "autoupdate"],
                                           env=env, capture_output=True).returncode == 0
                if ready:
                    time.sleep(0.8)
                    os.makedirs(self.s.screens, exist_ok=True)
                    subprocess.run(["import", "-display", self.s.env["DISPLAY"], "-window", "root",
                                    os.path.join(self.s.screens, screenshot[0])], check=False)
                    shot_taken = True
        if update.poll() is None:
            raise Failure("update.exe did not finish")

    def started(self):
        lines = []
        for name in os.listdir(self.program):
            if name.startswith("started-") and name.endswith(".txt"):
                with open(os.path.join(self.program, name)) as f:
                    lines += [line.strip() for line in f if line.strip()]
        return sorted(lines)

    def failure_box(self):
        p = os.path.join(self.program, "box.txt")
        return open(p).read().strip() if os.path.exists(p) else None

    def registry(self):
        """The uninstall entry's values from the prefix's system.reg."""
        values, inside = {}, False
        with open(os.path.join(self.prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    inside = line.lower().startswith("[" + UNINSTALL.lower() + "]")
                elif inside and line.startswith('"') and '"="' in line:
                    k, v = line.split('"="', 1)
                    values[k[1:]] = v[:-1]
        return values


# --- the cases ---------------------------------------------------------------

def expect_client_restarted_after_failure(c, rc):
    check(rc == 1, "exit code %r" % rc)
    check(c.failure_box() == FAILURE, "failure message: %r" % c.failure_box())
    check(c.started() == ["brevlin.exe-old"], "started: %r" % c.started())
    check(c.read("program", "readme.txt") == b"old readme\n", "readme changed")
    check(not c.exists("temp", "brevlin.bvd"), "package left")
    check(not c.exists("temp", "brevlin.pak"), "archive left")
    check(c.exists("startup", "Brevlin.lnk"), "startup link deleted")
    check(c.registry().get("DisplayVersion") == "1.71", "registry changed: %r" % c.registry())
    check(not c.exists("temp", "brevlin.old"), "brevlin.old written")


def normal_entries():
    return [("brevlin.exe", c_stub("brevlin-new.exe")), ("readme.txt", b"new readme\n"),
            ("version.bvu", b"1.72"), ("company.bvu", b"Brevlin Software")]


STUBS = {}


def c_stub(name):
    return STUBS[name]


def case_no_package(s):
    c = s.new_case("no_package")
    rc = c.run()
    check(rc == 1, "exit code %r" % rc)
    check(c.failure_box() is None, "failure shown")
    check(c.started() == sorted(["brevlin.exe-old", THANKS % s.host]), "started: %r" % c.started())
    check(c.exists("startup", "Brevlin.lnk"), "link deleted although nothing was installed")


def case_short(s):
    c = s.new_case("short")
    c.write("temp", "brevlin.bvd", b"0123456789")
    expect_client_restarted_after_failure(c, c.run())


def case_exactly_16(s):
    c = s.new_case("exactly_16")
    c.write("temp", "brevlin.bvd", b"x" * 16)
    expect_client_restarted_after_failure(c, c.run())


def case_wrong_digest(s):
    c = s.new_case("wrong_digest")
    p = bytearray(s.package(normal_entries()))
    p[5] ^= 0x40
    c.write("temp", "brevlin.bvd", bytes(p))
    expect_client_restarted_after_failure(c, c.run(screenshot=("failure.png", "box")))


def case_unsigned(s):
    c = s.new_case("unsigned")
    c.write("temp", "brevlin.bvd", s.package(normal_entries(), signed=False))
    expect_client_restarted_after_failure(c, c.run())


def case_tampered(s):
    c = s.new_case("tampered")
    archive = bytearray(bp.sign_archive(bp.make_archive(normal_entries(), store=True), s.key))
    at = archive.index(b"new readme")
    archive[at] = ord("N")  # the digest is made to fit; only the signature tells
    c.write("temp", "brevlin.bvd", bp.make_package(bytes(archive), s.mask))
    expect_client_restarted_after_failure(c, c.run())


def case_hostile_name(s):
    c = s.new_case("hostile_name")
    c.write("temp", "brevlin.bvd", s.package([("readme.txt", b"new readme\n"), ("../evil.txt", b"evil")]))
    expect_client_restarted_after_failure(c, c.run())
    check(not os.path.exists(os.path.join(c.prefix, "drive_c", "evil.txt")), "wrote outside the folder")


def case_normal(s):
    c = s.new_case("normal")
    c.write("temp", "brevlin.bvd", s.package(normal_entries()))
    rc = c.run(screenshot=("progress.png", "window"))
    check(rc == 1, "exit code %r" % rc)
    check(c.failure_box() is None, "failure shown")
    check(c.started() == sorted(["brevlin.exe-new", THANKS % s.host]), "started: %r" % c.started())
    check(c.read("program", "readme.txt") == b"new readme\n", "readme not replaced")
    check(c.read("program", "brevlin.exe") == c_stub("brevlin-new.exe"), "client not replaced")
    check(not [f for f in os.listdir(c.program) if f.endswith(".bvpart")], "partial files left")
    check(not c.exists("temp", "brevlin.bvd"), "package left")
    check(not c.exists("temp", "brevlin.pak"), "archive left")
    check(not c.exists("startup", "Brevlin.lnk"), "startup link left")
    check(c.read("temp", "brevlin.old") == b"1.71", "brevlin.old: %r" % c.read("temp", "brevlin.old"))
    reg = c.registry()
    check(reg.get("DisplayVersion") == "1.72" and reg.get("Publisher") == "Brevlin Software", "registry %r" % reg)


def case_two_runs(s):
    c = s.new_case("two_runs")
    entries = [("update.bat", bat("update.bat-new")), ("Update.txt", b"capital U\n"),
               ("update-helper.txt", b"helper\n")] + normal_entries()
    c.write("temp", "brevlin.bvd", s.package(entries))
    rc = c.run()
    check(rc == 1, "first run exit code %r" % rc)
    check(c.started() == ["update.bat-new"], "first run started: %r" % c.started())
    check(c.exists("program", "update-helper.txt"), "updater entry not unpacked")
    check(not c.exists("program", "Update.txt"), "capital U entry unpacked in the first run")
    check(c.read("program", "readme.txt") == b"old readme\n", "first run unpacked the rest")
    check(c.exists("temp", "brevlin.bvd"), "package deleted after the first run")
    check(c.registry().get("DisplayVersion") == "1.71", "first run changed the registry")
    rc = c.run(["-s"])
    check(rc == 1, "second run exit code %r" % rc)
    check(c.started() == sorted(["brevlin.exe-new", THANKS % s.host]), "second run started: %r" % c.started())
    check(c.read("program", "Update.txt") == b"capital U\n", "capital U entry missing")
    check(c.read("program", "readme.txt") == b"new readme\n", "second run did not install")
    check(not c.exists("temp", "brevlin.bvd"), "package left after the second run")
    check(c.registry().get("DisplayVersion") == "1.72", "registry %r" % c.registry())


def case_legacy_location(s):
    c = s.new_case("legacy_location", installed="1.6")
    c.write("wintemp", "brevlin.upd", s.package(normal_entries()))
    decoy = s.package([("readme.txt", b"decoy\n")])
    c.write("temp", "brevlin.bvd", decoy)
    rc = c.run()
    check(rc == 1, "exit code %r" % rc)
    check(c.read("program", "readme.txt") == b"new readme\n", "legacy package not installed")
    check(not c.exists("wintemp", "brevlin.upd"), "legacy package left")
    check(c.read("temp", "brevlin.bvd") == decoy, "the new location was touched")
    check(c.registry().get("DisplayVersion") == "1.72", "registry %r" % c.registry())
    check(c.read("temp", "brevlin.old") == b"1.6", "brevlin.old")


def case_long_version(s):
    c = s.new_case("long_version")
    c.write("temp", "brevlin.bvd", s.package([("readme.txt", b"new readme\n"),
                                               ("version.bvu", b"1.72.00000000001")]))
    rc = c.run()
    check(rc == 1, "exit code %r" % rc)
    check(c.read("program", "readme.txt") == b"new readme\n", "not installed")
    check(c.registry().get("DisplayVersion") == "1.71", "DisplayVersion changed: %r" % c.registry())
    check(not c.exists("temp", "brevlin.old"), "brevlin.old written")


def case_autorun(s):
    c = s.new_case("autorun")
    c.write("temp", "brevlin.bvd", s.package(normal_entries() + [("autorun.bat", bat("autorun.bat"))]))
    rc = c.run()
    check(rc == 1, "exit code %r" % rc)
    check(c.started() == sorted(["autorun.bat", THANKS % s.host]), "started: %r" % c.started())


CASES = [case_no_package, case_short, case_exactly_16, case_wrong_digest, case_normal, case_two_runs,
         case_legacy_location, case_long_version, case_unsigned, case_tampered, case_hostile_name,
         case_autorun]


def main(argv):
    build = argv[0] if argv else os.path.join(ROOT, "build", "win64")
    s = Session(build)
    if os.path.exists(s.work):
        shutil.rmtree(s.work)
    os.makedirs(s.work)
    s.compile_stubs()
    for name in ("brevlin-new.exe",):
        with open(os.path.join(s.stubs, name), "rb") as f:
            STUBS[name] = f.read()
    failed = []
    s.start_display()
    try:
        s.make_template()
        for case in CASES:
            name = case.__name__[5:]
            t = time.time()
            try:
                case(s)
                print("ok   %-18s %5.1f s" % (name, time.time() - t), flush=True)
            except (Failure, subprocess.SubprocessError, OSError) as e:
                failed.append(name)
                print("FAIL %-18s %s" % (name, e), flush=True)
            finally:
                shutil.rmtree(os.path.join(s.work, name, "prefix"), ignore_errors=True)
    finally:
        s.stop_display()
    print("%d cases, %d failed%s" % (len(CASES), len(failed), (": " + ", ".join(failed)) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
