#!/usr/bin/python3
"""Download benchmark: brevlin against aria2c, axel and curl in one run.

A file (1 GiB unless --size says otherwise) is hosted on the service
emulator; its four direct links point at an nginx of this script listening
on four loopback addresses (the emulator's own nginx has no rate setting).
Then, in one run:

  a) every connection limited to --rate bytes/s (nginx limit_rate),
  b) unlimited loopback,
  c) brevlin (and aria2c) killed with SIGKILL at about 40 %, then
     restarted; the body bytes nginx sent beyond the file size are what
     was fetched again.

brevlin downloads the service link (eight connections over the four
direct links); aria2c gets the four direct links with -x8 -s8 -k1M, axel
the same four with -n 8, curl the first. Wall time gives MB/s (10^6),
os.wait4 gives the CPU seconds (user+sys) and the peak RSS. Every output
is checked against the hosted file's sha256.

    /usr/bin/python3 bench/download/run.py [--build DIR] [--size 256M]
        [--rate 8m] [--scenarios a,b,c] [--work DIR]

Without --build the script builds the linux-release preset into
build/linux-release. Every server it starts is stopped by its process id.
"""

import argparse
import hashlib
import os
import shutil
import signal
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "testkit"))
from brevlin_testkit import (GIB, MIB, BenchBase, EmptyEmulator, RateNginx,  # noqa: E402
                             TimedRun, file_digest, free_port, release_build,
                             require_tools)

MIRROR_HOSTS = ("127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24")


def sha256(path):
    return file_digest(path, "sha256")


class Mirrors(RateNginx):
    """nginx on four loopback addresses serving the emulator's file folder,
    with a per-connection rate, logging the body bytes of every answer."""

    def __init__(self, state_dir, www, rate, addrs=None):
        super().__init__(state_dir, www,
                         addrs or ["%s:%d" % (h, free_port(h)) for h in MIRROR_HOSTS], rate)


