#!/bin/sh
# Runs the service emulator's own tests (python3 from Debian, standard library
# and python3-pyftpdlib). Each test module starts its own emulator on loopback
# and stops it, and every server it started, by process id.
set -e
cd "$(dirname "$0")/../.."
PYTHONPATH="tools/emulator:tests/emulator" exec /usr/bin/python3 -m unittest discover \
  -s tests/emulator -t tests/emulator -p 'test_*.py' "$@"
