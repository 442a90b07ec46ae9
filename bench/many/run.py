#!/usr/bin/python3
"""Many-files benchmark: the per-file cost of brevlin's downloads and uploads
against aria2c and curl, and the cost of a queue of many thousand items, in
one run.

  plain    --plain files (300) of --size bytes (256 KiB) from a local nginx
           with its normal type table, as plain links: the headless brevlin
           (all links on one command line, default settings: three downloads
           at once) against `aria2c -j3 -x4 -s4 -i LIST`.
  service  --service files (100) of the same size hosted on the service
           emulator, four direct links each (the same nginx on four loopback
           addresses): brevlin gets the service links, aria2c the four direct
           links of each file (one tab-separated line per file).
  upload   --uploads files (100) of --upload-size bytes (64 KiB): brevlin
           uploads them through the emulator (digest, FILE_CHECK, FTP to its
           pure-ftpd, FTP_PROCESS_NEW_FILE; default settings: three at once)
           against `curl -T`, three at a time, one login each (xargs -P3),
           to the same pure-ftpd with the same FTP account.
  queue    bench_queue: start-up load, one save, one tick of the client core
           and the peak RSS with N queued downloads and N queued uploads,
           for each of --queue-sizes (1000, 10000, 20000).

files/s is the files that arrived intact (sha256 against the source) over the
wall time of the tool's whole run; CPU seconds (user+sys, os.wait4) per file;
peak RSS from /usr/bin/time. Every brevlin run has a time limit (--limit):
then it gets SIGTERM (it saves and ends) and the figures count the files
that arrived until then. The table prints ratios against the peer measured
in the same run and the targets with met or missed.

    /usr/bin/python3 bench/many/run.py [--build DIR] [--quick]
        [--parts plain,service,upload,queue] [--limit 600] [--work DIR]

--quick is a check of the whole run in about a minute: 20 plain, 8 service
and 6 upload files, queues of 1000, 4000 and 8000. Without --build the script
builds the linux-release preset into build/linux-release. Every server it
starts is stopped by its process id.
"""

import argparse
import base64
import hashlib
import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "testkit"))
from brevlin_testkit import (KIB, EmptyEmulator, RateNginx, TimedRun,  # noqa: E402
                             built_folder, file_digest, free_port, parse_size, release_build,
                             require_tools)

MIRROR_HOSTS = ("127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24")
# File name extensions of the plain links: types from nginx's table.
EXTENSIONS = (".zip", ".bin", ".jpg", ".pdf", ".mp3", ".iso")
ARIA2C = ["aria2c", "--no-conf", "-j3", "-x4", "-s4", "-q", "--allow-overwrite=true",
          "--auto-file-renaming=false", "--console-log-level=error"]

# The targets: (what, part, peer) of the transfers; the queue's below.
TRANSFER_TARGETS = (("plain downloads >= 0.5x aria2c files/s", "plain", "aria2c", 0.5),
                    ("uploads >= 0.5x curl files/s", "upload", "curl", 0.5))
TICK_TARGET_MS = 10.0
SAVE_TARGET_MS = 250.0
TARGET_ITEMS = 10000
# Linear: the peak RSS added per queued item from one size to the next stays
# within this factor across the sizes; small: at most this many bytes per
# queued item (about twenty times the item's text in the stored file).
LINEAR_FACTOR = 1.5
ITEM_BYTES = 4096


