#!/usr/bin/env bash
# Builds and runs the tests under sanitizers, each in a build folder of its own:
#   asan  build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer over the whole CTest suite
#   tsan  build-tsan/: ThreadSanitizer over the tests where the audio thread, automation threads
#         and the editor on the message thread meet, and over several built VST3 and LV2
#         instances hosted in one process
# Usage: scripts/sanitizers.sh [asan] [tsan]   (both when none is named)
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

    mkdir -p "$folder"
    cmake -S "$root" -B "$folder" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILMA_SANITIZER="$sanitizer" \
        -DQUILMA_ENABLE_LTO=OFF \
        "${options[@]}" > "$folder/configure.log" || { cat "$folder/configure.log"; return 1; }

    nice -n 10 cmake --build "$folder" --parallel "$jobs" "$@"
}

run_asan()
{
    local folder="$root/build-asan"

    # -O1 keeps the instrumented build quick to compile and still fast enough to run;
    # -g1 gives the reports file and line numbers; any undefined behaviour stops the test.
    configure_and_build "$folder" "address,undefined" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all"

    local asan="detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

    cd "$folder"

    # One test at a time: the GUI tests click real windows on the one virtual display. The
    # exhaustive sweeps of the exact maths (label long) would take hours instrumented; CI runs
    # them in the plain build.
    ASAN_OPTIONS="$asan:detect_leaks=1" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -E '^Hosting[.]' -LE long

    # The hosting tests unload the plug-in modules before the process ends, which leaves the
    # modules' own static allocations unattributable, so they run without the leak check.
    ASAN_OPTIONS="$asan:detect_leaks=0" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -R '^Hosting[.]'
}

run_tsan()
{
    local folder="$root/build-tsan"
    configure_and_build "$folder" "thread" -- --target quilma_tests quilma_gui_tests quilma_hosting_tests

    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

    cd "$folder"
    "$folder/tests/quilma_tests" --gtest_filter='ProcessorThreads.*:HostThreads.*'
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$folder/tests/quilma_gui_tests" \
        --gtest_filter='ConcurrentEditorAndAudio.*:EditorTest.EditorsComeAndGoWhileAudioRuns'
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
        *) echo "unknown sanitizer run: $which (asan or tsan)" >&2; exit 2 ;;
    esac
done
