#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# from scratch and runs every suite through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/format.sh --check
build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TESTS=ON -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j2 2>&1 | tee "$build/ctest.log"
# The Windows programs, built with mingw-w64 and run under Wine against this
# build's loopback servers.
scripts/test-windows.sh "$build"
# A short smoke run of every fuzz harness (clang build in build-fuzz).
scripts/fuzz.sh all "${VELMORA_FUZZ_SECONDS:-3}"
# The suites' summary last, where it is seen first.
grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1
