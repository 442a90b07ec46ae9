#!/bin/sh
# Runs every test: the native build (ASan + UBSan), the ThreadSanitizer build,
# both Windows builds (the win64 test program runs under wine64), and each fuzz
# target for a short bounded time. Fails when any of them fails.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
FUZZ_JOBS=${FUZZ_JOBS:-1}
WINE_SHARDS=${WINE_SHARDS:-2}
# Test suites at once in ctest: most of their time they wait on sockets and
# timers, so more of them than cores.
TEST_JOBS=${TEST_JOBS:-4}
# Compiler cache hits across clones of the tree (CI builds in a fresh folder).
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true

sh scripts/install-deps.sh

start=$(date +%s)
mkdir -p build
# Each stage's start goes to a table, per lane (the fuzz lane runs beside the
# Wine stages); the table is printed at the end, also when a stage fails.
STAGES=build/stages.txt
: >"$STAGES"
LANE=main
elapsed() { echo $(( $(date +%s) - start )); }
step() {
  t=$(elapsed)
  echo; echo "=== $* ($t s)"
  printf '%s\t%s\t%s\n' "$LANE" "$t" "$*" >>"$STAGES"
}
# A lane's last stage ends here ("ok" or "failed").
lane_end() { printf '%s\t%s\t%s\n' "$LANE" "$(elapsed)" "-- $1" >>"$STAGES"; }
stage_table() {
  echo
  echo "stage                                                       start   time"
  awk -F '\t' '
    { lane[NR] = $1; at[NR] = $2; name[NR] = $3 }
    END {
      for (i = 1; i <= NR; i++) {
        if (name[i] ~ /^-- /) continue
        end = ""
        for (j = i + 1; j <= NR; j++) if (lane[j] == lane[i]) { end = at[j]; break }
        label = (lane[i] == "main" ? "" : "[" lane[i] "] ") name[i]
        if (end == "") printf "%-58s %6d s      ?\n", label, at[i]
        else printf "%-58s %6d s %4d s\n", label, at[i], end - at[i]
      }
      for (i = 1; i <= NR; i++) if (name[i] ~ /^-- /) printf "%-58s %6d s\n", "[" lane[i] "] " substr(name[i], 4), at[i]
    }' "$STAGES"
}
fuzz_pid=""
fuzz_log=build/fuzz-lane.log
finish() {
  rc=$?
  trap - EXIT
  [ "$rc" -eq 0 ] || lane_end failed
  fuzz_rc=0
  if [ -n "$fuzz_pid" ]; then
    wait "$fuzz_pid" || fuzz_rc=$?
    echo
    echo "=== the fuzz lane's output (it ran beside the Wine stages)"
    cat "$fuzz_log"
  fi
  stage_table
  [ "$rc" -eq 0 ] || echo "FAILED: the main lane's last stage (exit $rc)"
  [ "$fuzz_rc" -eq 0 ] || echo "FAILED: the fuzz lane (exit $fuzz_rc)"
  [ "$rc" -eq 0 ] && [ "$fuzz_rc" -eq 0 ] || exit 1
  echo "all tests passed"
}
trap finish EXIT

step "layering: include directions between the folders of src/"
/usr/bin/python3 scripts/check-includes.py

step "linux: build"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$JOBS"

step "linux: tests (ASan + UBSan)"
ctest --preset linux -j "$TEST_JOBS"

step "emulator: tests"
sh tests/emulator/run.sh

step "linux: end-to-end tests of the headless client"
sh tests/e2e/run.sh build/linux

step "linux-tsan: build"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$JOBS" --target brevlin_tests

step "linux-tsan: tests"
# Every suite runs under ThreadSanitizer (one ctest entry per suite, as in
# the native build) except the ones listed here, one a line: the suite's
# ctest name, then why, e.g.
#   Cases/Example   forks a helper whose own threads the sanitizer cannot follow
# None needs it now.
TSAN_EXCLUDED='
'
tsan_skip=$(echo "$TSAN_EXCLUDED" | awk 'NF && $1 !~ /^#/ { printf "%s%s", sep, $1; sep = "|" }')
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
if [ -n "${TSAN_FILTER:-}" ]; then
  ./build/linux-tsan/bin/brevlin_tests --gtest_filter="$TSAN_FILTER" --gtest_brief=1
else
  ctest --preset linux-tsan -j "$TEST_JOBS" ${tsan_skip:+-E "^($tsan_skip)\$"}
fi
unset TSAN_OPTIONS

