#!/usr/bin/env bash
# Runs the built LV2 plug-in in a real LV2 host: jalv.gtk3, with the plug-in's own editor, on a
# virtual display (Xvfb), on a JACK server of its own with the dummy back end. A metronome feeds the
# plug-in, jack_rec records what comes out, once with the output gain at -15 dB and once at +15 dB
# (drive 5 both times). The clicks are quiet (0.05) so that even +15 dB of output gain on the
# driven preamp's output stays below full scale. The check: the editor opens, both recordings carry sound, nothing clips
# or turns into garbage, the two levels differ by the 30 dB asked for, and the host is still
# running at the end and closes when asked.
#
# Uses build/ (scripts/build.sh builds the LV2 there if it is missing). JUCE's LV2 parameters are
# atom-message parameters; jalv names them after the last path segment of their URI,
# "<plug-in URI>:input_gain", so "-c quilma_input_gain=5" sets the drive.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bundle_dir="$root/build/Quilma_artefacts/Release/LV2"

"$root/scripts/setup-deps.sh"

if [ ! -f "$bundle_dir/Quilma.lv2/manifest.ttl" ] || [ ! -f "$root/build/quilma-project.env" ]; then
    "$root/scripts/build.sh" --target Quilma_LV2
fi

# QUILMA_LV2_URI, as CMake gave it to the plug-in.
. "$root/build/quilma-project.env"
uri="$QUILMA_LV2_URI"

work="$(mktemp -d)"
export JACK_DEFAULT_SERVER="quilma-check-$$"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$bundle_dir"

pids=()
cleanup()
{
    # Newest first, so the metronome leaves before its server: a JACK client told to stop once its
    # server has gone can wait for it for ever. Whatever is still there after five seconds is killed.
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for _ in $(seq 1 50); do
        kill -0 "${pids[@]}" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail()
{
    echo "jalv check failed: $*" >&2
    for log in "$work"/*.log; do
        echo "---- $(basename "$log")" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}

wait_for_port()
{
    for _ in $(seq 1 100); do
        jack_lsp 2>/dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    fail "port $1 never appeared"
}

# One virtual display for both runs; it tells its display number once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 > "$work/jackd.log" 2>&1 &
pids+=($!)
wait_for_port system:playback_1

jack_metro -n metronome -b 480 -f 440 -A 0.05 -D 100 > "$work/metronome.log" 2>&1 &
pids+=($!)
wait_for_port metronome:480_bpm

record()
{
    local gain="$1" jalv_pid
    jalv.gtk3 --jack-name quilma -x -c quilma_input_gain=5 -c "quilma_output_gain=$gain" "$uri" \
        > "$work/jalv$gain.log" 2>&1 &
    jalv_pid=$!
    pids+=("$jalv_pid")

    wait_for_port quilma:audio_out_2
    jack_connect metronome:480_bpm quilma:audio_in_1
    jack_connect metronome:480_bpm quilma:audio_in_2

    # Let the output gain glide to its value before recording; by then the editor is up.
    sleep 1.5
    xwininfo -root -tree | grep -q " 300x480+" || fail "the plug-in's editor did not open (gain $gain)"

    timeout 20 jack_rec -f "$work/out$gain.wav" -d 2 -b 32 quilma:audio_out_1 quilma:audio_out_2 \
        > "$work/jack_rec$gain.log" 2>&1 || fail "jack_rec did not finish"

    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 stopped while playing (gain $gain)"
    kill -INT "$jalv_pid"

    for _ in $(seq 1 100); do
        kill -0 "$jalv_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "jalv.gtk3 did not close (gain $gain)"
}

record -15
record 15

python3 - "$work/out-15.wav" "$work/out15.wav" <<'EOF' || fail "the recordings are wrong"
import array, math, sys, wave

def level(path):
    with wave.open(path) as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 4, "unexpected recording format"
        samples = array.array("i", w.readframes(w.getnframes()))
    assert len(samples) > 48000, "recording too short"
    # jack_rec writes a non-finite float as the most negative integer.
    assert min(samples) > -2**31, "non-finite or clipped output"
    x = [s / 2**31 for s in samples]
    peak = max(abs(v) for v in x)
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    print("%s: rms %.6f, peak %.6f" % (path.rsplit("/", 1)[1], rms, peak))
    assert peak < 0.99, "output clips"
    return rms

quiet, loud = level(sys.argv[1]), level(sys.argv[2])
assert quiet > 1e-4, "no sound at -15 dB"
ratio_db = 20 * math.log10(loud / quiet)
print("output gain -15 dB to +15 dB: %.2f dB" % ratio_db)
assert 28.0 < ratio_db < 32.0, "the output gain did not reach the plug-in"
EOF

echo "jalv check passed"
