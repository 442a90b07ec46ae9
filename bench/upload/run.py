#!/usr/bin/python3
"""Upload benchmark: brevlin's FTP send path and its digest path against
curl and md5sum, in one run.

A file of random content (1 GiB unless --size says otherwise) is made in
the work folder. Then, in one run, alternating the tools round by round:

  ftp     the file is uploaded to the same local pure-ftpd (the service
          emulator's, started as root on 127.0.0.5) by brevlin's FTP client
          (bench_upload ftp: login, PASV, APPE from 0 with the per-block
          progress hook) and by `curl -T`. The file is in the page cache for
          both; the server's copy is checked (size and md5) and removed
          after every upload.
  digest  the file is hashed by brevlin's digest path (bench_upload digest:
          256 KiB blocks kept out of the page cache, md5speed pauses off)
          and by `md5sum`, once with the file dropped from the page cache
          before every run (cold) and once with it read in before every run
          (warm).

Wall time gives MB/s (10^6); the median over the rounds goes into the table
with the ratio against the peer (curl, md5sum). os.wait4 gives the CPU
seconds (user+sys), /usr/bin/time the peak RSS.

    /usr/bin/python3 bench/upload/run.py [--build DIR] [--size 1G]
        [--rounds 3] [--parts ftp,digest] [--work DIR]

Without --build the script builds bench_upload of the linux-release preset
into build/linux-release. The emulator is stopped by its process id (it
stops its pure-ftpd the same way).
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "testkit"))
from brevlin_testkit import (GIB, MIB, BenchBase, EmptyEmulator, TimedRun,  # noqa: E402
                             built_folder, file_digest, release_build, require_tools)

PEER = {"ftp": "curl", "digest": "md5sum"}


def drop_cache(path):
    """The file's pages out of the page cache (written back first)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def warm_cache(path):
    with open(path, "rb", buffering=0) as f:
        while f.read(8 * MIB):
            pass


def resident_pages(path):
    """Share of the file's pages in the page cache (fincore), as a check
    that the cold and warm states are what they claim; None without it."""
    try:
        out = subprocess.run(["fincore", "-b", "-n", "-o", "RES,SIZE", path],
                             capture_output=True, text=True, timeout=30).stdout.split()
        return int(out[0]) / int(out[1]) if len(out) >= 2 and int(out[1]) else None
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None


class Run(TimedRun):
    """One tool's run to its end: wall time, CPU seconds, peak RSS and its
    standard output (and error)."""

    def __init__(self, argv, cwd):
        out_file = os.path.join(cwd, "out.%d" % time.monotonic_ns())
        super().__init__(argv, cwd=cwd, log=out_file)
        self.wait()
        with open(out_file, "rb") as f:
            self.output = f.read().decode(errors="replace")
        for path in (self.rss_file, out_file):
            if os.path.exists(path):
                os.remove(path)


