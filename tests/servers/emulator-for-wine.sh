#!/bin/sh
# Starts or stops one service emulator (tools/emulator) for the Windows test
# program under Wine, which cannot start python itself. The test program
# finds it through BREVLIN_TEST_EMULATOR=127.0.0.1:CONTROLPORT.
#   emulator-for-wine.sh start DIR   prints 127.0.0.1:CONTROLPORT; state in DIR
#   emulator-for-wine.sh stop DIR    stops it by the process id it recorded
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cmd=$1
dir=$2
[ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
case "$cmd" in
start)
  [ -x /usr/bin/python3 ] || { echo "emulator-for-wine: no python3" >&2; exit 1; }
  mkdir -p "$dir"
  # A reused folder may hold the endpoints of an earlier run.
  rm -f "$dir/endpoints.json"
  /usr/bin/python3 "$root/tools/emulator/brevlin_emulator.py" --state-dir "$dir" --port 0 \
    >"$dir/emulator.out" 2>"$dir/emulator.err" &
  echo $! >"$dir/emulator.pid"
  # endpoints.json appears once everything listens.
  read_control='import json, sys; print(json.load(open(sys.argv[1]))["control"])'
  i=0
  until control=$(/usr/bin/python3 -c "$read_control" "$dir/endpoints.json" 2>/dev/null); do
    i=$((i + 1))
    if [ $i -ge 300 ] || ! kill -0 "$(cat "$dir/emulator.pid")" 2>/dev/null; then
      echo "emulator-for-wine: the emulator did not start" >&2
      cat "$dir/emulator.err" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
  echo "$control"
  ;;
stop)
  if [ -s "$dir/emulator.pid" ]; then
    pid=$(cat "$dir/emulator.pid")
    # On SIGTERM it stops nginx and the FTP servers by their process ids.
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 200 ]; do
      i=$((i + 1))
      sleep 0.1
    done
    rm -f "$dir/emulator.pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
