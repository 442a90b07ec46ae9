#!/bin/sh
# The update run of the installed client under wine64 on a virtual X display,
# against the service emulator (tests/gui/update/update_test.py).
#   tests/gui/update/run.sh [WIN64_BUILD_DIR] [--display N] [--docs] [CASE...]   (default build/win64)
# The client it updates to is this source configured with the version text
# 1.72 in WIN64_BUILD_DIR-next, with the same toolchain, build type, package
# key and mask; only the client program is built there, and the compiler
# cache gives back every object that does not depend on the version.
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=build/win64
case "${1:-}" in ""|-*) ;; *) BUILD=$1; shift ;; esac
BUILD=$(cd "$BUILD" && pwd)
NEXT=$BUILD-next
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
KEY=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["key"])' \
  "$BUILD/generated/package_settings.json")
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR=true
start=$(date +%s)
cmake -S "$ROOT" -B "$NEXT" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(cache CMAKE_TOOLCHAIN_FILE)" \
  -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
  -DBREVLIN_SERVICE_HOST_OVERRIDE="$(cache BREVLIN_SERVICE_HOST_OVERRIDE)" \
  -DBREVLIN_PACKAGE_MASK="$(cache BREVLIN_PACKAGE_MASK)" -DBREVLIN_UPDATE_KEY_FILE="$KEY" \
  -DBREVLIN_TESTS=OFF -DBREVLIN_VERSION_TEXT=1.72 -DBREVLIN_USER_AGENT=Brevlin/1.72 >/dev/null
cmake --build "$NEXT" -j "${JOBS:-2}" --target Brevlin >/dev/null
echo "the 1.72 client built in $(( $(date +%s) - start )) s"
BREVLIN_NEXT_CLIENT="$NEXT/bin/Brevlin.exe" exec /usr/bin/python3 "$ROOT/tests/gui/update/update_test.py" "$BUILD" "$@"
