"""Starting the emulator from python and talking to its control port."""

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
    def __init__(self, state_dir, extra_args=()):
        self.state_dir = state_dir
        os.makedirs(state_dir, exist_ok=True)
        err = open(os.path.join(state_dir, "emulator.err"), "ab")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", SCRIPT, "--state-dir", state_dir, "--exit-with-parent"]
            + list(extra_args),
            stdout=subprocess.PIPE, stderr=err, start_new_session=True)
        err.close()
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
        query = urllib.parse.urlencode(filters)
        entries = self.call("/log" + ("?" + query if query else ""))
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


if __name__ == "__main__":
    sys.stderr.write("import this module; run brevlin_emulator.py to start the emulator\n")
