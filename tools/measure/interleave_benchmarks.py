#!/usr/bin/python3
"""Runs two builds of quilma_benchmarks in turns and prints the median of each figure per build.

On a shared machine the speed drifts by tens of per cent over minutes; running the two builds
alternately, round after round, lets the drift fall on both alike, and the ratio column compares
figures taken minutes apart at most.

    tools/measure/interleave_benchmarks.py OLD_BINARY NEW_BINARY --filter REGEX [--rounds 5]

Figures: the CPU time of each benchmark, and its per_sample, x_realtime and maths_*/step_*
counters where it has them.
"""

import argparse
import json
import statistics
import subprocess
import sys

COUNTERS = ("per_sample", "x_realtime")
COUNTER_PREFIXES = ("maths_", "step_", "networks_us", "resampling_us")


def run(binary, pattern):
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b["name"]
        figures[(name, "cpu_" + b["time_unit"])] = b["cpu_time"]
        for key, value in b.items():
            if key == "per_sample":
                figures[(name, "per_sample_ns")] = value * 1e9  # reported in seconds
            elif key in COUNTERS or key.startswith(COUNTER_PREFIXES):
                figures[(name, key)] = value
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--filter", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    samples = ({}, {})
    for r in range(args.rounds):
        for side, binary in enumerate((args.old, args.new)):
            for key, value in run(binary, args.filter).items():
                samples[side].setdefault(key, []).append(value)
        print(f"round {r + 1} of {args.rounds} done", file=sys.stderr)

    print(f"{'benchmark':<80} {'figure':<18} {'old':>10} {'new':>10} {'new/old':>8}")
    for key in sorted(set(samples[0]) | set(samples[1])):
        old = statistics.median(samples[0][key]) if key in samples[0] else None
        new = statistics.median(samples[1][key]) if key in samples[1] else None
        ratio = f"{new / old:8.3f}" if old and new else f"{'':>8}"
        show = lambda v: f"{v:10.2f}" if v is not None else f"{'-':>10}"
        print(f"{key[0]:<80} {key[1]:<18} {show(old)} {show(new)} {ratio}")


if __name__ == "__main__":
    main()
