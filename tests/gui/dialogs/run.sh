#!/bin/sh
# The client's dialogs under wine64 on a virtual X display (the first free
# one, or --display N) in a fresh Wine prefix, after a silent install,
# against the service emulator, driven by the GUI test driver.
#   tests/gui/dialogs/run.sh [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]   (default build/win64)
# --docs also writes the screenshots, cut to each dialog, to docs/screenshots/.
exec /usr/bin/python3 "$(dirname "$0")/dialogs_test.py" "$@"
