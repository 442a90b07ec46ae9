#!/bin/sh
# Starts or stops one service emulator (tools/emulator) for the Windows test
# program under Wine, which cannot start python itself. The test program
# finds it through BREVLIN_TEST_EMULATOR=127.0.0.1:CONTROLPORT. The start is
# the one every caller uses (tools/emulator/control.py).
#   emulator-for-wine.sh start DIR   prints 127.0.0.1:CONTROLPORT; state in DIR
#   emulator-for-wine.sh stop DIR    stops it by the process id it recorded
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ -x /usr/bin/python3 ] || { echo "emulator-for-wine: no python3" >&2; exit 1; }
exec /usr/bin/python3 "$root/tools/emulator/control.py" "$@"
