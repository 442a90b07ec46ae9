#!/bin/sh
# The GUI test driver against its stand-in window, under wine64 on a virtual
# X display (the first free one, or --display N) in a fresh Wine prefix.
#   tests/gui/driver/run.sh [WIN64_BUILD_DIR] [--display N]   (default build/win64)
exec /usr/bin/python3 "$(dirname "$0")/driver_test.py" "$@"
