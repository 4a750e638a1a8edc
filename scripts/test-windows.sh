#!/usr/bin/env bash
# The Windows side: cross-builds the core, velmora-cli and the Qt-free suites
# that apply to Windows with mingw-w64 (build-windows), then runs them under
# Wine in a prefix of that build folder, against the loopback servers of the
# Linux build named as the first argument (default build-test).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath "${1:-build-test}")
build=build-windows
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON \
    -DVELMORA_LINUX_BUILD="$linux_build" "${launcher[@]}"
cmake --build "$build"
status=0
ctest --test-dir "$build" --output-on-failure -j2 || status=$?
# Nothing of Wine stays running, whatever the suites did.
"$build/wine-run.sh" --wait-server || true
exit $status