class Bench(BenchBase):
    def __init__(self, args):
        super().__init__(args, "brevlin")

    # -- setup --------------------------------------------------------------
    def host_file(self, mirrors):
        """Random (so non-periodic) content on the service, its four direct
        links on the benchmark's nginx."""
        import base64
        self.fid = "bench_%d" % self.size
        self.name = "brevlin-bench-%d.bin" % self.size
        # "&s=0" is how the service marks links that allow several
        # connections; without it brevlin fetches with one. nginx ignores the
        # query, and every tool gets the same four links.
        self.urls = ["http://%s/f/%s?t=bench&s=0" % (a, self.fid) for a in mirrors.addrs]
        content = os.urandom(self.size)
        self.sha = hashlib.sha256(content).hexdigest()
        data = base64.b64encode(content).decode()
        del content
        self.emu.control("/files", {"name": self.name, "fid": self.fid,
                                    "content_b64": data, "mirrors": self.urls, "s0": True})
        del data
        self.source = os.path.join(self.emu.www, "f", self.fid)
        if sha256(self.source) != self.sha:
            raise RuntimeError("the hosted file differs from what was sent")

    # -- the tools ------------------------------------------------------------
    def out_dir(self, tool, tag):
        d = os.path.join(self.work, "out", "%s-%s" % (tag, tool))
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def brevlin_env(self, home):
        env = dict(os.environ)
        os.makedirs(os.path.join(home, "config"), exist_ok=True)
        os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
        env.update({"XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "TMPDIR": os.path.join(home, "tmp"),
                    "BREVLIN_REGISTRY": os.path.join(home, "registry.txt"),
                    "BREVLIN_SERVICE_HOST": self.emu.endpoints["service"]})
        return env

    def command(self, tool, out, home):
        """(argv, env, output file) of one tool."""
        target = os.path.join(out, self.name)
        if tool == "brevlin":
            link = "http://share.brevlin.example/file/%s.html" % self.fid
            return ([self.program, "--until-done", "-d", out, link],
                    self.brevlin_env(home), target)
        if tool == "aria2c":
            return (["aria2c", "-x8", "-s8", "-k1M", "-q", "--allow-overwrite=true",
                     "--auto-file-renaming=false", "--console-log-level=error",
                     "-d", out, "-o", self.name] + self.urls, None, target)
        if tool == "axel":
            return (["axel", "-n", "8", "-q", "-o", target] + self.urls, None, target)
        if tool == "curl":
            return (["curl", "-s", "-f", "-o", target, self.urls[0]], None, target)
        raise ValueError(tool)

    def run_tool(self, tool, tag, mirrors):
        out = self.out_dir(tool, tag)
        home = os.path.join(self.work, "home", "%s-%s" % (tag, tool))
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        argv, env, target = self.command(tool, out, home)
        before = mirrors.body_bytes()
        skip = mirrors.lines()
        r = TimedRun(argv, env=env, cwd=home, log=os.path.join(home, "output.log"))
        r.wait()
        time.sleep(0.2)
        sent = mirrors.body_bytes() - before
        wire = mirrors.window(skip)
        ok = r.rc == 0 and os.path.exists(target) and sha256(target) == self.sha
        self.record(tag, tool, r.wall, r.cpu, r.rss_kib, ok, r.rc, sent, wire=wire)
        shutil.rmtree(out, ignore_errors=True)

    def record(self, tag, tool, wall, cpu, rss_kib, ok, rc, sent, again=None, wire=0.0):
        row = {"scenario": tag, "tool": tool, "wall": wall,
               "mbs": self.size / wall / 1e6 if wall > 0 else 0.0,
               "cpu_gib": cpu * GIB / self.size, "rss_mib": rss_kib / 1024.0,
               "ok": ok, "rc": rc, "sent_mib": sent / MIB, "again_mib": again,
               "wire_mbs": self.size / wire / 1e6 if wire > 0 else 0.0}
        self.rows.append(row)
        print("  %-2s %-8s %7.2f s %8.1f MB/s (wire %.1f) %6.2f CPU s/GiB %7.1f MiB RSS sha256 %s%s"
              % (tag, tool, wall, row["mbs"], row["wire_mbs"], row["cpu_gib"], row["rss_mib"],
                 "ok" if ok else "WRONG (rc %s)" % rc,
                 "" if again is None else ", fetched again %.1f MiB" % (again / MIB)),
              flush=True)

    def kill_restart(self, tool, mirrors):
        """SIGKILL at about 40 %, restart with the same folders; what nginx
        sent beyond the file size was fetched again."""
        tag = "c"
        out = self.out_dir(tool, tag)
        home = os.path.join(self.work, "home", "%s-%s" % (tag, tool))
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        argv, env, target = self.command(tool, out, home)
        before = mirrors.body_bytes()
        log = os.path.join(home, "output.log")
        r = TimedRun(argv, env=env, cwd=home, log=log)
        mark = int(self.size * 0.4)
        while r.running() and r.io_written() < mark:
            time.sleep(0.002)
        written_at_kill = r.io_written()
        if r.running() and r.tool():
            os.kill(r.tool(), signal.SIGKILL)
        r.wait()
        # nginx logs a request when its connection ends.
        time.sleep(0.5)
        r2 = TimedRun(argv, env=env, cwd=home, log=log)
        r2.wait()
        time.sleep(0.2)
        sent = mirrors.body_bytes() - before
        ok = r2.rc == 0 and os.path.exists(target) and sha256(target) == self.sha
        print("     %s killed after writing %.1f MiB (%.0f %%)"
              % (tool, written_at_kill / MIB, 100.0 * written_at_kill / self.size))
        self.record(tag, tool, r.wall + r2.wall, r.cpu + r2.cpu,
                    max(r.rss_kib, r2.rss_kib), ok, r2.rc, sent, max(0, sent - self.size))
        shutil.rmtree(out, ignore_errors=True)

    # -- the whole run ----------------------------------------------------------
    def run(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.emu = EmptyEmulator(self.work, control_timeout=600)
        mirrors = None
        try:
            scen = [s.strip() for s in self.args.scenarios.split(",") if s.strip()]
            tools = [t.strip() for t in self.args.tools.split(",") if t.strip()]
            plans = {"a": self.args.rate, "b": "0", "c": self.args.kill_rate}
            addrs = None
            for s in scen:
                # The same four addresses every time, so the hosted links hold.
                mirrors = Mirrors(os.path.join(self.work, "nginx-" + s), self.emu.www,
                                  plans[s], addrs)
                if addrs is None:
                    addrs = mirrors.addrs
                    self.host_file(mirrors)
                print("== scenario %s: nginx limit_rate %s per connection" % (s, plans[s]),
                      flush=True)
                for t in tools:
                    if s == "c":
                        if t in ("brevlin", "aria2c"):
                            self.kill_restart(t, mirrors)
                    else:
                        self.run_tool(t, s, mirrors)
                mirrors.stop()
                mirrors = None
        finally:
            if mirrors:
                mirrors.stop()
            self.emu.stop()
        self.table()
        return 0 if all(r["ok"] for r in self.rows) else 1

    def table(self):
        print()
        print("size %.0f MiB; MB/s = 10^6 bytes/s; ratios against aria2c in the same scenario"
              % (self.size / MIB))
        print("%-3s %-8s %9s %7s %9s %7s %9s %7s %9s %8s %9s %s"
              % ("sc", "tool", "MB/s", "x aria", "wire MB/s", "x aria", "CPU s/GiB", "x aria", "RSS MiB",
                 "sent MiB", "again MiB", "sha256"))
        for r in self.rows:
            ref = next((x for x in self.rows
                        if x["scenario"] == r["scenario"] and x["tool"] == "aria2c"), None)
            tp = "%.2f" % (r["mbs"] / ref["mbs"]) if ref and ref["mbs"] else "-"
            cp = "%.2f" % (r["cpu_gib"] / ref["cpu_gib"]) if ref and ref["cpu_gib"] else "-"
            wp = "%.2f" % (r["wire_mbs"] / ref["wire_mbs"]) if ref and ref["wire_mbs"] else "-"
            again = "-" if r["again_mib"] is None else "%.1f" % (r["again_mib"] / MIB)
            print("%-3s %-8s %9.1f %7s %9.1f %7s %9.2f %7s %9.1f %8.1f %9s %s"
                  % (r["scenario"], r["tool"], r["mbs"], tp, r["wire_mbs"], wp, r["cpu_gib"], cp,
                     r["rss_mib"], r["sent_mib"], again, "ok" if r["ok"] else "WRONG"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", help="a built folder with bin/brevlin (default: build "
                    "the linux-release preset into build/linux-release)")
    ap.add_argument("--size", default="1G")
    ap.add_argument("--rate", default="8m", help="nginx limit_rate of scenario a")
    ap.add_argument("--kill-rate", default="8m",
                    help="nginx limit_rate of scenario c (a rate makes the 40 %% point exact)")
    ap.add_argument("--scenarios", default="a,b,c")
    ap.add_argument("--tools", default="brevlin,aria2c,axel,curl")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench-download"))
    args = ap.parse_args()
    if not args.build:
        args.build = release_build("brevlin")
    require_tools(("nginx", "aria2c", "axel", "curl"))
    return Bench(args).run()


if __name__ == "__main__":
    sys.exit(main())
