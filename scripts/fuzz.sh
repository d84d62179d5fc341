#!/usr/bin/env bash
# Builds the saved-state fuzzer with clang's libFuzzer (AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ and runs it for a bounded time, 60 seconds unless
# QUILMA_FUZZ_SECONDS says otherwise. It starts from the seeds in tests/fuzz/corpus/ and keeps
# what it finds in build-fuzz/corpus/; a crash, a leak, a sanitizer report or a broken invariant
# leaves the offending input in build-fuzz/ and fails the run. The mutations follow a fixed seed
# (QUILMA_FUZZ_SEED, default 1), so a run repeats what an earlier one on the same seed tried;
# QUILMA_FUZZ_SEED=0 lets libFuzzer pick a new one for longer exploring runs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${QUILMA_FUZZ_SECONDS:-60}"
seed="${QUILMA_FUZZ_SEED:-1}"
jobs="${QUILMA_JOBS:-2}"
export CCACHE_BASEDIR="$root"

"$root/scripts/setup-deps.sh"

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" \
    -DQUILMA_SANITIZER="fuzzer-no-link,address,undefined" > "$build/configure.log" \
    || { cat "$build/configure.log"; exit 1; }

nice -n 10 cmake --build "$build" --parallel "$jobs" --target quilma_state_fuzzer

mkdir -p "$build/corpus"
cd "$build"

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

"$build/quilma_state_fuzzer" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 "$build/corpus" "$root/tests/fuzz/corpus"
