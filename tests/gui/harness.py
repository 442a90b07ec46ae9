#!/usr/bin/python3
"""A Wine desktop for GUI tests: a virtual X display (Xvfb), a fresh Wine
prefix whose programs all share one Wine virtual desktop (with its taskbar
and notification area), the test driver running inside it, screenshots, and
an orderly stop of everything by process id.

    with WineDesktop(work_dir, display=58) as desk:
        app = desk.start(["C:\\\\Program Files\\\\Brevlin\\\\Brevlin.exe"])
        drv = desk.driver(build_dir + "/bin/gui")
        drv.ok("wait", "BrevlinWndClass", 20000)
        rows = drv.ok("list", "BrevlinWndClass", 0)["rows"]
        desk.screenshot(path)

Wine runs 64-bit programs only here (wine64). Its settings: no debug output,
no Mono or Gecko install prompts. Booting a prefix takes some ten seconds or
more, so it is done once per build tree (build/wine-base, or
$BREVLIN_WINE_BASE): every prefix of the tests is a copy of that one, its
system files linked and the rest (registry, settings) copied.

    harness.py prefix DEST     (a fresh prefix at DEST, for the shell scripts)
"""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64" if os.path.exists("/usr/lib/wine/wineserver64") else "wineserver"
CC = "x86_64-w64-mingw32-gcc"


ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# Files under these folders of a prefix are programs and libraries that Wine
# never writes again: the copies share them with the base.
SHARED = ("drive_c/windows/system32/", "drive_c/windows/syswow64/", "drive_c/windows/winsxs/")


class HarnessError(Exception):
    pass


