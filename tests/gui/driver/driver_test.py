#!/usr/bin/python3
"""The GUI test driver against its stand-in window (gui_testwin.exe, class
"BrevlinWndClass") under wine64 and Xvfb: every verb the GUI tests use,
checked by what the window shows afterwards.

Usage: driver_test.py [WIN64_BUILD_DIR] [--display N]   (default build/win64 and the first free display)
Screenshots go to WIN64_BUILD_DIR/gui-driver/screens/.
"""
import os
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from harness import HarnessError, WineDesktop  # noqa: E402

CLASS = "BrevlinWndClass"
SAMPLE = [["report.pdf", "1.00 Mb", "Finished"], ["Gr\u00f6\u00dfe \u65e5\u672c.zip", "0.10 Kb", "Paused"],
          ["movie.mkv", "", "Queued"]]


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def rows(drv):
    return drv.ok("list", CLASS, 0)["rows"]


def case_find_and_read(desk, drv, app):
    w = drv.ok("wait", CLASS, 60000)
    check(w["title"] == "Driver test window" and w["visible"], "window %r" % w)
    lst = drv.ok("list", CLASS, 0)
    check(lst["columns"] == ["Name", "Size", "Status"], "columns %r" % lst["columns"])
    check(lst["rows"] == SAMPLE, "rows %r" % lst["rows"])
    check(drv.ok("list", CLASS, "id=1")["rows"] == SAMPLE, "list by control id")
    check(not drv("list", CLASS, 1)["ok"], "a second list view was found")
    check(not drv("find", "NoSuchClass")["ok"], "found a window that does not exist")


def case_copydata(desk, drv, app):
    # The hand-over text of a second start, with the separators and non-ASCII text.
    text = "-cdir|C:\\Users\\me\\|a b.txt|http://share.brevlin.example/file/1_demo.html|\u00fcber \u00e9t\u00e9"
    r = drv.ok("copydata", CLASS, text)
    check(r["bytes"] == 2 * (len(text) + 1) and r["result"] == 1, "answer %r" % r)
    check(rows(drv)[-1] == ["copydata", text, str(2 * (len(text) + 1))], "row %r" % rows(drv)[-1])
    r = drv.ok("copydata", CLASS, "")
    check(r["bytes"] == 0, "empty text sent %d bytes" % r["bytes"])
    check(rows(drv)[-1] == ["copydata", "", "0"], "row %r" % rows(drv)[-1])


def case_commands(desk, drv, app):
    drv.ok("command", CLASS, 508)
    drv.ok("command", CLASS, 32797)
    drv.ok("settle", CLASS)  # both posted commands are handled now
    check(rows(drv)[-2:] == [["command", "508", ""], ["command", "32797", ""]], "rows %r" % rows(drv)[-2:])
    drv.ok("send-command", CLASS, 32785)
    check(rows(drv)[-1] == ["command", "32785", ""], "row %r" % rows(drv)[-1])


def case_select_and_keys(desk, drv, app):
    drv.ok("select", CLASS, 0, 0, 2)
    lst = drv.ok("list", CLASS, 0)
    check(lst["selected"] == [0, 2] and lst["focused"] == 0, "selection %r" % lst["selected"])
    before = len(lst["rows"])
    drv.ok("keys", CLASS, "list:0", "DELETE")
    drv.ok("settle", CLASS)
    after = rows(drv)
    check(len(after) == before - 2 + 1, "rows %d -> %d" % (before, len(after)))
    check(after[0] == SAMPLE[1] and after[-1] == ["key", "46", ""], "rows %r" % after)
    check(not drv("keys", CLASS, "list:0", "ctrl+N")["ok"], "posted a key with a modifier")
    check(not drv("keys", CLASS, "list:0", "NOSUCHKEY")["ok"], "posted an unknown key")


