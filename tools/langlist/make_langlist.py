#!/usr/bin/python3
"""Writes the client's language list file for a set of language libraries.

Usage: make_langlist.py --out FILE --key HEX10 --entry NAME=LIBRARY=LCID [...]

Every entry names the display name of the language, the path of its built
library and the Windows locale id it serves. The list records each library's
file name (the client looks for it in its own folder), size and MD5, in the
order given. The file is scrambled so that the client's reader, which
descrambles it, sees:

    N (uint32 LE) | N entry bytes | MD5 hex of the entry bytes | 0

Each entry: name as UTF-16LE + 16-bit zero, then library file name, locale id,
size and MD5 hex as 8-bit texts, each with a zero byte.
"""
import argparse
import hashlib
import os
import struct
import sys

MAX_FILE = 4096


def entry_bytes(name, library, lcid):
    data = open(library, "rb").read()
    out = name.encode("utf-16-le") + b"\0\0"
    for text in (os.path.basename(library), str(int(lcid)), str(len(data)),
                 hashlib.md5(data).hexdigest()):
        raw = text.encode("ascii")
        if b"\0" in raw:
            raise ValueError("zero byte in " + text)
        out += raw + b"\0"
    return out


def plain_list(entries):
    area = b"".join(entries)
    return struct.pack("<I", len(area)) + area + hashlib.md5(area).hexdigest().encode() + b"\0"


def scramble(plain, key):
    # The reader first XORs every byte but the last with the key, counted
    # from the end, then turns each byte into the XOR of itself and all
    # earlier ones. Undo the second step, then apply the first (its own inverse).
    n = len(plain)
    out = bytearray(plain)
    for i in range(n - 1, 0, -1):
        out[i] ^= plain[i - 1]
    for i in range(n - 1):
        out[i] ^= key[(n - 1 - i) % 5]
    return bytes(out)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--key", required=True, help="5-byte key as 10 hex digits")
    ap.add_argument("--entry", action="append", default=[], help="NAME=LIBRARY=LCID")
    args = ap.parse_args(argv)
    key = bytes.fromhex(args.key)
    if len(key) != 5:
        ap.error("the key must be 5 bytes")
    if not args.entry:
        ap.error("at least one --entry is needed")
    entries = []
    for spec in args.entry:
        parts = spec.split("=")
        if len(parts) != 3:
            ap.error("entry must be NAME=LIBRARY=LCID: " + spec)
        entries.append(entry_bytes(*parts))
    plain = plain_list(entries)
    if len(plain) > MAX_FILE:
        ap.error("the list would have %d bytes; the client reads at most %d"
                 % (len(plain), MAX_FILE))
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(scramble(plain, key))
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
