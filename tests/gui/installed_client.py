#!/usr/bin/python3
"""What the GUI tests of the installed client share: config.ini read and
written as the client does, the client started and ended in a Wine desktop,
and the run of a suite's cases (a fresh desktop and prefix, the service
emulator, a silent install, a screenshot of every failure, the screenshots
for the README with --docs).

    class Suite(ClientSession):
        def case_something(self): ...
    sys.exit(run_suite(argv, "gui-dialogs", Suite, ["something"]))
"""
import hashlib
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "emulator"))
from harness import HarnessError, WineDesktop, win_path  # noqa: E402
from control import Emulator  # noqa: E402

CLASS = "BrevlinWndClass"
CMD_EXIT = 32779
SCREEN = (1280, 960)


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def md5hex(data):
    return hashlib.md5(data).hexdigest()


def password_hash(password):
    """The stored and sent form of a password: the MD5 of its MD5 text."""
    return md5hex(md5hex(password.encode("latin-1")).encode("ascii"))


# ---- config.ini ------------------------------------------------------------------------

def read_config(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    return dict(line.partition("=")[::2] for line in text.split("\r\n") if line)


def write_config(path, entries):
    """config.ini as the client writes it: sorted keys, CR LF, and the check
    digest under "cookie" over every other entry."""
    entries = {k: v for k, v in entries.items() if k != "cookie"}
    keys = sorted(entries, key=lambda k: k.encode("utf-16-be"))
    digest = md5hex("".join("%s|%s|" % (k, entries[k]) for k in keys).encode("latin-1"))
    entries["cookie"] = md5hex(digest.encode("ascii"))
    keys = sorted(entries, key=lambda k: k.encode("utf-16-be"))
    with open(path, "wb") as f:
        f.write("".join("%s=%s\r\n" % (k, entries[k]) for k in keys).encode("latin-1"))


# ---- the client in the desktop ---------------------------------------------------------------

class ClientSession:
    """The installed client in a desktop, worked by one driver."""

    def __init__(self, build, work, desk, emu):
        self.build = build
        self.work = work
        self.desk = desk
        self.emu = emu
        self.screens = os.path.join(work, "screens")
        self.drv = desk.driver(os.path.join(build, "bin", "gui"))
        self.client = None
        self.shots = {}  # name: (path, box) for the README

    def program_dir(self):
        return self.desk.unix(self.desk.folders["ProgramFiles"] + "\\Brevlin")

    def exe(self):
        return self.desk.folders["ProgramFiles"] + "\\Brevlin\\Brevlin.exe"

    def config_path(self):
        return self.desk.unix(self.desk.folders["APPDATA"] + "\\Brevlin\\config.ini")

    def config(self):
        return read_config(self.config_path())

    def start(self, *args):
        """The client; waits for its window (a tray start's stays hidden)."""
        proc = self.desk.start([self.exe()] + list(args))
        if "-tray" not in args:
            self.drv.ok("wait", CLASS, 60000)
        return proc

    def start_client(self, *args):
        self.client = self.start(*args)
        if "-tray" not in args:
            self.drv.ok("settle", CLASS)
        return self.client

    def exit_client(self):
        """Exit as the menus do; the window saves everything on its way out."""
        self.drv.ok("command", CLASS, CMD_EXIT)
        self.drv.ok("gone", CLASS, 60000)
        rc = self.client.wait(timeout=60)
        self.desk.forget(self.client)
        self.client = None
        check(rc == 1, "the client ended with %r" % rc)

    def requests(self, action, after, count=1, match=lambda form: True, timeout=60):
        """The first `count` requests to the emulator of that action after
        `after` (a "seq") whose form passes `match`, waiting for them as
        they come."""
        found = []
        deadline = time.monotonic() + timeout
        while len(found) < count:
            left = deadline - time.monotonic()
            entries = self.emu.wait_log(timeout=max(left, 0), action=action, after=after)
            check(entries, "%d of %d %s requests came" % (len(found), count, action))
            found += [e for e in entries if match(dict(e["form"]))]
            after = entries[-1]["seq"]
        return found[:count]

    def restart_driver(self):
        """A new driver (after the prefix's programs have all ended)."""
        self.drv = self.desk.driver(os.path.join(self.build, "bin", "gui"))

    def after_failure(self):
        """Later cases start from a client of their own: this one is ended."""
        if self.client and self.client.poll() is None:
            self.drv("command", CLASS, CMD_EXIT)
            self.drv("gone", CLASS, 30000)
            try:
                self.client.wait(timeout=60)
            except subprocess.TimeoutExpired:
                return
        if self.client:
            self.desk.forget(self.client)
            self.client = None


def seams(desk, emu, work):
    """run_suite's `env` for the test seams: the folder WORK/seams, where a
    test leaves answers for the system windows the driver cannot work and
    finds what would have left the program."""
    folder = os.path.join(work, "seams")
    os.makedirs(folder, exist_ok=True)
    return {"BREVLIN_TEST_SEAMS": win_path(folder)}


def publish(shots, docs):
    """The screenshots cut to what they show, in few colours, for the README."""
    from PIL import Image
    os.makedirs(docs, exist_ok=True)
    for name, (path, box) in sorted(shots.items()):
        image = Image.open(path).convert("RGB")
        if box is not None:
            box = (max(box[0], 0), max(box[1], 0), min(box[2], image.width), min(box[3], image.height))
            image = image.crop(box)
        out = image.quantize(colors=128, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        out.save(os.path.join(docs, name + ".png"), optimize=True)


def run_suite(argv, work_name, suite_class, cases, env=None):
    """Runs the named cases of suite_class ("case_" + name) in order, or
    the ones named on the command line:

        [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]

    in a fresh desktop after a silent install, against the emulator; `env`
    (desk, emu, work) -> dict adds to the programs' environment. Returns
    the exit code."""
    display = None
    docs = "--docs" in argv
    if docs:
        argv.remove("--docs")
    if "--display" in argv:
        i = argv.index("--display")
        display = int(argv[i + 1])
        del argv[i:i + 2]
    build = os.path.abspath(argv[0] if argv else os.path.join(ROOT, "build", "win64"))
    only = argv[1:]
    work = os.path.join(build, work_name)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    setup = os.path.join(build, "installer", "brevlin-setup-1.71-x64.exe")
    if not os.path.exists(setup):
        print("no %s: build the win64 preset with makensis installed" % setup)
        return 1
    failed = []
    t0 = time.time()
    emu = Emulator(os.path.join(work, "emulator"))
    try:
        with WineDesktop(work, display=display, shell=True, size="%dx%d" % SCREEN) as desk:
            desk.env["BREVLIN_SERVICE_HOST"] = emu.endpoints["service"]
            if env:
                desk.env.update(env(desk, emu, work))
            print("desktop ready on :%d in %.1f s" % (desk.display, time.time() - t0), flush=True)
            rc = desk.run([setup, "/S"], timeout=300)
            if rc != 0:
                print("FAIL silent install: exit code %r" % rc)
                return 1
            suite = suite_class(build, work, desk, emu)
            for name in cases:
                if only and name not in only:
                    continue
                t = time.time()
                try:
                    getattr(suite, "case_" + name)()
                    print("ok   %-36s %5.1f s" % (name, time.time() - t), flush=True)
                except (Failure, HarnessError, subprocess.SubprocessError, OSError, KeyError) as e:
                    failed.append(name)
                    print("FAIL %-36s %s" % (name, e), flush=True)
                    desk.screenshot(os.path.join(suite.screens, "failed-%s.png" % name))
                    suite.after_failure()
                for line, _, seconds in suite.drv.log:
                    if seconds > 15:
                        print("     slow: %s (%.1f s)" % (line, seconds), flush=True)
                suite.drv.log.clear()
            if docs:
                publish(suite.shots, os.path.join(ROOT, "docs", "screenshots"))
    finally:
        emu.stop()
    ran = len(only) if only else len(cases)
    print("%d passed, %d failed (%.0f s)" % (ran - len(failed), len(failed), time.time() - t0))
    return 1 if failed else 0
