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


DIALOG = "Driver test dialog"
SHEET = "Driver test sheet"
ES_PASSWORD = 0x20


def controls(dialog):
    return {c["id"]: c for c in dialog["controls"]}


def new_rows(drv, before):
    """The rows the window got since it had `before` rows."""
    return rows(drv)[before:]


def case_dialog_controls(desk, drv, app):
    drv.ok("command", CLASS, 32800)
    d = drv.ok("dialog", CLASS, DIALOG, 20000)
    dlg = d["hwnd"]
    c = controls(d)
    check(d["class"] == "#32770" and d["enabled"], "dialog %r" % d)
    check(c[1101]["class"] == "Edit" and c[1103]["class"] == "ComboBox" and c[1106]["class"] == "ListBox",
          "classes %r" % {i: c[i]["class"] for i in c})
    check(c[1108]["style"] & ES_PASSWORD and not c[1101]["style"] & ES_PASSWORD, "password style")
    check(c[1102]["checked"] == 0 and c[1103]["selectedText"] == "Red" and c[1103]["selected"] == 0,
          "initial states %r %r" % (c[1102], c[1103]))
    check(not c[1]["enabled"] and c[2]["enabled"], "OK enabled at the start")
    # The same dialog by class and title; none by another title; no message box.
    check(drv.ok("control-read", "#32770:" + DIALOG, 1101)["hwnd"] == c[1101]["hwnd"], "by class and title")
    check(not drv("dialog", CLASS, "No such title", 300)["ok"], "found a dialog by a wrong title")
    check(not drv("box", 300, "", CLASS)["ok"], "the dialog was taken for a message box")

    # Typing: the edit tells the dialog once, as when typed.
    n = len(rows(drv))
    name = "J\u00fcrgen \u65e5\u672c"
    check(drv.ok("control-set", dlg, 1101, name)["text"] == name, "text not set")
    check(new_rows(drv, n) == [["notify", "1101", "EN_CHANGE"]], "notifications %r" % new_rows(drv, n))
    check(drv.ok("control-read", dlg, 1101)["text"] == name, "read back")
    # OK stays disabled until the box is ticked: the driver refuses to press it.
    r = drv("control-press", dlg, 1)
    check(not r["ok"] and "disabled" in r["error"], "pressed a disabled button: %r" % r)
    n = len(rows(drv))
    r = drv.ok("control-check", dlg, 1102, "on")
    check(r["checked"] == 1 and r["clicks"] == 1, "check %r" % r)
    check(new_rows(drv, n) == [["notify", "1102", "BN_CLICKED"]], "notifications %r" % new_rows(drv, n))
    check(drv.ok("control-check", dlg, 1102, "on")["clicks"] == 0, "a ticked box clicked again")
    check(drv.ok("control-read", dlg, 1)["enabled"], "OK still disabled")

    # Choosing by text and by position; an entry that is not there.
    n = len(rows(drv))
    check(drv.ok("control-choose", dlg, 1103, "Blue")["selected"] == 2, "Blue")
    r = drv.ok("control-read", dlg, 1103)
    check(r["entries"] == ["Red", "Green", "Blue"] and r["selectedText"] == "Blue" and r["text"] == "Blue",
          "combo %r" % r)
    check(drv.ok("control-choose", dlg, 1103, "#1")["selectedText"] == "Green", "#1")
    check(not drv("control-choose", dlg, 1103, "Purple")["ok"], "chose a missing entry")
    check(not drv("control-set", dlg, 1103, "Purple")["ok"], "typed into a drop-down list")
    check(new_rows(drv, n) == [["notify", "1103", "CBN_SELCHANGE"]] * 2, "notifications %r" % new_rows(drv, n))
    # A combo box with an edit: typed into, then chosen from.
    n = len(rows(drv))
    check(drv.ok("control-set", dlg, 1104, "gamma")["text"] == "gamma", "combo edit")
    check(new_rows(drv, n) == [["notify", "1104", "CBN_EDITCHANGE"]], "notifications %r" % new_rows(drv, n))
    drv.ok("control-choose", dlg, 1104, "beta")
    check(drv.ok("control-read", dlg, 1104)["text"] == "beta", "combo edit after choosing")
    n = len(rows(drv))
    drv.ok("control-choose", dlg, 1106, "large")
    check(new_rows(drv, n) == [["notify", "1106", "LBN_SELCHANGE"]], "notifications %r" % new_rows(drv, n))
    # The list view inside the dialog through the dialog's handle.
    check(drv.ok("list", dlg, "id=1107")["rows"] == [["a.txt"], ["b.txt"]], "dialog's list view")
    n = len(rows(drv))
    drv.ok("select", dlg, "id=1107", 1)
    check(drv.ok("list", dlg, "id=1107")["selected"] == [1], "selection in the dialog's list view")
    check(new_rows(drv, n) == [["notify", "1107", "LVN_ITEMCHANGED"]], "notifications %r" % new_rows(drv, n))
    desk.screenshot(os.path.join(desk.screens, "dialog.png"), d["rect"])

    # A press that opens a message box comes back; the box is a box, the
    # dialog under it (disabled now) is not waited for as a dialog.
    check(not drv.ok("control-press", dlg, 1105)["closed"], "Ask closed the dialog")
    box = drv.ok("box", 10000, "", CLASS)
    check(box["texts"] == ["Asked"] and box["hwnd"] != dlg, "box %r" % box)
    check(not drv("dialog", CLASS, "", 300)["ok"], "the dialog under a message box was taken")
    drv.ok("box", 5000, "ok", CLASS)
    check(drv.ok("dialog", CLASS, "", 10000)["hwnd"] == dlg, "the dialog after the box")

    n = len(rows(drv))
    check(drv.ok("control-press", dlg, 1)["closed"], "OK left the dialog open")
    drv.ok("dialog-gone", dlg)
    check(new_rows(drv, n) == [["dialog", "ok", name + ",Green,beta,large,1"]], "end %r" % new_rows(drv, n))
    check(not drv("control-read", dlg, 1101)["ok"], "a closed dialog's control was read")


