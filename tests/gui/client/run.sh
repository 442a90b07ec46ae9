#!/bin/sh
# The Windows client Brevlin.exe under wine64 on a virtual X display (the
# first free one, or --display N) in a fresh Wine prefix, after a silent
# install, against the service emulator, driven by the GUI test driver.
#   tests/gui/client/run.sh [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]   (default build/win64)
# --docs also writes the screenshots, cut to the window, to docs/screenshots/.
exec /usr/bin/python3 "$(dirname "$0")/client_test.py" "$@"
