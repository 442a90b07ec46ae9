"""Starting the emulator and talking to its control port.

Every start of the emulator, from python, from the C++ tests and from shell
scripts, runs brevlin_emulator.py with a state folder and waits for the one
JSON line it prints once everything listens. From a shell:

    python3 tools/emulator/control.py start DIR   prints 127.0.0.1:CONTROLPORT
    python3 tools/emulator/control.py stop DIR    stops it by its process id

A started emulator outlives the command (its process id is in
DIR/emulator.pid); from python, Emulator(DIR) ends with its parent."""

import base64
import json
import os
import signal
import subprocess
import sys
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "brevlin_emulator.py")


class Emulator:
    def __init__(self, state_dir, extra_args=(), exit_with_parent=True):
        self.state_dir = state_dir
        os.makedirs(state_dir, exist_ok=True)
        err = open(os.path.join(state_dir, "emulator.err"), "ab")
        args = ["/usr/bin/python3", SCRIPT, "--state-dir", state_dir, "--port", "0"]
        if exit_with_parent:
            args.append("--exit-with-parent")
        self.proc = subprocess.Popen(args + list(extra_args), stdout=subprocess.PIPE, stderr=err,
                                     start_new_session=True)
        err.close()
        # The one line it prints once everything listens.
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait(10)
            raise RuntimeError("emulator did not start (exit %s)" % self.proc.returncode)
        self.endpoints = json.loads(line)
        self.control = "http://" + self.endpoints["control"]

    # ------------------------------------------------------------ control
    def call(self, path, data=None, raw=False):
        url = self.control + path
        body = None if data is None else json.dumps(data).encode()
        req = urllib.request.Request(url, data=body, method="GET" if body is None else "POST")
        with urllib.request.urlopen(req, timeout=30) as resp:
            payload = resp.read()
        return payload if raw else json.loads(payload or b"null")

    def post(self, path, **data):
        return self.call(path, data)

    def reset(self):
        return self.post("/reset")

    def log(self, **filters):
        """Requests received (filters: server, action, leaf, method, after:
        only those after that "seq")."""
        return self._entries("/log", filters)

    def wait_log(self, timeout=30, **filters):
        """Like log(), waiting up to `timeout` seconds for the first such
        request; [] when none came."""
        return self._entries("/log/wait", dict(filters, timeout=timeout), timeout + 30)

    def last_seq(self):
        """The "seq" of the last request received so far (0: none)."""
        return int(self.call("/log/seq", raw=True))

    def _entries(self, path, filters, timeout=30):
        query = urllib.parse.urlencode(filters)
        with urllib.request.urlopen(self.control + path + ("?" + query if query else ""), timeout=timeout) as resp:
            entries = json.loads(resp.read() or b"[]")
        for e in entries:
            e["raw"] = base64.b64decode(e.pop("raw_b64"))
            e["body"] = base64.b64decode(e.pop("body_b64"))
        return entries

    def add_file(self, name, content, **extra):
        return self.post("/files", name=name,
                         content_b64=base64.b64encode(content).decode(), **extra)

    # ------------------------------------------------------------ stopping
    def stop(self, use_signal=False):
        if self.proc.poll() is None:
            if use_signal:
                os.kill(self.proc.pid, signal.SIGTERM)
            else:
                try:
                    self.post("/stop")
                except OSError:
                    os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc.stdout.close()
        return self.proc.returncode


def wait_for_exit(pid, seconds):
    """Waits for a process that is not our child to end; False when it
    still runs after `seconds`."""
    import select
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    try:
        return bool(select.select([fd], [], [], seconds)[0])
    finally:
        os.close(fd)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: control.py start|stop DIR\n")
        return 2
    state_dir = os.path.abspath(argv[2])
    pid_file = os.path.join(state_dir, "emulator.pid")
    if argv[1] == "start":
        try:
            emu = Emulator(state_dir, exit_with_parent=False)
        except (OSError, RuntimeError, ValueError) as e:
            sys.stderr.write("emulator: %s\n" % e)
            return 1
        with open(pid_file, "w") as f:
            f.write("%d\n" % emu.proc.pid)
        emu.proc.stdout.close()
        print(emu.endpoints["control"])
        return 0
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip() or "0")
    except (OSError, ValueError):
        return 0
    if pid > 0:
        # On SIGTERM it stops nginx and the FTP servers by their process ids.
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        if not wait_for_exit(pid, 20):
            os.kill(pid, signal.SIGKILL)
    os.remove(pid_file)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