class Bench(BenchBase):
    def __init__(self, args):
        super().__init__(args, "bench_upload")

    def make_file(self):
        self.file = os.path.join(self.work, "upload.bin")
        h = hashlib.md5()
        with open(self.file, "wb") as f:
            left = self.size
            while left:
                block = os.urandom(min(left, 16 * MIB))
                h.update(block)
                f.write(block)
                left -= len(block)
        self.md5 = h.hexdigest()

    def record(self, part, state, tool, run, ok, transfer=None, note=""):
        row = {"part": part, "state": state, "tool": tool, "wall": run.wall,
               "mbs": self.size / run.wall / 1e6, "transfer": transfer,
               "cpu_gib": run.cpu * GIB / self.size, "rss_mib": run.rss_kib / 1024.0, "ok": ok}
        self.rows.append(row)
        print("  %-6s %-4s %-8s %7.3f s %8.1f MB/s%s %6.2f CPU s/GiB %7.1f MiB RSS %s%s"
              % (part, state, tool, run.wall, row["mbs"],
                 "" if transfer is None else " (transfer %.1f MB/s)" % (self.size / transfer / 1e6),
                 row["cpu_gib"], row["rss_mib"], "ok" if ok else "WRONG", note), flush=True)

    # -- ftp ------------------------------------------------------------------
    def ftp_round(self, tool, r):
        ftp = self.emu.endpoints["ftp"]["pure"]
        name = "bench-%s-%d.brevlin" % (tool, r)
        remote = os.path.join(self.home, name)
        if os.path.exists(remote):
            os.remove(remote)
        os.sync()
        warm_cache(self.file)
        if tool == "brevlin":
            argv = [self.program, "ftp", ftp, self.login, self.password, self.file, name]
        else:
            argv = ["curl", "-s", "-S", "-T", self.file, "-w", "%{time_pretransfer} %{time_total}\n",
                    "ftp://%s:%s@%s/%s" % (self.login, self.password, ftp, name)]
        run = Run(argv, self.work)
        transfer = None
        words = run.output.split()
        try:
            if tool == "brevlin" and words[:1] == ["ok"]:
                transfer = float(words[1])
            elif tool == "curl" and len(words) >= 2:
                transfer = float(words[-1]) - float(words[-2])
        except ValueError:
            pass
        ok = (run.rc == 0 and os.path.exists(remote) and os.path.getsize(remote) == self.size
              and file_digest(remote, "md5") == self.md5)
        self.record("ftp", "warm", tool, run, ok, transfer,
                    "" if run.rc == 0 else " rc %d: %s" % (run.rc, run.output.strip()[:200]))
        if os.path.exists(remote):
            os.remove(remote)

    def ftp(self):
        self.emu = EmptyEmulator(self.work)
        try:
            if self.emu.endpoints.get("ftp_normal_kind") != "pure-ftpd":
                print("note: the emulator's normal FTP server is %s, not pure-ftpd (not root?)"
                      % self.emu.endpoints.get("ftp_normal_kind"))
            acc = self.emu.control("/accounts", {"project": "bench", "login": "bench",
                                                 "password": "bench"})
            self.login, self.password = acc["ftp_login"], acc["ftp_password"]
            kind = "pure-ftpd" if self.emu.endpoints.get("ftp_normal_kind") == "pure-ftpd" \
                else "normal-ftp/fault-ftp"
            self.home = os.path.join(self.work, "emulator", kind, "home", self.login)
            print("== ftp: %s on %s" % (self.emu.endpoints.get("ftp_normal_kind"),
                                        self.emu.endpoints["ftp"]["pure"]), flush=True)
            for r in range(self.args.rounds):
                order = ("curl", "brevlin") if r % 2 == 0 else ("brevlin", "curl")
                for tool in order:
                    self.ftp_round(tool, r)
        finally:
            self.emu.stop()

    # -- digest ---------------------------------------------------------------
    def digest_round(self, tool, state):
        if state == "cold":
            drop_cache(self.file)
        else:
            warm_cache(self.file)
        resident = resident_pages(self.file)
        if tool == "brevlin":
            argv = [self.program, "digest", self.file]
        else:
            argv = ["md5sum", self.file]
        run = Run(argv, self.work)
        words = run.output.split()
        transfer = None
        hexdigest = ""
        if tool == "brevlin" and words[:1] == ["ok"] and len(words) >= 4:
            transfer, hexdigest = float(words[1]), words[3]
        elif tool == "md5sum" and words:
            hexdigest = words[0]
        ok = run.rc == 0 and hexdigest == self.md5
        self.record("digest", state, tool, run, ok, transfer,
                    "" if resident is None else " (%.0f %% cached before)" % (100 * resident))

    def digest(self):
        for state in ("cold", "warm"):
            print("== digest, %s page cache" % state, flush=True)
            for r in range(self.args.rounds):
                order = ("md5sum", "brevlin") if r % 2 == 0 else ("brevlin", "md5sum")
                for tool in order:
                    self.digest_round(tool, state)

    # -- the whole run ----------------------------------------------------------
    def run(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.make_file()
        print("file %.0f MiB, md5 %s, %d rounds" % (self.size / MIB, self.md5, self.args.rounds),
              flush=True)
        parts = [p.strip() for p in self.args.parts.split(",") if p.strip()]
        try:
            if "ftp" in parts:
                self.ftp()
            if "digest" in parts:
                self.digest()
        finally:
            if os.path.exists(self.file):
                os.remove(self.file)
        self.table()
        return 0 if all(r["ok"] for r in self.rows) else 1

    def table(self):
        print()
        print("size %.0f MiB; MB/s = 10^6 bytes/s, median of %d rounds; ratios against %s"
              % (self.size / MIB, self.args.rounds, " and ".join(sorted(set(PEER.values())))))
        print("%-6s %-5s %-8s %9s %7s %12s %7s %9s %8s %s"
              % ("part", "cache", "tool", "MB/s", "x peer", "inner MB/s", "x peer", "CPU s/GiB",
                 "RSS MiB", "check"))
        groups = []
        for r in self.rows:
            key = (r["part"], r["state"], r["tool"])
            if key not in groups:
                groups.append(key)
        summary = {}
        for key in groups:
            rows = [r for r in self.rows if (r["part"], r["state"], r["tool"]) == key]
            inner = [self.size / r["transfer"] / 1e6 for r in rows if r["transfer"]]
            summary[key] = {
                "mbs": statistics.median(r["mbs"] for r in rows),
                "inner": statistics.median(inner) if inner else None,
                "cpu": statistics.median(r["cpu_gib"] for r in rows),
                "rss": max(r["rss_mib"] for r in rows),
                "ok": all(r["ok"] for r in rows)}
        for key in groups:
            s = summary[key]
            peer = summary.get((key[0], key[1], PEER[key[0]]))
            ratio = "%.2f" % (s["mbs"] / peer["mbs"]) if peer else "-"
            iratio = ("%.2f" % (s["inner"] / peer["inner"])
                      if peer and s["inner"] and peer["inner"] else "-")
            print("%-6s %-5s %-8s %9.1f %7s %12s %7s %9.2f %8.1f %s"
                  % (key[0], key[1], key[2], s["mbs"], ratio,
                     "%.1f" % s["inner"] if s["inner"] else "-", iratio, s["cpu"], s["rss"],
                     "ok" if s["ok"] else "WRONG"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", help="a built folder with bin/bench_upload (default: build "
                    "the linux-release preset into build/linux-release)")
    ap.add_argument("--size", default="1G")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--parts", default="ftp,digest")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench-upload"))
    args = ap.parse_args()
    if not args.build:
        args.build = release_build("bench_upload")
    args.build = built_folder(args.build, ["bench_upload"])
    require_tools(("curl", "md5sum", "/usr/bin/time"))
    return Bench(args).run()


if __name__ == "__main__":
    sys.exit(main())