def case_property_sheet(desk, drv, app):
    drv.ok("command", CLASS, 32801)
    d = drv.ok("dialog", CLASS, SHEET, 20000)
    sheet = d["hwnd"]
    check("page" in d and controls(d)[1201]["text"] == "3", "sheet %r" % d)
    # Leaving the number field clamps it (the page hears that it lost the focus).
    drv.ok("control-set", sheet, 1201, "99")
    n = len(rows(drv))
    drv.ok("control-focus", sheet, 1201)
    check(drv.ok("control-focus", sheet, 1204)["focused"], "focus on 1204")
    check(drv.ok("control-read", sheet, 1201)["text"] == "5", "not clamped")
    check(new_rows(drv, n) == [["notify", "1201", "EN_KILLFOCUS"]], "notifications %r" % new_rows(drv, n))
    # A length limit holds as when typed.
    check(drv.ok("control-set", sheet, 1201, "123")["text"] == "12", "the limit of two characters")
    # An empty number keeps the page from being left.
    drv.ok("control-set", sheet, 1201, "")
    r = drv("sheet-page", sheet, 1)
    check(not r["ok"] and r["index"] == 0, "left a page that refused: %r" % r)
    drv.ok("control-set", sheet, 1201, "4")
    r = drv.ok("sheet-page", sheet, 1)
    check(r["index"] == 1 and [c["id"] for c in r["controls"]] == [1202, 1203], "page %r" % r)
    tabs = drv.ok("tabs", sheet)
    check([t["text"] for t in tabs["items"]] == ["Numbers", "Options"] and tabs["selected"] == 1, "tabs %r" % tabs)
    drv.ok("control-check", sheet, 1202, "on")
    drv.ok("control-choose", sheet, 1203, "two")
    desk.screenshot(os.path.join(desk.screens, "sheet.png"), d["rect"])
    # The first page's field is still read, but no more worked.
    r = drv.ok("control-read", sheet, 1201)
    check(r["text"] == "4" and not r["visible"], "hidden field %r" % r)
    check(not drv("control-set", sheet, 1201, "2")["ok"], "typed into a hidden page")
    n = len(rows(drv))
    drv.ok("control-press", sheet, 1)
    drv.ok("dialog-gone", sheet)
    check(new_rows(drv, n) == [["sheet", "ok", "4,1,two"]], "end %r" % new_rows(drv, n))


def case_exit(desk, drv, app):
    drv.ok("tray-menu", CLASS, 2)  # Exit
    drv.ok("gone", CLASS, 20000)
    check(app.wait(timeout=30) == 1, "exit code %r" % app.returncode)
    r = drv("wait-process", "gui_testwin.exe", 5000)
    check(r["ok"], "process still there: %r" % r)
    check(not drv("find", CLASS)["ok"], "window still found")


CASES = [case_find_and_read, case_copydata, case_commands, case_select_and_keys, case_message_box, case_tray,
         case_real_input, case_dialog_controls, case_property_sheet, case_exit]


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
            for line, _, seconds in drv.log:
                if seconds > 5:
                    print("     slow: %s (%.1f s)" % (line, seconds), flush=True)
            drv.log.clear()
    print("%d passed, %d failed" % (len(CASES) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
