#!/bin/sh
# Starts or stops one nginx on 127.0.0.1 for the Windows test program under
# Wine, which cannot start a Linux program itself. The configuration is the
# one the native tests use (nginx.conf.in), in the folder given.
#   nginx-for-wine.sh start DIR   prints the port; the document root is DIR/www
#   nginx-for-wine.sh stop DIR    stops it by the process id it recorded
set -e
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1
dir=$2
[ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
case "$cmd" in
start)
  [ -x /usr/sbin/nginx ] || { echo "nginx-for-wine: no nginx" >&2; exit 1; }
  mkdir -p "$dir/www"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  sed -e "s|@PREFIX@|$dir|g" -e "s|@PORT@|$port|g" -e "s|@ROOT@|$dir/www|g" \
    "$here/nginx.conf.in" >"$dir/nginx.conf"
  /usr/sbin/nginx -p "$dir" -c "$dir/nginx.conf" >"$dir/nginx.out" 2>&1 &
  echo $! >"$dir/server.pid"
  i=0
  until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -ge 50 ] || ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
      echo "nginx-for-wine: nginx did not start" >&2
      cat "$dir/error.log" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
  echo "$port" >"$dir/port"
  echo "$port"
  ;;
stop)
  if [ -s "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
