#!/bin/sh
# Runs a Windows program of the win64 build under wine64 in the project's own
# Wine prefix, without Wine's Mono and Gecko installers, and returns its exit
# code. The program finds the source tree through BREVLIN_SOURCE_DIR.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=wine64
# A new prefix is a copy of the tests' base prefix (booted once per tree).
[ -d "$WINEPREFIX" ] || /usr/bin/python3 "$ROOT/tests/gui/harness.py" prefix "$WINEPREFIX"
# Wine maps the Unix root to drive Z:.
BREVLIN_SOURCE_DIR="Z:$(echo "$ROOT" | tr / '\\')"
export BREVLIN_SOURCE_DIR
exec "$WINE" "$@"
