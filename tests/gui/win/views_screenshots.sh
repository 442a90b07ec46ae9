#!/bin/sh
# Pictures of the client's views, its settings pages and its about box at
# 100 % and 150 % display scaling: the views' and the dialogs' test programs
# draw them (ViewsShowcase, DialogsShowcase) under wine64 on a virtual X
# display of its own, once per scaling, each in a Wine prefix of its own whose
# LogPixels is 96 or 144; the pictures are written as PNG files.
#   tests/gui/win/views_screenshots.sh [WIN64_BUILD_DIR] [OUT_DIR]
#   (defaults build/win64 and docs/screenshots)
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/win64}" && pwd)
OUT=${2:-$ROOT/docs/screenshots}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK="$BUILD/gui-win"
mkdir -p "$WORK"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=wineserver

fifo="$WORK/shots.fifo"
rm -f "$fifo"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
stop() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$fifo"
}
trap stop EXIT
read -r display <"$fifo"
export DISPLAY=":$display"

for scaling in 100:96 150:144; do
  percent=${scaling%%:*}
  dpi=${scaling#*:}
  export WINEPREFIX="$WORK/prefix-dpi$dpi"
  if [ ! -d "$WINEPREFIX" ]; then
    "$WINE" wineboot -i >/dev/null 2>&1 || true
  fi
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$WINE" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$WINESERVER" -w 2>/dev/null || true
  bmp="$WORK/views-$percent.bmp"
  rm -f "$bmp"
  BREVLIN_VIEWS_SHOT="Z:$(echo "$bmp" | tr / '\\')" \
    "$WINE" "$BUILD/bin/brevlin_views_tests.exe" --gtest_brief=1 --gtest_filter='ViewsShowcase.*'
  "$WINESERVER" -w 2>/dev/null || true
  convert "$bmp" -strip "$OUT/views-$percent.png"
  echo "$OUT/views-$percent.png"
  shots="$WORK/dialogs-$percent"
  rm -rf "$shots"
  mkdir -p "$shots"
  BREVLIN_DIALOG_SHOTS="Z:$(echo "$shots" | tr / '\\')" \
    "$WINE" "$BUILD/bin/brevlin_dialogs_tests.exe" --gtest_brief=1 --gtest_filter='DialogsShowcase.*'
  "$WINESERVER" -w 2>/dev/null || true
  for picture in "$shots"/*.bmp; do
    [ -f "$picture" ] || continue
    name=$(basename "$picture" .bmp)
    convert "$picture" -strip "$OUT/$name-$percent.png"
    echo "$OUT/$name-$percent.png"
  done
done
