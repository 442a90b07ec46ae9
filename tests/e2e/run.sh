#!/bin/sh
# End-to-end tests of the headless client: the built program against the
# service emulator and an nginx of their own, all on loopback. Every server
# is stopped by its process id.
#
#   sh tests/e2e/run.sh [BUILD_DIR] [UNITTEST_ARGS...]   (default build/linux)
# With arguments (e.g. -v), the files run one after another in one process.
set -e
cd "$(dirname "$0")/../.."
BREVLIN_E2E_BUILD=${1:-build/linux}
export BREVLIN_E2E_BUILD
[ $# -gt 0 ] && shift
if [ ! -x "$BREVLIN_E2E_BUILD/bin/brevlin" ]; then
  echo "no $BREVLIN_E2E_BUILD/bin/brevlin: build it first" >&2
  exit 1
fi
export PYTHONPATH="tools/emulator:tests/e2e"
if [ $# -gt 0 ]; then
  exec /usr/bin/python3 -m unittest discover -s tests/e2e -t tests/e2e -p 'test_*.py' "$@"
fi
# Each test file in a process of its own, JOBS at a time (every file starts
# its own emulator and servers on ports of their own; the tests mostly wait
# on the client). Each file's output is shown when it ends.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
ls tests/e2e/test_*.py | sed 's|.*/||; s|\.py$||' |
  xargs -P "${JOBS:-2}" -I MODULE sh -c '
    started=$(date +%s)
    if /usr/bin/python3 -m unittest MODULE >"$1/MODULE.log" 2>&1; then result=ok; else result=FAILED; echo MODULE >>"$1/failed"; fi
    { echo "--- MODULE: $result ($(( $(date +%s) - started )) s)"; cat "$1/MODULE.log"; } >"$1/MODULE.out"
    cat "$1/MODULE.out"' sh "$logs"
if [ -s "$logs/failed" ]; then
  echo "failed: $(tr '\n' ' ' <"$logs/failed")"
  exit 1
fi
