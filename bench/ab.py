#!/usr/bin/env python3
"""Two builds of the in-process benchmark against each other.

    bench/ab.py [--rounds N] [--core C] [--filter REGEX] A B

A and B are translate_bench binaries (say, of the last release and of this tree). Both run
pinned to one core, interleaved A B A B, each round once through every benchmark that the
filter selects; the report gives per benchmark the median and the minimum CPU time of each
over the rounds and B's speed-up, A's time over B's, for both. On a shared machine other
work only ever adds time, so the minimum is the steadier of the two figures.
"""
import argparse
import json
import statistics
import subprocess
import sys

MIN_TIME = 0.02  # seconds per benchmark and round: many short samples give a steadier minimum


def run(binary, core, flt):
    out = subprocess.run(["taskset", "-c", str(core), binary, f"--benchmark_filter={flt}", "--benchmark_format=json",
                          f"--benchmark_min_time={MIN_TIME}"], check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["cpu_time"] for b in json.loads(out)["benchmarks"]}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--core", type=int, default=2)
    ap.add_argument("--filter", default="^Translate/")
    args = ap.parse_args()
    times = {args.a: {}, args.b: {}}
    for _ in range(args.rounds):
        for binary in (args.a, args.b):
            for name, t in run(binary, args.core, args.filter).items():
                times[binary].setdefault(name, []).append(t)
    print(f"CPU time of {args.rounds} interleaved rounds on core {args.core}: A {args.a}, B {args.b}")
    print(f"{'benchmark':32} {'A median':>10} {'B median':>10} {'A/B':>7} {'A min':>10} {'B min':>10} {'A/B':>7}")
    for name, ta in times[args.a].items():
        tb = times[args.b].get(name, [float("nan")])
        a, b = statistics.median(ta), statistics.median(tb)
        print(f"{name:32} {a:10.0f} {b:10.0f} {a / b:7.3f} {min(ta):10.0f} {min(tb):10.0f} {min(ta) / min(tb):7.3f}")


if __name__ == "__main__":
    sys.exit(main())
