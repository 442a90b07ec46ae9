#!/bin/sh
# The window layer's tests (brevlin_ui_tests.exe), the views' tests
# (brevlin_views_tests.exe), the main window's controls' tests
# (brevlin_frame_tests.exe) and the dialogs' tests (brevlin_dialogs_tests.exe)
# under wine64 on a virtual X display of their own,
# in a Wine prefix of their own in the build folder (a copy of the tests'
# base prefix, see tests/gui/harness.py).
#   tests/gui/win/run.sh [WIN64_BUILD_DIR] [GTEST_ARGS...]   (default build/win64)
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win64}" && pwd)
[ $# -gt 0 ] && shift
WORK="$BUILD/gui-win"
mkdir -p "$WORK"
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=wineserver

# Xvfb picks a free display and writes its number once it accepts clients.
fifo="$WORK/display.fifo"
rm -f "$fifo"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
stop() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$fifo"
}
trap stop EXIT
read -r display <"$fifo"
export DISPLAY=":$display"

[ -d "$WINEPREFIX" ] || /usr/bin/python3 "$ROOT/tests/gui/harness.py" prefix "$WINEPREFIX"
# A Unix symbolic link to a folder, which Wine shows as a reparse point of
# tag 0 (the explorer's link test).
rm -rf "$WORK/links"
mkdir -p "$WORK/links/target"
: >"$WORK/links/target/inside.txt"
ln -s target "$WORK/links/linked"
export BREVLIN_LINK_FIXTURE="$WORK/links"
rc=0
for program in brevlin_ui_tests brevlin_views_tests brevlin_frame_tests brevlin_dialogs_tests; do
  [ -f "$BUILD/bin/$program.exe" ] || continue
  "$WINE" "$BUILD/bin/$program.exe" --gtest_brief=1 "$@" || rc=$?
done
# The prefix's server ends by itself after the last program; wait for it
# before the display goes.
"$WINESERVER" -w 2>/dev/null || true
exit "$rc"
