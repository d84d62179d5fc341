#!/usr/bin/env bash
# libFuzzer on the processor's saved-state reading, with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer on, for QUILMA_FUZZ_SECONDS (60). It starts from the seeds in
# tests/fuzz/corpus/ and keeps what it finds in build-asan/fuzz-corpus/; a crash, a leak, a
# sanitizer report or a broken invariant leaves the offending input in build-asan/ and fails the
# run. The mutations follow a fixed seed (QUILMA_FUZZ_SEED, default 1), so a run repeats what an
# earlier one on the same seed tried; QUILMA_FUZZ_SEED=0 lets libFuzzer pick a new one.
# The fuzzer comes from the AddressSanitizer build, whose code carries the fuzzer's coverage
# instrumentation, so it compiles nothing of its own.
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/sanitizers.sh" fuzz
