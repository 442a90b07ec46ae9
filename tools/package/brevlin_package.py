#!/usr/bin/env python3
"""Builds update packages and the updater's signing keys.

A package is a 16-byte header H followed by a zip archive, scrambled:
archive byte i is stored XOR-ed with H[i % 16]. H is the MD5 digest of the
plain archive with each byte XOR-ed with the one-byte mask of the build.
The archive's comment carries its signature: "BVS1" and 128 lowercase hex
digits, r and s of an ECDSA P-256 signature over the SHA-256 digest of every
archive byte that comes before the comment-length field of the end record.

  brevlin_package.py build -o OUT [--build-dir DIR | --mask M --key PEM]
                     [--unsigned] [--store] ENTRY...
      ENTRY is PATH (stored under its file name) or NAME=PATH (stored under
      NAME exactly as given, which tests use for hostile names).
  brevlin_package.py keygen PEM            new private key (throwaway pairs)
  brevlin_package.py header PEM OUT.h      C++ header with the public key

--build-dir reads the mask and the key that a build folder was configured
with (DIR/generated/package_settings.json).
"""
import argparse
import hashlib
import io
import json
import os
import sys
import zipfile

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

SIGNATURE_PREFIX = b"BVS1"
COMMENT_SIZE = len(SIGNATURE_PREFIX) + 128
HEADER_SIZE = 16


def load_key(path):
    with open(path, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def make_archive(entries, store=False):
    """entries: list of (name, bytes). Returns the archive without a comment."""
    out = io.BytesIO()
    method = zipfile.ZIP_STORED if store else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(out, "w", method) as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.external_attr = 0o644 << 16
            zf.writestr(info, data)
    return out.getvalue()


def sign_archive(archive, key):
    """Puts the signature into the comment of an archive that has none."""
    if archive[-2:] != b"\0\0" or archive[-22:-18] != b"PK\x05\x06":
        raise ValueError("archive already has a comment")
    signed = archive[:-2]
    der = key.sign(signed, ec.ECDSA(hashes.SHA256()))
    r, s = decode_dss_signature(der)
    comment = SIGNATURE_PREFIX + (r.to_bytes(32, "big") + s.to_bytes(32, "big")).hex().encode()
    assert len(comment) == COMMENT_SIZE
    return signed + len(comment).to_bytes(2, "little") + comment


def make_package(archive, mask):
    digest = hashlib.md5(archive).digest()
    header = bytes(b ^ mask for b in digest)
    body = bytes(b ^ header[i % HEADER_SIZE] for i, b in enumerate(archive))
    return header + body


def build_package(entries, mask, key=None, store=False):
    archive = make_archive(entries, store)
    if key is not None:
        archive = sign_archive(archive, key)
    return make_package(archive, mask)


def public_header(key):
    numbers = key.public_key().public_numbers()
    x = numbers.x.to_bytes(32, "big")
    y = numbers.y.to_bytes(32, "big")

    def arr(b):
        return ", ".join("0x%02x" % v for v in b)

    return ("// Generated: the public key that update packages are checked with.\n"
            "#pragma once\n\n"
            "namespace brevlin::updater {\n\n"
            "// P-256 point, X and Y big-endian.\n"
            "inline constexpr unsigned char kUpdateKeyX[32] = {%s};\n"
            "inline constexpr unsigned char kUpdateKeyY[32] = {%s};\n\n"
            "}  // namespace brevlin::updater\n") % (arr(x), arr(y))


def write_if_changed(path, data):
    if isinstance(data, str):
        data = data.encode()
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def parse_entry(spec):
    if "=" in spec:
        name, path = spec.split("=", 1)
    else:
        name, path = os.path.basename(spec), spec
    with open(path, "rb") as f:
        return name, f.read()


def main(argv):
    p = argparse.ArgumentParser(description="update packages and signing keys")
    sub = p.add_subparsers(dest="cmd", required=True)
    b = sub.add_parser("build")
    b.add_argument("-o", "--out", required=True)
    b.add_argument("--build-dir")
    b.add_argument("--mask")
    b.add_argument("--key")
    b.add_argument("--unsigned", action="store_true")
    b.add_argument("--store", action="store_true", help="store entries without compression")
    b.add_argument("entries", nargs="+")
    k = sub.add_parser("keygen")
    k.add_argument("pem")
    h = sub.add_parser("header")
    h.add_argument("pem")
    h.add_argument("out")
    a = p.parse_args(argv)

    if a.cmd == "keygen":
        key = ec.generate_private_key(ec.SECP256R1())
        pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
        fd = os.open(a.pem, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(pem)
        return 0
    if a.cmd == "header":
        write_if_changed(a.out, public_header(load_key(a.pem)))
        return 0

    mask, key_path = None, None
    if a.build_dir:
        with open(os.path.join(a.build_dir, "generated", "package_settings.json")) as f:
            cfg = json.load(f)
        mask, key_path = cfg["mask"], cfg["key"]
    if a.mask is not None:
        mask = int(a.mask, 0)
    if a.key is not None:
        key_path = a.key
    if mask is None or not 0 <= mask <= 255:
        p.error("a one-byte mask is needed (--mask or --build-dir)")
    key = None
    if not a.unsigned:
        if not key_path:
            p.error("a signing key is needed (--key or --build-dir), or --unsigned")
        key = load_key(key_path)
    entries = [parse_entry(e) for e in a.entries]
    with open(a.out, "wb") as f:
        f.write(build_package(entries, mask, key, a.store))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
