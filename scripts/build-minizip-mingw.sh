#!/bin/sh
# Builds minizip's unzip code (contrib/minizip of Debian's zlib source
# package) as a static library for a MinGW target:
#   build-minizip-mingw.sh TRIPLET OUTDIR
# gives OUTDIR/lib/libminizip.a and OUTDIR/include/minizip/{unzip,ioapi}.h.
# The source is fetched once with apt-get source into build/third_party/
# (a deb-src entry is added when the machine has none); zlib itself comes
# from Debian's libz-mingw-w64-dev.
set -e
TRIPLET=$1
OUT=$2
[ -n "$TRIPLET" ] && [ -n "$OUT" ] || { echo "usage: $0 TRIPLET OUTDIR" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
THIRD="$ROOT/build/third_party"
mkdir -p "$THIRD" "$OUT"

if [ -f "$OUT/lib/libminizip.a" ] && [ -f "$OUT/include/minizip/unzip.h" ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo

# One fetch for every build folder; concurrent builds wait for each other.
exec 9>"$THIRD/.zlib-source.lock"
flock 9
SRC=$(ls -d "$THIRD"/zlib-*/contrib/minizip 2>/dev/null | head -n 1)
if [ -z "$SRC" ]; then
  if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
    # No source entries yet: mirror the binary entries as deb-src.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/brevlin-deb-src.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/brevlin-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -q >/dev/null
  fi
  # The newest version first; a mirror may lack it (security updates), so
  # fall back to the older versions it lists.
  cd "$THIRD"
  fetched=""
  for v in "" $(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -r -u); do
    if apt-get source -q --download-only "zlib${v:+=$v}" >/dev/null 2>&1; then
      fetched=yes
      break
    fi
  done
  [ -n "$fetched" ] || { echo "build-minizip-mingw: apt-get source zlib failed" >&2; exit 1; }
  dpkg-source -x --no-check "$(ls zlib_*.dsc | head -n 1)" >/dev/null
  cd "$ROOT"
  SRC=$(ls -d "$THIRD"/zlib-*/contrib/minizip | head -n 1)
fi
flock -u 9

BUILD="$OUT/obj"
mkdir -p "$BUILD" "$OUT/lib" "$OUT/include/minizip"
for f in unzip ioapi; do
  "$TRIPLET-gcc" -O2 -DNOCRYPT -DNOUNCRYPT -I"$SRC" -c "$SRC/$f.c" -o "$BUILD/$f.o"
done
rm -f "$OUT/lib/libminizip.a"
"$TRIPLET-ar" rcs "$OUT/lib/libminizip.a" "$BUILD/unzip.o" "$BUILD/ioapi.o"
cp "$SRC/unzip.h" "$SRC/ioapi.h" "$OUT/include/minizip/"
