#!/bin/sh
# The main job: builds the optimised Linux client, starts the service
# emulator on loopback, downloads a service link whose file lies on several
# mirrors (four direct links, eight connections) with the progress shown,
# then says where the file is and checks it against the emulator's copy.
# Then the upload side: it stores the emulator's demo account, uploads a new
# file to the service's FTP server, prints the link the service gave it and
# downloads that link again to show the round trip is byte-identical.
#
#   DEMO_BUILD=build/linux-release  (the build folder to use)
#   DEMO_SIZE_MB=256                (the demo file's size)
#   DEMO_UPLOAD_MB=64               (the uploaded file's size)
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

echo
UP_MB=${DEMO_UPLOAD_MB:-64}
UPLOAD="$DEMO/brevlin-demo-upload-${UP_MB}mb.bin"
head -c $((UP_MB * 1048576)) /dev/urandom >"$UPLOAD"
client() {
  XDG_CONFIG_HOME="$DEMO/config" TMPDIR="$DEMO/tmp" BREVLIN_SERVICE_HOST="$SERVICE" "$BUILD/bin/brevlin" "$@"
}
echo "== brevlin account add demo --login demo --project brevlin   (password from standard input)"
echo demo | client account add demo --login demo --project brevlin
client account list
echo "== brevlin upload --account demo --until-done $UPLOAD"
set +e
client upload --account demo --until-done "$UPLOAD" | tee "$DEMO/upload.out"
rc=$?
set -e
UPLINK=$(sed -n 's/^Uploaded: [^ ]* //p' "$DEMO/upload.out" | tail -n 1)
if [ "$rc" -ne 0 ] || [ -z "$UPLINK" ]; then
  echo "== the upload did not end with a link (brevlin ended with $rc)" >&2
  exit 1
fi
echo "== the service's link for the upload: $UPLINK"
mkdir -p "$DEMO/roundtrip"
echo "== brevlin --until-done -d $DEMO/roundtrip $UPLINK"
client --until-done -d "$DEMO/roundtrip" "$UPLINK" >"$DEMO/roundtrip.out"
BACK="$DEMO/roundtrip/$(basename "$UPLOAD")"
got=$(sha256sum "$BACK" | cut -d' ' -f1)
want=$(sha256sum "$UPLOAD" | cut -d' ' -f1)
echo "   sha256 uploaded:        $want"
echo "   sha256 downloaded back: $got"
if [ "$got" != "$want" ]; then
  echo "== MISMATCH" >&2
  exit 1
fi
echo "== the uploaded file came back byte-identical through its link"