def base_prefix():
    """The booted prefix that the tests' prefixes copy; made once per build
    tree, by one process at a time."""
    base = os.path.abspath(os.environ.get("BREVLIN_WINE_BASE") or os.path.join(ROOT, "build", "wine-base"))
    os.makedirs(os.path.dirname(base), exist_ok=True)
    with open(base + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        ready = os.path.join(base, ".brevlin-ready")
        if not os.path.exists(ready):
            if os.path.exists(base):
                shutil.rmtree(base)
            env = dict(os.environ, WINEPREFIX=base, **WINE_ENV)
            env.pop("WINEARCH", None)
            env.pop("DISPLAY", None)
            subprocess.run([WINE, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            subprocess.run([WINESERVER, "-w"], env=env, timeout=300)
            if not os.path.exists(os.path.join(base, "system.reg")):
                raise HarnessError("wineboot made no prefix at " + base)
            open(ready, "w").close()
    return base


def copy_prefix(dest):
    """A fresh prefix at dest, a copy of the base prefix."""
    base = base_prefix()
    if os.path.lexists(dest):
        shutil.rmtree(dest)

    def place(src, dst):
        if os.path.relpath(src, base).startswith(SHARED):
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)

    # "wineserver" names the base's server, which is not the copy's.
    shutil.copytree(base, dest, symlinks=True, copy_function=place,
                    ignore=lambda d, names: [n for n in names if d == base and n in ("wineserver", ".brevlin-ready")])
    return dest


def win_path(unix_path):
    """The Windows name of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class WineDesktop:
    def __init__(self, work, display=None, size="1024x768", prefix=None, shell=False):
        self.work = os.path.abspath(work)
        self.prefix = os.path.abspath(prefix or os.path.join(self.work, "prefix"))
        self.display = display
        self.size = size
        self.shell = shell  # the desktop's taskbar with its notification area
        self.xvfb = None
        self.procs = []
        self.drivers = []
        self.env = dict(os.environ, WINEPREFIX=self.prefix, LANG=os.environ.get("LANG", "C.UTF-8"), **WINE_ENV)
        self.env.pop("WINEARCH", None)

    # --- set-up --------------------------------------------------------------
    def __enter__(self):
        self.start_display()
        try:
            self.make_prefix()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start_display(self):
        os.makedirs(self.work, exist_ok=True)
        candidates = [self.display] if self.display is not None else range(97, 140)
        for n in candidates:
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            # Xvfb started with SIGUSR1 ignored sends SIGUSR1 to its parent
            # once it accepts connections: wait for that signal (and ignore
            # any later one while the display lives).
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
            try:
                self.xvfb = subprocess.Popen(
                    ["Xvfb", ":%d" % n, "-screen", "0", self.size + "x24", "-nolisten", "tcp", "-noreset"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    preexec_fn=lambda: signal.signal(signal.SIGUSR1, signal.SIG_IGN))
                ready = signal.sigtimedwait({signal.SIGUSR1}, 30)
            finally:
                self.old_usr1 = signal.signal(signal.SIGUSR1, signal.SIG_IGN)
                signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGUSR1})
            if ready is None or self.xvfb.poll() is not None:
                raise HarnessError("Xvfb :%d did not start" % n)
            self.display = n
            self.env["DISPLAY"] = ":%d" % n
            return
        raise HarnessError("no free X display among %r" % list(candidates))

    def make_prefix(self):
        """A fresh prefix whose programs share the virtual desktop "Default"."""
        copy_prefix(self.prefix)
        for key, name, value in ((r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                                 (r"HKCU\Software\Wine\Explorer\Desktops", "Default", self.size)):
            self.call([WINE, "reg", "add", key, "/v", name, "/d", value, "/f"])
        if self.shell:
            self.call([WINE, "reg", "add", r"HKCU\Software\Wine\Explorer\Desktops\Default", "/v",
                       "EnableShell", "/t", "REG_DWORD", "/d", "1", "/f"])
        self.wineserver_wait(60)
        self.folders = self.windows_folders()

    def windows_folders(self):
        """%TEMP%, %APPDATA%, %ProgramFiles%, %ProgramData% of the prefix, as Windows paths."""
        names = ["TEMP", "APPDATA", "ProgramFiles", "ProgramData"]
        out = subprocess.run([WINE, "cmd", "/c", "&".join("echo %%%s%%" % n for n in names)], env=self.env,
                             capture_output=True, text=True, timeout=120).stdout.split("\n")
        values = [line.strip() for line in out if line.strip()]
        if len(values) < len(names):
            raise HarnessError("cannot read the prefix's folders: %r" % out)
        return dict(zip(names, values))

    def set_dpi(self, dpi):
        """The display scaling of the prefix (96 is 100 %, 144 is 150 %). It
        takes effect for programs started afterwards: every program of the
        prefix (the driver too) must have ended; drivers are closed here."""
        for d in self.drivers:
            d.close()
        self.drivers = []
        if not self.wineserver_wait(60):
            raise HarnessError("programs of the prefix still run")
        for key in (r"HKCU\Control Panel\Desktop",
                    r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"):
            self.call([WINE, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
        self.wineserver_wait(60)

    # --- programs ----------------------------------------------------------------
    def call(self, args, timeout=180, **kw):
        return subprocess.run(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout, **kw)

    def run(self, args, timeout=180, cwd=None):
        """Runs a Windows program to its end; returns its exit code."""
        p = self.start(args, cwd=cwd)
        try:
            return p.wait(timeout=timeout)
        finally:
            self.forget(p)

    def start(self, args, cwd=None, output=None):
        """Starts a Windows program in the desktop; it is stopped by stop()."""
        out = open(output, "wb") if output else subprocess.DEVNULL
        p = subprocess.Popen([WINE] + list(args), env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.STDOUT if output else subprocess.DEVNULL)
        if output:
            out.close()
        self.procs.append(p)
        return p

    def forget(self, p):
        if p in self.procs:
            self.procs.remove(p)

    def driver(self, gui_bin):
        """The test driver (gui_driver.exe with step_hook.dll beside it), serving commands."""
        d = Driver(self, gui_bin)
        self.drivers.append(d)
        return d

    def wineserver_wait(self, timeout):
        """Waits until every program of the prefix has ended; False on time-out."""
        try:
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def screenshot(self, path, box=None):
        """The desktop as a PNG at path; with `box` (left, top, right,
        bottom: a window's "rect" as the driver answers it) only that part,
        kept within the screen."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["import", "-display", ":%d" % self.display, "-window", "root", path], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if box is not None and os.path.exists(path):
            from PIL import Image
            with Image.open(path) as full:
                image = full.convert("RGB")
            left, top = max(int(box[0]), 0), max(int(box[1]), 0)
            right, bottom = min(int(box[2]), image.width), min(int(box[3]), image.height)
            if right <= left or bottom <= top:
                raise HarnessError("the part %r is off the screen" % (box,))
            image.crop((left, top, right, bottom)).save(path)
        return path

    # --- paths ---------------------------------------------------------------------
    def unix(self, winpath):
        """The Linux path of a Windows path inside the prefix (C:) or on Z:."""
        drive, rest = winpath[:2].upper(), winpath[3:]
        if drive == "Z:":
            return "/" + rest.replace("\\", "/")
        if drive != "C:":
            raise HarnessError("not a C: or Z: path: " + winpath)
        return os.path.join(self.prefix, "drive_c", *[p for p in rest.split("\\") if p])

    def reg_query(self, key):
        """The values of a registry key as {name: text}, None when the key is
        absent (through the prefix's running server, so nothing is stale)."""
        r = subprocess.run([WINE, "reg", "query", key], env=self.env, capture_output=True, timeout=120)
        if r.returncode != 0:
            return None
        values = {}
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) > 2 else ""
        return values

    # --- stop ----------------------------------------------------------------------
    def stop(self):
        for d in self.drivers:
            d.close()
        self.drivers = []
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=20)
        self.procs = []
        if os.path.exists(self.prefix) and not self.wineserver_wait(30):
            # This prefix's own server and programs only.
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=30)
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=20)
        if self.xvfb:
            signal.signal(signal.SIGUSR1, self.old_usr1)
        self.xvfb = None


def quote(arg):
    arg = str(arg)
    return '"' + arg.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Driver:
    """gui_driver.exe in serve mode: one command line in, one JSON answer out."""

    def __init__(self, desk, gui_bin):
        exe = os.path.join(gui_bin, "gui_driver.exe")
        if not os.path.exists(exe) or not os.path.exists(os.path.join(gui_bin, "step_hook.dll")):
            raise HarnessError("no gui_driver.exe and step_hook.dll in " + gui_bin)
        self.proc = subprocess.Popen([WINE, exe, "serve"], env=desk.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.log = []  # (command line, answer, seconds)

    def __call__(self, verb, *args):
        line = " ".join([verb] + [quote(a) for a in args]) + "\n"
        started = time.monotonic()
        self.proc.stdin.write(line.encode("utf-8"))
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise HarnessError("the driver ended (after %s)" % line.strip())
        result = json.loads(answer.decode("utf-8"))
        self.log.append((line.strip(), result, time.monotonic() - started))
        return result

    def ok(self, verb, *args):
        """Like calling the driver, but a failed command raises."""
        result = self(verb, *args)
        if not result.get("ok"):
            raise HarnessError("%s %s: %s" % (verb, " ".join(map(str, args)), result.get("error")))
        return result

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.close()
                self.proc.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.send_signal(signal.SIGTERM)
                self.proc.wait(timeout=20)
        if self.proc.stdout:
            self.proc.stdout.close()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "prefix":
        copy_prefix(os.path.abspath(sys.argv[2]))
    else:
        sys.exit("usage: harness.py prefix DEST")
