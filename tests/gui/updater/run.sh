#!/bin/sh
# The updater program under wine64 on a virtual X display: each case in a
# fresh Wine prefix with stub programs that record that they were started.
#   tests/gui/updater/run.sh [WIN64_BUILD_DIR]     (default build/win64)
exec /usr/bin/python3 "$(dirname "$0")/updater_gui_test.py" "$@"
