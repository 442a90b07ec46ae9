#!/bin/sh
# Runs every test: the native build (ASan + UBSan), the ThreadSanitizer build,
# both Windows builds (the win64 test program runs under wine64), and each fuzz
# target for a short bounded time. Fails when any of them fails.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

sh scripts/install-deps.sh

start=$(date +%s)
step() { echo; echo "=== $* ($(( $(date +%s) - start )) s)"; }

step "linux: build"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$JOBS"

step "linux: tests (ASan + UBSan)"
ctest --preset linux -j "$JOBS"

step "emulator: tests"
sh tests/emulator/run.sh

step "linux-tsan: build"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$JOBS" --target brevlin_tests

step "linux-tsan: tests"
# The suites that exercise threads run under ThreadSanitizer.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ./build/linux-tsan/bin/brevlin_tests --gtest_filter="${TSAN_FILTER:-*}" --gtest_brief=1

step "win32: build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"

step "win64: build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$JOBS"

step "win64: tests under wine64"
sh scripts/wine-run.sh ./build/win64/bin/brevlin_tests.exe --gtest_brief=1

step "fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"

step "fuzz: ${FUZZ_SECONDS} s per target"
for f in build/fuzz/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  echo "--- $name"
  "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 "$corpus" $seeds 2>&1 | tail -n 3
done

step "all tests passed"