def case_message_box(desk, drv, app):
    drv.ok("select", CLASS, 0, 0)
    before = rows(drv)
    drv.ok("command", CLASS, 32782)
    box = drv.ok("box", 20000, "", CLASS)
    check(box["caption"] == "Brevlin" and box["texts"] == ["Remove the selected rows?"], "box %r" % box)
    check([b["id"] for b in box["buttons"]] == [6, 7], "buttons %r" % box["buttons"])
    desk.screenshot(os.path.join(desk.screens, "message_box.png"))
    drv.ok("box", 5000, "no")
    drv.ok("settle", CLASS)
    check(rows(drv) == before + [["command", "32782", ""]], "No removed rows: %r" % rows(drv))
    drv.ok("select", CLASS, 0, 0)
    drv.ok("command", CLASS, 32782)
    drv.ok("box", 20000, "yes", CLASS)
    drv.ok("wait-list", CLASS, 0, "no-text=" + before[0][0])
    check(rows(drv) == before[1:] + [["command", "32782", ""], ["command", "32782", ""]], "rows %r" % rows(drv))


def case_tray(desk, drv, app):
    n = len(rows(drv))
    drv.ok("tray", CLASS, "ldblclk")
    # Each step adds one row; an earlier case already left a "32797" row, so
    # the waits count rows rather than look for a text.
    drv.ok("wait-list", CLASS, 0, "rows=%d" % (n + 1))
    last = rows(drv)[-1]
    check(last == ["tray", "double click", ""], "row %r" % last)
    # Items: Open, (separator), Ping, Exit: the second item the keyboard reaches is Ping.
    drv.ok("tray-menu", CLASS, 1)
    drv.ok("wait-list", CLASS, 0, "rows=%d" % (n + 2), 30000)
    last = rows(drv)[-1]
    check(last == ["command", "32797", ""], "row %r" % last)


def case_real_input(desk, drv, app):
    drv.ok("activate", CLASS)
    drv.ok("select", CLASS, 0, 0)
    n = len(rows(drv))
    drv.ok("input", "DOWN")
    drv.ok("wait-list", CLASS, 0, "rows=%d" % (n + 1))
    check(rows(drv)[-1] == ["key", "40", ""], "row %r" % rows(drv)[-1])
    desk.screenshot(os.path.join(desk.screens, "window.png"))


def case_exit(desk, drv, app):
    drv.ok("tray-menu", CLASS, 2)  # Exit
    drv.ok("gone", CLASS, 20000)
    check(app.wait(timeout=30) == 1, "exit code %r" % app.returncode)
    r = drv("wait-process", "gui_testwin.exe", 5000)
    check(r["ok"], "process still there: %r" % r)
    check(not drv("find", CLASS)["ok"], "window still found")


CASES = [case_find_and_read, case_copydata, case_commands, case_select_and_keys, case_message_box, case_tray,
         case_real_input, case_exit]


def main(argv):
    display = None  # the first free one
    if "--display" in argv:
        i = argv.index("--display")
        display = int(argv[i + 1])
        del argv[i:i + 2]
    build = os.path.abspath(argv[0] if argv else os.path.join(ROOT, "build", "win64"))
    gui_bin = os.path.join(build, "bin", "gui")
    work = os.path.join(build, "gui-driver")
    failed = []
    t0 = time.time()
    with WineDesktop(work, display=display) as desk:
        desk.screens = os.path.join(work, "screens")
        print("desktop ready on :%d in %.1f s" % (desk.display, time.time() - t0), flush=True)
        drv = desk.driver(gui_bin)
        app = desk.start([os.path.join(gui_bin, "gui_testwin.exe")])
        for case in CASES:
            name = case.__name__[5:]
            t = time.time()
            try:
                case(desk, drv, app)
                print("ok   %-16s %5.1f s" % (name, time.time() - t), flush=True)
            except (Failure, HarnessError) as e:
                failed.append(name)
                print("FAIL %-16s %s" % (name, e), flush=True)
                desk.screenshot(os.path.join(desk.screens, "failed-%s.png" % name))
    print("%d passed, %d failed" % (len(CASES) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