def sha256_bytes(data):
    return hashlib.sha256(data).hexdigest()


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.size = parse_size(args.size)
        self.upload_size = parse_size(args.upload_size)
        self.build = os.path.abspath(args.build)
        self.program = os.path.join(self.build, "bin", "brevlin")
        self.rows = []      # one per tool run of the transfer parts
        self.queue = []     # one per queue size
        self.emu = None
        self.nginx = None

    # -- set-up -------------------------------------------------------------------
    def servers(self):
        if self.emu is None:
            self.emu = EmptyEmulator(os.path.join(self.work, "servers"), control_timeout=120)
        if self.nginx is None:
            addrs = ["%s:%d" % (h, free_port(h)) for h in MIRROR_HOSTS]
            self.nginx = RateNginx(os.path.join(self.work, "servers", "nginx"), self.emu.www,
                                   addrs, "0", mime_types=True)

    def stop_servers(self):
        if self.nginx:
            self.nginx.stop()
            self.nginx = None
        if self.emu:
            self.emu.stop()
            self.emu = None

    def brevlin_home(self, tag):
        home = os.path.join(self.work, "home", tag)
        shutil.rmtree(home, ignore_errors=True)
        for d in ("config", "tmp"):
            os.makedirs(os.path.join(home, d))
        env = dict(os.environ)
        env.update({"XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "TMPDIR": os.path.join(home, "tmp"),
                    "BREVLIN_REGISTRY": os.path.join(home, "registry.txt"),
                    "BREVLIN_SERVICE_HOST": self.emu.endpoints["service"]})
        return home, env

    def out_dir(self, tag):
        d = os.path.join(self.work, "out", tag)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    # -- one tool's run -------------------------------------------------------------
    def timed(self, part, tool, argv, env, home, expected, arrived, limit=None):
        """Runs argv (with a time limit for brevlin), then counts the files of
        `expected` ({name: sha256}) that `arrived(name)` (a path or None)
        shows intact."""
        r = TimedRun(argv, env=env, cwd=home, log=os.path.join(home, "output.log"))
        if limit:
            stopped = r.wait_limit(limit)
        else:
            r.wait()
            stopped = False
        if os.path.exists(r.rss_file):
            os.remove(r.rss_file)
        ok = wrong = 0
        for name, sha in expected.items():
            path = arrived(name)
            if path and os.path.exists(path):
                if file_digest(path, "sha256") == sha:
                    ok += 1
                else:
                    wrong += 1
        row = {"part": part, "tool": tool, "files": len(expected), "ok": ok, "wrong": wrong,
               "wall": r.wall, "cpu": r.cpu, "rss_mib": r.rss_kib / 1024.0, "rc": r.rc,
               "stopped": stopped}
        row["fps"] = ok / r.wall if r.wall > 0 else 0.0
        row["cpu_file"] = r.cpu / ok if ok else None
        self.rows.append(row)
        print("  %-7s %-7s %4d/%-4d intact %8.2f s %8.2f files/s %8s CPU s/file %6.1f MiB RSS%s%s"
              % (part, tool, ok, len(expected), r.wall, row["fps"],
                 "-" if row["cpu_file"] is None else "%.4f" % row["cpu_file"], row["rss_mib"],
                 " (stopped at the %d s limit)" % limit if stopped else "",
                 "" if r.rc == 0 else " rc %s, see %s" % (r.rc, os.path.join(home, "output.log"))),
              flush=True)
        return row

    # -- downloads --------------------------------------------------------------------
    def plain(self):
        n = self.args.plain
        addr = self.nginx.addrs[0]
        expected, links = {}, []
        for i in range(n):
            name = "p%04d%s" % (i, EXTENSIONS[i % len(EXTENSIONS)])
            data = os.urandom(self.size)
            with open(os.path.join(self.emu.www, "f", name), "wb") as f:
                f.write(data)
            expected[name] = sha256_bytes(data)
            links.append("http://%s/f/%s" % (addr, name))
        print("== plain: %d links of %d KiB on nginx %s (type table %s)"
              % (n, self.size // KIB, addr, "on"), flush=True)
        self.download_runs("plain", expected, links, ["%s\n" % link for link in links])

    def service(self):
        n = self.args.service
        expected, links, lines = {}, [], []
        for i in range(n):
            fid = "s%04d" % i
            name = "%s%s" % (fid, EXTENSIONS[i % len(EXTENSIONS)])
            data = os.urandom(self.size)
            # The direct links of a free download (without the several-
            # connections mark), one on each of the four addresses.
            mirrors = ["http://%s/f/%s?t=bench" % (a, fid) for a in self.nginx.addrs]
            view = self.emu.control("/files", {"name": name, "fid": fid, "mirrors": mirrors,
                                               "content_b64": base64.b64encode(data).decode()})
            expected[name] = sha256_bytes(data)
            links.append(view["link"])
            lines.append("\t".join(mirrors) + "\n  out=%s\n" % name)
        print("== service: %d files of %d KiB on the emulator, four direct links each"
              % (n, self.size // KIB), flush=True)
        self.download_runs("service", expected, links, lines)

    def download_runs(self, part, expected, links, aria_lines):
        home = os.path.join(self.work, "home", part + "-aria2c")
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        listing = os.path.join(home, "list.txt")
        with open(listing, "w") as f:
            f.writelines(aria_lines)
        out = self.out_dir(part + "-aria2c")
        self.timed(part, "aria2c", ARIA2C + ["-d", out, "-i", listing], None, home, expected,
                   lambda name: os.path.join(out, name))

        home, env = self.brevlin_home(part + "-brevlin")
        out = self.out_dir(part + "-brevlin")
        self.timed(part, "brevlin", [self.program, "--until-done", "-d", out] + links, env, home,
                   expected, lambda name: os.path.join(out, name), self.args.limit)

    # -- uploads ----------------------------------------------------------------------
    def upload(self):
        n = self.args.uploads
        src = os.path.join(self.work, "upload-files")
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        expected, files = {}, []
        for i in range(n):
            name = "u%04d.bin" % i
            data = os.urandom(self.upload_size)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
            expected[name] = sha256_bytes(data)
            files.append(os.path.join(src, name))
        acc = self.emu.control("/accounts", {"project": "bench", "login": "bench",
                                             "password": "bench"})
        ftp = self.emu.endpoints["ftp"]["pure"]
        kind = self.emu.endpoints.get("ftp_normal_kind")
        print("== upload: %d files of %d KiB to %s on %s" % (n, self.upload_size // KIB, kind, ftp),
              flush=True)
        if kind != "pure-ftpd":
            print("note: the emulator's FTP server is %s, not pure-ftpd (not root?)" % kind)
        home_dir = "pure-ftpd" if kind == "pure-ftpd" else "normal-ftp"
        ftp_home = os.path.join(self.emu.www, "..", home_dir, "home", acc["ftp_login"])

        # curl: three at a time, each its own login, as a user's script does.
        home = os.path.join(self.work, "home", "upload-curl")
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        listing = os.path.join(home, "list.txt")
        with open(listing, "w") as f:
            for path in files:
                f.write("%s ftp://%s:%s@%s/c-%s\n" % (path, acc["ftp_login"], acc["ftp_password"], ftp,
                                                     os.path.basename(path)))
        self.timed("upload", "curl", ["xargs", "-a", listing, "-P", "3", "-n", "2",
                                      "curl", "-s", "-S", "-T"], None, home, expected,
                   lambda name: os.path.join(ftp_home, "c-" + name))

        # brevlin: the account stored (its password from standard input) and
        # connected at start, then every file on one command line.
        home, env = self.brevlin_home("upload-brevlin")
        done = subprocess.run([self.program, "account", "add", "bench", "--login", "bench",
                               "--project", "bench", "--auto"], cwd=home, env=env, input=b"bench\n",
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("account add failed: " + done.stdout.decode(errors="replace"))

        state = {}

        def hosted(name):
            # The emulator's record of each registered upload names the
            # hosted file; read once, after the run.
            if "uploads" not in state:
                state["uploads"] = {u["name"]: u["fid"] for u in self.emu.get("/state")["uploads"]}
            fid = state["uploads"].get(name)
            return os.path.join(self.emu.www, "f", fid) if fid else None
        self.timed("upload", "brevlin", [self.program, "upload", "--until-done"] + files, env, home,
                   expected, hosted, self.args.limit)

    # -- queue scale --------------------------------------------------------------------
    def queue_scale(self):
        program = os.path.join(self.build, "bin", "bench_queue")
        print("== queue: %s queued downloads and as many queued uploads, %d ticks"
              % (", ".join(str(n) for n in self.args.queue_sizes), self.args.ticks), flush=True)
        for n in self.args.queue_sizes:
            done = subprocess.run([program, "--one", str(n), "--ticks", str(self.args.ticks)],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800)
            line = next((x for x in done.stdout.decode().splitlines() if x.startswith("result ")), "")
            r = dict(w.split("=", 1) for w in line.split()[1:] if "=" in w)
            row = {"items": n, "rc": done.returncode, "ok": r.get("ok") == "1"}
            for k, v in r.items():
                try:
                    row[k] = float(v)
                except ValueError:
                    row[k] = v
            self.queue.append(row)
            if not line:
                print("  %6d: no result (rc %d): %s" % (n, done.returncode,
                                                      done.stderr.decode(errors="replace")[-500:]))
                continue
            print("  %6d: load %.1f ms (start %.1f, create %.1f), tick %.2f ms "
                  "(worst %.2f, first %.2f, the N/2 queued rows %.2f), save %.1f ms, peak RSS %.1f MiB%s"
                  % (n, row["load_ms"], row["load_start_ms"], row["load_create_ms"],
                     row["tick_ms"], row["tick_max_ms"], row["tick_first_ms"], row["tick_queued_ms"],
                     row["save_ms"],
                     row["rss_peak_kib"] / 1024.0,
                     "" if row["ok"] else " WRONG: " + done.stderr.decode(errors="replace")[-300:]),
                  flush=True)

    # -- the whole run ----------------------------------------------------------------------
    def run(self):
        os.makedirs(self.work, exist_ok=True)
        for d in ("out", "home", "servers", "upload-files"):
            shutil.rmtree(os.path.join(self.work, d), ignore_errors=True)
        parts = self.args.parts
        try:
            if {"plain", "service", "upload"} & set(parts):
                self.servers()
            for part in ("plain", "service", "upload"):
                if part in parts:
                    getattr(self, part)()
        finally:
            self.stop_servers()
        if "queue" in parts:
            self.queue_scale()
        self.table()
        good = all(r["ok"] == r["files"] and not r["wrong"] for r in self.rows)
        return 0 if good and all(q["ok"] for q in self.queue) else 1

    def table(self):
        print()
        if self.rows:
            print("transfers: %d KiB downloads, %d KiB uploads, three at a time; files/s counts the "
                  "files that arrived intact (sha256); ratios against the peer of the same part"
                  % (self.size // KIB, self.upload_size // KIB))
            print("%-8s %-8s %11s %9s %9s %8s %11s %8s %8s %s"
                  % ("part", "tool", "intact", "wall s", "files/s", "x peer", "CPU s/file", "x peer",
                     "RSS MiB", "note"))
            for r in self.rows:
                peer = self.peer(r["part"])
                fx = "%.3f" % (r["fps"] / peer["fps"]) if peer and peer["fps"] else "-"
                cx = ("%.1f" % (r["cpu_file"] / peer["cpu_file"])
                      if peer and peer["cpu_file"] and r["cpu_file"] else "-")
                note = []
                if r["stopped"]:
                    note.append("stopped at %d s" % self.args.limit)
                if r["wrong"]:
                    note.append("%d WRONG" % r["wrong"])
                if r["rc"] != 0 and not r["stopped"]:
                    note.append("rc %s" % r["rc"])
                print("%-8s %-8s %11s %9.2f %9.2f %8s %11s %8s %8.1f %s"
                      % (r["part"], r["tool"], "%d/%d" % (r["ok"], r["files"]), r["wall"], r["fps"], fx,
                         "-" if r["cpu_file"] is None else "%.4f" % r["cpu_file"], cx, r["rss_mib"],
                         ", ".join(note)))
            print()
        if self.queue:
            print("queue scale: N queued downloads and N queued uploads (every other one paused, the "
                  "rest waiting); tick = CPU of the client core's tick, median and worst of %d periods; "
                  "first ms = the first period after the start (every row sent, the whole configuration "
                  "saved once)"
                  % self.args.ticks)
            print("%7s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %7s %s"
                  % ("N", "load ms", "load CPU", "tick ms", "worst ms", "first ms", "",
                     "save ms", "save CPU", "file KiB", "peak MiB", "B/item", ""))
            prev = None
            for q in self.queue:
                if "rss_peak_kib" not in q:
                    print("%7d no result" % q["items"])
                    continue
                q["per_item"] = self.per_item(q, prev)
                prev = q
                print("%7d %8.1f %8.1f %8.2f %8.2f %8.2f %8s %8.1f %8.1f %8.0f %8.1f %7s %s"
                      % (q["items"], q["load_ms"], q["load_cpu_ms"], q["tick_ms"], q["tick_max_ms"],
                         q["tick_first_ms"], "", q["save_ms"], q["save_cpu_ms"],
                         q["saved_bytes"] / KIB, q["rss_peak_kib"] / 1024.0,
                         "-" if q["per_item"] is None else "%.0f" % q["per_item"],
                         "" if q["ok"] else "WRONG"))
            print("load and save: wall ms and CPU ms; B/item: peak RSS added per queued item "
                  "(downloads and uploads) from the size before")
            print()
        self.targets()

    def peer(self, part):
        name = {"plain": "aria2c", "service": "aria2c", "upload": "curl"}[part]
        return next((x for x in self.rows if x["part"] == part and x["tool"] == name), None)

    @staticmethod
    def per_item(q, prev):
        """Bytes of peak RSS per queued item between two sizes (the fixed
        cost of the program and of its first thousand items cancels)."""
        if prev is None or q["items"] == prev["items"]:
            return None
        return ((q["rss_peak_kib"] - prev["rss_peak_kib"]) * 1024.0
                / (2 * (q["items"] - prev["items"])))

    def targets(self):
        lines = []
        for what, part, peer_name, ratio in TRANSFER_TARGETS:
            mine = next((x for x in self.rows if x["part"] == part and x["tool"] == "brevlin"), None)
            peer = self.peer(part)
            if not mine or not peer or not peer["fps"]:
                continue
            got = mine["fps"] / peer["fps"]
            partial = " (partial: %d of %d files)" % (mine["ok"], mine["files"]) \
                if mine["ok"] < mine["files"] else ""
            lines.append((what, "%.3fx (%.2f against %.2f files/s)%s"
                          % (got, mine["fps"], peer["fps"], partial), got >= ratio))
        sized = [q for q in self.queue if "tick_ms" in q]
        at = next((q for q in sized if q["items"] == TARGET_ITEMS), None)
        if at is None and sized:
            at = max(sized, key=lambda q: q["items"])
        if at:
            label = "%d queued items" % at["items"]
            lines.append(("tick at %s < %.0f ms (median)" % (label, TICK_TARGET_MS),
                          "%.2f ms" % at["tick_ms"], at["tick_ms"] < TICK_TARGET_MS))
            lines.append(("tick at %s < %.0f ms (worst)" % (label, TICK_TARGET_MS),
                          "%.2f ms" % at["tick_max_ms"], at["tick_max_ms"] < TICK_TARGET_MS))
            lines.append(("save at %s < %.0f ms" % (label, SAVE_TARGET_MS),
                          "%.1f ms" % at["save_ms"], at["save_ms"] < SAVE_TARGET_MS))
        slopes = [q["per_item"] for q in sized if q.get("per_item") is not None]
        if len(slopes) >= 2:
            spread = max(slopes) / min(slopes) if min(slopes) > 0 else float("inf")
            lines.append(("memory linear: B/item between sizes within %.1fx" % LINEAR_FACTOR,
                          "%.2fx (%s B)" % (spread, " / ".join("%.0f" % x for x in slopes)),
                          spread <= LINEAR_FACTOR))
        if slopes:
            lines.append(("memory small: <= %d B per queued item" % ITEM_BYTES,
                          "%.0f B" % max(slopes), max(slopes) <= ITEM_BYTES))
        if not lines:
            return
        print("targets")
        width = max(len(w) for w, _, _ in lines)
        for what, figure, met in lines:
            print("  %-*s  %-48s %s" % (width, what, figure, "met" if met else "MISSED"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", help="a built folder with bin/brevlin and bin/bench_queue "
                    "(default: build the linux-release preset into build/linux-release)")
    ap.add_argument("--quick", action="store_true",
                    help="20 plain, 8 service, 6 upload files, queues of 1000, 4000 and 8000")
    ap.add_argument("--parts", default="plain,service,upload,queue")
    ap.add_argument("--plain", type=int, help="plain links (300)")
    ap.add_argument("--service", type=int, help="service links (100)")
    ap.add_argument("--uploads", type=int, help="uploads (100)")
    ap.add_argument("--size", default="256K", help="size of a downloaded file")
    ap.add_argument("--upload-size", default="64K", help="size of an uploaded file")
    ap.add_argument("--queue-sizes", help="queued items per queue, comma-separated "
                    "(1000,10000,20000)")
    ap.add_argument("--ticks", type=int, default=9, help="timer periods measured per queue size")
    ap.add_argument("--limit", type=int, default=600,
                    help="seconds a brevlin run may take before it is stopped (SIGTERM)")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench-many"))
    args = ap.parse_args()
    quick = {"plain": 20, "service": 8, "uploads": 6, "queue_sizes": "1000,4000,8000"}
    full = {"plain": 300, "service": 100, "uploads": 100, "queue_sizes": "1000,10000,20000"}
    for key, value in (quick if args.quick else full).items():
        if getattr(args, key) is None:
            setattr(args, key, value)
    args.queue_sizes = [int(x) for x in str(args.queue_sizes).split(",") if x.strip()]
    args.parts = [p.strip() for p in args.parts.split(",") if p.strip()]
    if not args.build:
        args.build = release_build("brevlin")
        release_build("bench_queue")
    args.build = built_folder(args.build, ["brevlin", "bench_queue"])
    require_tools(("nginx", "aria2c", "curl", "xargs", "/usr/bin/time"))
    return Bench(args).run()


if __name__ == "__main__":
    sys.exit(main())