step "win32: build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"

step "win64: build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$JOBS"

# The fuzz targets build and run on their own lane while the Wine stages
# below wait on Wine and its windows; their output is shown at the end.
fuzz_lane() {
  LANE=fuzz
  step "fuzz: build"
  cmake --preset fuzz >/dev/null
  # One job: the other core is the Wine stages'.
  cmake --build --preset fuzz -j "$FUZZ_JOBS"

  step "fuzz: ${FUZZ_SECONDS} s per target"
  for f in build/fuzz/bin/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    echo "--- $name"
    log="build/fuzz/$name.log"
    if ! "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$corpus" $seeds >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "$name found a failure (log: $log)"
      exit 1
    fi
    grep -E "^stat::number_of_executed_units" "$log" || tail -n 2 "$log"
  done
  lane_end ok
}

(
  set -e
  trap 'rc=$?; [ "$rc" -eq 0 ] || lane_end failed' EXIT
  fuzz_lane
) >"$fuzz_log" 2>&1 </dev/null &
fuzz_pid=$!

step "win64: tests under wine64 ($WINE_SHARDS shards)"
# The test program runs as WINE_SHARDS processes at once, each with its share
# of the tests (GoogleTest's sharding) and servers of its own that the Windows
# program cannot start itself: an nginx for the HTTP tests and the service
# emulator for the service and FTP tests. The tests mostly wait on sockets.
wine_shard() {
  dir=$(mktemp -d)
  if port=$(sh tests/servers/nginx-for-wine.sh start "$dir/nginx"); then
    export BREVLIN_TEST_NGINX="127.0.0.1:$port"
    BREVLIN_TEST_NGINX_ROOT="Z:$(echo "$dir/nginx/www" | tr / '\\')"
    export BREVLIN_TEST_NGINX_ROOT
  fi
  mkdir -p "$dir/emulator"
  if control=$(sh tests/servers/emulator-for-wine.sh start "$dir/emulator"); then
    export BREVLIN_TEST_EMULATOR="$control"
  fi
  rc=0
  # A test that hangs ends the program with its name (no test here needs
  # more than a minute); the outer limit catches a hang outside any test.
  GTEST_TOTAL_SHARDS=$WINE_SHARDS GTEST_SHARD_INDEX=$1 BREVLIN_TEST_WATCHDOG=300 \
    timeout 1800 sh scripts/wine-run.sh ./build/win64/bin/brevlin_tests.exe --gtest_brief=1 || rc=$?
  sh tests/servers/nginx-for-wine.sh stop "$dir/nginx"
  sh tests/servers/emulator-for-wine.sh stop "$dir/emulator"
  rm -rf "$dir"
  return "$rc"
}
# The shards share one prefix: made before they start.
[ -d build/wineprefix ] || /usr/bin/python3 tests/gui/harness.py prefix build/wineprefix
shard=0
shard_pids=""
while [ "$shard" -lt "$WINE_SHARDS" ]; do
  wine_shard "$shard" >"build/wine-shard-$shard.log" 2>&1 </dev/null &
  shard_pids="$shard_pids $!"
  shard=$((shard + 1))
done
wine_rc=0
shard=0
for pid in $shard_pids; do
  rc=0
  wait "$pid" || rc=$?
  echo "--- shard $shard of $WINE_SHARDS: exit $rc"
  cat "build/wine-shard-$shard.log"
  [ "$rc" -eq 0 ] || wine_rc=$rc
  shard=$((shard + 1))
done
[ "$wine_rc" -eq 0 ]

step "win64: the window layer under wine64 + Xvfb"
sh tests/gui/win/run.sh build/win64

step "win64: the updater program under wine64 + Xvfb"
sh tests/gui/updater/run.sh build/win64

step "win64: the GUI test driver under wine64 + Xvfb"
sh tests/gui/driver/run.sh build/win64

step "win64: the installer under wine64 + Xvfb"
sh tests/gui/installer/run.sh build/win64

step "win64: the client Brevlin.exe under wine64 + Xvfb, against the emulator"
sh tests/gui/client/run.sh build/win64

step "win64: the client's dialogs under wine64 + Xvfb, against the emulator"
sh tests/gui/dialogs/run.sh build/win64

step "win64: shutdown after transfers under wine64 + Xvfb, against the emulator"
sh tests/gui/shutdown/run.sh build/win64

step "win64: the update run under wine64"
sh tests/gui/update/run.sh build/win64

lane_end ok
