#!/bin/sh
# Shutdown after transfers: the installed Brevlin.exe under wine64 on a
# virtual X display, against the service emulator, with the test seam that
# records the shutdown instead of ending the session.
#   tests/gui/shutdown/run.sh [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]   (default build/win64)
# --docs also writes the countdown's screenshots to docs/screenshots/.
exec /usr/bin/python3 "$(dirname "$0")/shutdown_test.py" "$@"
