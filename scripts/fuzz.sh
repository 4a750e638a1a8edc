#!/usr/bin/env bash
# Builds the libFuzzer harness fuzz/NAME.cpp with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for SECONDS, seeded from
# tests/fixtures. NAME "all" runs every harness in turn; "list" names them.
#   scripts/fuzz.sh json_document 60
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/fuzz.sh NAME|all|list SECONDS}
seconds=${2:-60}
build=${VELMORA_FUZZ_BUILD:-build-fuzz}

names=()
for source in fuzz/*.cpp; do names+=("$(basename "$source" .cpp)"); done
if [ "$name" = list ]; then
    printf '%s\n' "${names[@]}"
    exit 0
fi
if [ "$name" != all ] && [ ! -f "fuzz/$name.cpp" ]; then
    echo "scripts/fuzz.sh: no harness fuzz/$name.cpp (scripts/fuzz.sh list)" >&2
    exit 2
fi
[ "$name" = all ] && targets=("${names[@]}") || targets=("$name")

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${VELMORA_FUZZ_CXX:-clang++}" -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
    >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "${targets[@]}"; do
    # New inputs go to the harness's own corpus; the fixtures are only read.
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzz_$target: ${seconds} s"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 "$corpus" tests/fixtures 2>"$build/fuzz_$target.log" ||
        { tail -n 60 "$build/fuzz_$target.log" >&2; exit 1; }
    grep -E '^stat::number_of_executed_runs' "$build/fuzz_$target.log" || true
done
