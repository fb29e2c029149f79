#!/usr/bin/env python3
"""Two builds of the in-process benchmark against each other.

    bench/ab.py [--rounds N] [--core C] [--filter REGEX] A B

A and B are translate_bench binaries (say, of the last release and of this tree). Both run
pinned to one core, interleaved A B A B, each round once through every benchmark that the
filter selects, taking many short samples of each; the report gives per benchmark the
median, the 10 % point and the minimum of each one's CPU times over all samples and B's
speed-up, A's time over B's, for each. On a shared machine other
work only ever adds time, so the minimum is the steadier of the two figures.
"""
import argparse
import json
import statistics
import subprocess
import sys

# Each round takes REPS samples of about MIN_TIME seconds per benchmark: many short samples
# give a steadier minimum, as fewer of them are hit by other work.
MIN_TIME = 0.002
REPS = 20


def run(binary, core, flt):
    out = subprocess.run(["taskset", "-c", str(core), binary, f"--benchmark_filter={flt}", "--benchmark_format=json",
                          f"--benchmark_min_time={MIN_TIME}",
                          f"--benchmark_repetitions={REPS}"], check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            times.setdefault(b["run_name"], []).append(b["cpu_time"])
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--core", type=int, default=2)
    ap.add_argument("--filter", default="^Translate/")
    args = ap.parse_args()
    times = {args.a: {}, args.b: {}}
    for _ in range(args.rounds):
        for binary in (args.a, args.b):
            for name, t in run(binary, args.core, args.filter).items():
                times[binary].setdefault(name, []).extend(t)
    print(f"CPU time of {args.rounds} interleaved rounds of {REPS} samples on core {args.core}: A {args.a}, B {args.b}")
    print(f"{'benchmark':26} {'A median':>9} {'B median':>9} {'A/B':>6}  {'A 10%':>8} {'B 10%':>8} {'A/B':>6}  "
          f"{'A min':>8} {'B min':>8} {'A/B':>6}")
    tenth = lambda t: sorted(t)[len(t) // 10]
    for name, ta in times[args.a].items():
        tb = times[args.b].get(name, [float("nan")])
        row = [f(ta) / 1 for f in (statistics.median, tenth, min)], [f(tb) for f in (statistics.median, tenth, min)]
        print(f"{name:26} " + "  ".join(f"{a:9.0f} {b:9.0f} {a / b:6.3f}" for a, b in zip(*row)))


if __name__ == "__main__":
    sys.exit(main())
