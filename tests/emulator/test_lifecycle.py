"""Starting and stopping: the demo data is there, and every process the
emulator started is gone after each way of stopping it."""

import ftplib
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from control import SCRIPT, Emulator
from mirrors import descendants
from wire import exchange, fetch, form_request, split_addr


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_gone(pids, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if not any(alive(p) for p in pids):
            return []
        time.sleep(0.1)
    return [p for p in pids if alive(p)]


def refuses(addr):
    try:
        socket.create_connection(split_addr(addr), timeout=2).close()
        return False
    except OSError:
        return True


def md5_hex(text):
    return hashlib.md5(text.encode()).hexdigest()


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brevlin-emu-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def busy_emulator(self):
        """A seeded emulator with an open FTP session on the normal server."""
        emu = Emulator(os.path.join(self.tmp, "state"))
        self.addCleanup(emu.stop)
        ends = emu.endpoints
        signed = "login=demo&pass=%s&project=brevlin" % md5_hex(md5_hex("demo"))
        answer = exchange(ends["service"], form_request("/api/command.php",
                                                        signed + "&action=FTP_PASS"))[2]
        _, user, password = answer.decode().split(",")
        ftp = ftplib.FTP()
        host, port = split_addr(ends["ftp"]["pure"])
        ftp.connect(host, port, timeout=10)
        ftp.login(user, password)
        self.addCleanup(ftp.close)
        answer = exchange(ends["service"], form_request(
            "/api/command.php", "action=LINK_GET_DIRECT&link=http://x/file/1_demo.html"
            "&free_link=1&appid=A&version=1.71"))[2].decode().split(",")
        self.assertEqual(answer[:2], ["OK", "brevlin-demo-1mb.bin"])
        self.assertEqual(len(fetch(answer[2])[2]), 1 << 20)
        with open(os.path.join(self.tmp, "state", "endpoints.json")) as f:
            self.assertEqual(json.load(f), ends)
        pids = list(ends["pids"].values())
        for server in ("nginx", "pure-ftpd"):
            if server in ends["pids"]:
                pids += descendants(ends["pids"][server])
        if "pure-ftpd" in ends["pids"]:
            self.assertGreaterEqual(len(pids), 5)  # emulator, nginx + worker, ftpd + session
        return emu, pids

    def test_every_way_of_stopping_leaves_nothing_running(self):
        for how in ("control", "signal"):
            with self.subTest(how):
                emu, pids = self.busy_emulator()
                self.assertEqual(emu.stop(use_signal=(how == "signal")), 0)
                self.assertEqual(wait_gone(pids), [])
                ends = emu.endpoints
                for addr in (ends["service"], ends["mirrors"]["m1"], ends["mirrors"]["m2"],
                             ends["fault_mirror"], ends["ftp"]["pure"], ends["ftp"]["fault"],
                             ends["control"]):
                    self.assertTrue(refuses(addr), addr)
                shutil.rmtree(os.path.join(self.tmp, "state"))

    def test_stops_when_its_parent_goes(self):
        state = os.path.join(self.tmp, "state")
        shell = subprocess.Popen(
            ["/bin/sh", "-c", 'exec 3>&1; /usr/bin/python3 "$0" --state-dir "$1" '
             '--exit-with-parent >"$1.out" & wait', SCRIPT, state])
        deadline = time.time() + 20
        while not os.path.exists(os.path.join(state, "endpoints.json")):
            self.assertLess(time.time(), deadline)
            time.sleep(0.1)
        time.sleep(0.2)
        with open(os.path.join(state, "endpoints.json")) as f:
            ends = json.load(f)
        pids = list(ends["pids"].values())
        os.kill(shell.pid, signal.SIGKILL)
        shell.wait()
        self.assertEqual(wait_gone(pids, 20), [])

    def test_reset_restores_the_starting_state(self):
        scenario = os.path.join(self.tmp, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"accounts": [{"project": "p", "login": "sc", "password": "pw"}],
                       "files": [{"name": "s.bin", "size": 1000, "fid": "9_sc"}],
                       "faults": [{"match": "FTP_LIST", "mode": "no", "reason": "x"}],
                       "settings": {"answer_style": "lines"}}, f)
        emu = Emulator(os.path.join(self.tmp, "state"), ["--scenario", scenario])
        self.addCleanup(emu.stop)
        emu.post("/accounts", project="p", login="x", password="y")
        emu.post("/faults", mode="close")
        emu.post("/settings", answer_style="comma")
        exchange(emu.endpoints["service"], form_request("/a", "&uid=1"))
        emu.reset()
        state = emu.call("/state")
        self.assertEqual([a["login"] for a in state["accounts"]], ["demo", "sc"])
        self.assertEqual(sorted(state["files"]), ["1_demo", "2_demo", "9_sc"])
        self.assertEqual(state["files"]["9_sc"]["size"], 1000)
        self.assertEqual([f["mode"] for f in state["faults"]], ["no"])
        self.assertEqual(state["settings"]["answer_style"], "lines")
        self.assertEqual(emu.log(), [])


if __name__ == "__main__":
    unittest.main()
