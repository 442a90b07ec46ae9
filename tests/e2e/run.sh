#!/bin/sh
# End-to-end tests of the headless client: the built program against the
# service emulator and an nginx of their own, all on loopback. Every server
# is stopped by its process id.
#
#   sh tests/e2e/run.sh [BUILD_DIR]      (default build/linux)
set -e
cd "$(dirname "$0")/../.."
BREVLIN_E2E_BUILD=${1:-build/linux}
export BREVLIN_E2E_BUILD
[ $# -gt 0 ] && shift
if [ ! -x "$BREVLIN_E2E_BUILD/bin/brevlin" ]; then
  echo "no $BREVLIN_E2E_BUILD/bin/brevlin: build it first" >&2
  exit 1
fi
PYTHONPATH="tools/emulator:tests/e2e" exec /usr/bin/python3 -m unittest discover \
  -s tests/e2e -t tests/e2e -p 'test_*.py' "$@"
