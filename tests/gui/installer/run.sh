#!/bin/sh
# The installer under wine64 on a virtual X display (the first free one, or
# --display N) in a fresh Wine prefix, driven by the GUI test driver.
#   tests/gui/installer/run.sh [WIN64_BUILD_DIR] [--display N]   (default build/win64)
exec /usr/bin/python3 "$(dirname "$0")/installer_test.py" "$@"
