#!/usr/bin/python3
"""Checks the include directions between the folders of src/.

Every folder sits in a layer; a file includes headers of its own folder and
of folders in lower layers only, never of a folder beside it or above it:

    platform                 the system interface (posix/, win32/)
    core                     start-up pieces, configuration, settings, digests
    framework                the command and its runner, timers, threads, transfer rows
    net                      HTTP and FTP clients
    service                  service requests and accounts
    download  upload         the two engines, which know nothing of each other
    channels                 update check, reports, work log, popups, ...
    client                   the portable client core that owns all of the above
    app  ui                  the two shells: the headless client, the Windows windows

The shells talk to the client core only: nothing in app or ui includes an
engine's header (download, upload); what they show of the engines comes
through client (its row model, group rows and reports) and the plain data
of framework.

Two folders stand apart with short lists of their own: the window layer
(ui/win), which the updater uses too and so builds on nothing but Windows,
and the updater, a program of its own. Windows headers (<windows.h> and the
rest of the system's) appear only in platform/win32, ui and updater/win32,
and platform/win32's own headers are for those folders only.

The updater's portable package code (UPDATER_PORTABLE: the package format,
its file interface and its digests) is also the client's: before the client
offers a downloaded package it checks it with the very code the updater
installs with, so the two can never disagree on what a good package is.
Those headers build on nothing but themselves, so channels and client may
include them; the rest of the updater stays its own.

    scripts/check-includes.py [--graph]

prints each breach as FILE:LINE and exits 1 when there is one; --graph
prints the folder graph as the includes make it.
"""
import os
import re
import sys

LAYERS = [
    ["platform"],
    ["core"],
    ["framework"],
    ["net"],
    ["service"],
    ["download", "upload"],
    ["channels"],
    ["client"],
    ["app", "ui"],
]

# Folders with a list of their own: every include must start with one of these.
OWN_LIST = {
    "ui/win": ["ui/win/", "platform/unique_handle.h", "platform/win32/handles.h"],
    "updater": ["updater/", "platform/unique_handle.h", "platform/win32/handles.h", "ui/win/"],
}

# The updater's headers that the client's layers may include, and from where.
UPDATER_PORTABLE = {"updater/package.h", "updater/update_files.h", "updater/digest.h"}
UPDATER_USERS = ("channels", "client")

# The shells, and the folders they may not reach past the client core.
SHELLS = ("app", "ui")
ENGINES = ("download", "upload")

WINDOWS_FOLDERS = ("platform/win32/", "ui/", "updater/win32/")
WINDOWS_HEADERS = {
    "windows.h", "winsock2.h", "ws2tcpip.h", "commctrl.h", "commdlg.h", "shellapi.h", "shlobj.h",
    "shlwapi.h", "objbase.h", "ole2.h", "oleauto.h", "wincrypt.h", "bcrypt.h", "winreg.h", "winuser.h",
    "windowsx.h", "mmsystem.h", "tlhelp32.h", "psapi.h", "rpc.h", "knownfolders.h", "wininet.h",
    "exdisp.h", "mshtml.h", "uxtheme.h", "dwmapi.h",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = (".h", ".cpp", ".c", ".rc")

RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}


def own_list(rel):
    for folder in sorted(OWN_LIST, key=len, reverse=True):
        if rel.startswith(folder + "/"):
            return OWN_LIST[folder]
    return None


def breach(rel, kind, target):
    """Why including `target` from src/`rel` is not allowed, or None."""
    if kind == "<":
        name = target.lower()
        if name in WINDOWS_HEADERS and not rel.startswith(WINDOWS_FOLDERS):
            return "Windows header outside platform/win32, ui and updater/win32"
        return None
    if target.startswith("platform/win32/") and not rel.startswith(WINDOWS_FOLDERS):
        return "platform/win32 header outside platform/win32, ui and updater/win32"
    if "/" not in target:
        return None  # generated headers (brevlin_settings.h) and files beside the source
    allowed = own_list(rel)
    if allowed is not None:
        if not any(target.startswith(prefix) for prefix in allowed):
            return "outside the folder's own list"
        return None
    source, _, _ = rel.partition("/")
    dest = target.partition("/")[0]
    if target in UPDATER_PORTABLE and source in UPDATER_USERS:
        return None
    if source in SHELLS and dest in ENGINES:
        return "a shell talks to the client core, not to the %s engine" % dest
    if source not in RANK:
        return "folder %s has no layer in scripts/check-includes.py" % source
    if dest == source:
        return None
    if dest not in RANK:
        return "includes from %s, which has no layer" % dest
    if RANK[dest] >= RANK[source]:
        return "%s may not include %s (%s)" % (
            source, dest, "same layer" if RANK[dest] == RANK[source] else "a higher layer")
    return None


def walk(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE):
                path = os.path.join(root, name)
                yield path, os.path.relpath(path, src).replace(os.sep, "/")


def main(argv):
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    breaches, edges = [], {}
    for path, rel in walk(src):
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                if kind == '"' and "/" in target:
                    source, dest = rel.partition("/")[0], target.partition("/")[0]
                    if source != dest:
                        edges.setdefault(source, set()).add(dest)
                why = breach(rel, kind, target)
                if why:
                    breaches.append("src/%s:%d: %s: %s" % (rel, number, target, why))
    if "--graph" in argv:
        for source in sorted(edges, key=lambda s: (RANK.get(s, -1), s)):
            print("%-10s -> %s" % (source, " ".join(sorted(edges[source], key=lambda d: (RANK.get(d, -1), d)))))
    for line in breaches:
        print(line)
    if breaches:
        print("%d include(s) against the layering (scripts/check-includes.py explains it)" % len(breaches))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
