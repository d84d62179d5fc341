#!/usr/bin/env bash
# Builds and runs the tests under sanitizers, each in a build folder of its own:
#   asan  build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer over the whole CTest suite,
#         built with clang and libFuzzer's coverage instrumentation so the saved-state fuzzer
#         comes from the same build
#   fuzz  the saved-state fuzzer from build-asan/ (scripts/fuzz.sh), QUILMA_FUZZ_SECONDS long
#   tsan  build-tsan/: ThreadSanitizer over the tests where the audio thread, automation threads
#         and the editor on the message thread meet, and over several built VST3 and LV2
#         instances hosted in one process; only those programs are compiled
# Usage: scripts/sanitizers.sh [asan] [tsan] [fuzz]   (asan and tsan when none is named)
# Any sanitizer report fails the run. Builds are incremental and go through ccache.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suppressions="$root/tests/sanitizers"
jobs="${QUILMA_JOBS:-2}"
export CCACHE_BASEDIR="$root"

"$root/scripts/setup-deps.sh"

# configure_and_build <folder> <sanitizer> [cmake options...] -- [build options...]
configure_and_build()
{
    local folder="$1" sanitizer="$2"
    shift 2
    local options=()

    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift

    # Configured again only when the options change: configuring regenerates the embedded resources,
    # which would relink every program.
    local arguments=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILMA_SANITIZER="$sanitizer"
                     -DQUILMA_ENABLE_LTO=OFF "${options[@]}")
    local stamp="$folder/quilma-configured-with"
    mkdir -p "$folder"
    if [ ! -f "$folder/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${CC:-} ${CXX:-} ${arguments[*]}" ]; then
        rm -f "$stamp"
        cmake -S "$root" -B "$folder" "${arguments[@]}" > "$folder/configure.log" \
            || { cat "$folder/configure.log"; return 1; }
        echo "${CC:-} ${CXX:-} ${arguments[*]}" > "$stamp"
    fi

    nice -n 10 cmake --build "$folder" --parallel "$jobs" "$@"
}

asan_folder="$root/build-asan"

build_asan()
{
    # -O1 keeps the instrumented build quick to compile and still fast enough to run; line tables
    # give the reports file and line numbers; any undefined behaviour stops the program.
    CC=clang CXX=clang++ configure_and_build "$asan_folder" "address,undefined,fuzzer-no-link" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" \
        -- "$@"
}

run_asan()
{
    build_asan

    local asan="detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"

    cd "$asan_folder"

    # The tests that click real windows take turns on the one virtual display (CTest's resource
    # lock); the rest run beside them. The exhaustive sweeps of the exact maths (label long) would
    # take hours instrumented; CI runs them in the plain build.
    ASAN_OPTIONS="$asan:detect_leaks=1" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --output-on-failure --parallel "$jobs" -E '^Hosting[.]' -LE long

    # The hosting tests unload the plug-in modules before the process ends, which leaves the
    # modules' own static allocations unattributable, so they run without the leak check.
    ASAN_OPTIONS="$asan:detect_leaks=0" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -R '^Hosting[.]'
}

run_fuzz()
{
    local seconds="${QUILMA_FUZZ_SECONDS:-60}" seed="${QUILMA_FUZZ_SEED:-1}" corpus="$asan_folder/fuzz-corpus"

    build_asan --target quilma_state_fuzzer
    mkdir -p "$corpus"
    cd "$asan_folder"

    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp" \
        "$asan_folder/tests/fuzz/quilma_state_fuzzer" -seed="$seed" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 "$corpus" "$root/tests/fuzz/corpus"
}

run_tsan()
{
    local folder="$root/build-tsan"
    configure_and_build "$folder" "thread" -- --target quilma_thread_tests quilma_hosting_tests

    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

    cd "$folder"
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$folder/tests/quilma_thread_tests" \
        --gtest_filter='ProcessorThreads.*:HostThreads.*:ConcurrentEditorAndAudio.*:EditorTest.EditorsComeAndGoWhileAudioRuns'
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        "$folder/tests/hosting/quilma_hosting_tests_artefacts/RelWithDebInfo/quilma_hosting_tests" \
        --gtest_filter='MultipleInstances.*'
}

selected=("$@")
[ ${#selected[@]} -eq 0 ] && selected=(asan tsan)

for which in "${selected[@]}"; do
    case "$which" in
        asan) (run_asan) ;;
        tsan) (run_tsan) ;;
        fuzz) (run_fuzz) ;;
        *) echo "unknown sanitizer run: $which (asan, tsan or fuzz)" >&2; exit 2 ;;
    esac
done
