#!/bin/sh
# The main job: builds the optimised Linux client and runs it. Until the
# download engine lands, it runs what exists: the test program of the
# portable core.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "${JOBS:-2}"
./build/linux-release/bin/brevlin_tests --gtest_brief=1
