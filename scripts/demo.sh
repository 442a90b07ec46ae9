#!/bin/sh
# The main job: builds the optimised Linux client, starts the service
# emulator on loopback, downloads a service link whose file lies on several
# mirrors (four direct links, eight connections) with the progress shown,
# then says where the file is and checks it against the emulator's copy.
#
#   DEMO_BUILD=build/linux-release  (the build folder to use)
#   DEMO_SIZE_MB=256                (the demo file's size)
#   DEMO_DIR=build/demo             (where the demo keeps its files)
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${DEMO_BUILD:-build/linux-release}
SIZE_MB=${DEMO_SIZE_MB:-256}

sh scripts/install-deps.sh
if [ -z "$DEMO_BUILD" ]; then
  cmake --preset linux-release >/dev/null
  cmake --build --preset linux-release -j "${JOBS:-2}" --target brevlin
fi

DEMO=${DEMO_DIR:-"$ROOT/build/demo"}
rm -rf "$DEMO"
mkdir -p "$DEMO/config" "$DEMO/tmp" "$DEMO/downloads"

echo "== starting the service emulator"
/usr/bin/python3 tools/emulator/brevlin_emulator.py --state-dir "$DEMO/emulator" --exit-with-parent \
  >"$DEMO/endpoints.line" 2>"$DEMO/emulator.err" &
EMULATOR=$!
# The emulator and every server it started end with it, by process id.
stop_emulator() {
  kill "$EMULATOR" 2>/dev/null && wait "$EMULATOR" 2>/dev/null || true
}
trap stop_emulator EXIT
trap 'exit 130' INT TERM
i=0
while [ ! -s "$DEMO/endpoints.line" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 "$EMULATOR" 2>/dev/null; then
    echo "the emulator did not start:" >&2
    cat "$DEMO/emulator.err" >&2
    exit 1
  fi
  sleep 0.1
done
field() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
for k in sys.argv[2].split("."): d=d[k]
print(d)' "$DEMO/endpoints.line" "$1"
}
SERVICE=$(field service)
CONTROL=$(field control)
M1=$(field mirrors.m1)
M2=$(field mirrors.m2)
echo "   service $SERVICE, mirrors $M1 and $M2"

echo "== hosting a ${SIZE_MB} MiB file on four direct links"
FID=demo_${SIZE_MB}mb
NAME=brevlin-demo-${SIZE_MB}mb.bin
# "&s=0" on every direct link is the service's mark for links that may be
# fetched with several connections: eight over four links. Without it the
# client fetches with one.
curl -s -f -X POST "http://$CONTROL/files" -d "{\"name\": \"$NAME\", \"size\": $((SIZE_MB * 1048576)),
  \"fid\": \"$FID\", \"s0\": true,
  \"mirrors\": [\"m1\", \"m2\", \"http://$M1/f/$FID?n=2&s=0\", \"http://$M2/f/$FID?n=2&s=0\"]}" >/dev/null
LINK="http://share.brevlin.example/file/$FID.html"
echo "   service link: $LINK"

echo "== brevlin --until-done -d $DEMO/downloads $LINK"
set +e
XDG_CONFIG_HOME="$DEMO/config" TMPDIR="$DEMO/tmp" BREVLIN_SERVICE_HOST="$SERVICE" \
  "$BUILD/bin/brevlin" --until-done -d "$DEMO/downloads" "$LINK"
rc=$?
set -e
echo "   brevlin ended with $rc"

FILE="$DEMO/downloads/$NAME"
SOURCE="$DEMO/emulator/www/f/$FID"
if [ "$rc" -ne 0 ] || [ ! -f "$FILE" ]; then
  echo "== the download did not finish" >&2
  exit 1
fi
echo "== the file is at $FILE"
got=$(sha256sum "$FILE" | cut -d' ' -f1)
want=$(sha256sum "$SOURCE" | cut -d' ' -f1)
echo "   sha256 downloaded: $got"
echo "   sha256 on the service: $want"
if [ "$got" != "$want" ]; then
  echo "== MISMATCH" >&2
  exit 1
fi
echo "== the file is byte-identical to the service's copy"
