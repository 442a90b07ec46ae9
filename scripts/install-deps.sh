#!/bin/sh
# Installs what the builds, the tests and the demo need, from Debian's
# packages. Quick when everything is already there.
set -e

PACKAGES="build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
googletest libbenchmark-dev libssl-dev zlib1g-dev libminizip-dev
mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
wine wine64 xvfb imagemagick xdotool nsis python3-pil
nginx-light pure-ftpd python3 python3-pyftpdlib python3-cryptography
curl aria2 axel dpkg-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "install-deps: installing$missing"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# Debian packages that start their services on install: ours start their own
# servers on loopback with their own configuration, so stop only the ones a
# package start left behind, by the process id in their pid files.
for pidfile in /run/nginx.pid /var/run/pure-ftpd/pure-ftpd.pid; do
  if [ -s "$pidfile" ]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
  fi
done
