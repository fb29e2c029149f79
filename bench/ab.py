#!/usr/bin/env python3
"""Two builds of the in-process benchmark against each other.

    bench/ab.py [--rounds N] [--core C] [--filter REGEX] [--cold N] [--rename OLD=NEW ...] A B

A and B are translate_bench binaries (say, of the last release and of this tree). Both run
pinned to one core, interleaved A B A B, each round once through every benchmark that the
filter selects (by default the varied and the repeated inputs), taking many short samples
of each; the report gives per benchmark the median, the 10 % point and the minimum of each
one's CPU times over all samples and B's speed-up, A's time over B's, for each. On a shared
machine other work only ever adds time, so the minimum is the steadier of the two figures.
When A is an older landing whose benchmarks have other names, --rename OLD=NEW (as often
as needed) reports A's benchmark OLD as NEW, beside B's; the filter selects by the new names.

Each round then starts each binary N times (default 5) with --cold, a fresh process whose
first translation of the largest mixed input is timed beside its warm calls; the report
gives the medians of the first call, of the warm call and of their ratio, with the ratio's
10 % and 90 % points, the minor page faults of the first call and what one fault costs. A
build that reports warm calls taken between calls on other inputs (between_ns) gets the
first call's ratio to those too, and the pages of the input and of the image: a call taken
again and again has trained the predictors.
"""
import argparse
import json
import re
import statistics
import subprocess
import sys

# Each round takes REPS samples of about MIN_TIME seconds per benchmark: many short samples
# give a steadier minimum, as fewer of them are hit by other work.
MIN_TIME = 0.002
REPS = 20


def run(binary, core, flt, rename):
    wanted = "|".join([f"({flt})"] + [f"^{re.escape(old)}$" for old in rename])
    out = subprocess.run(["taskset", "-c", str(core), binary, f"--benchmark_filter={wanted}", "--benchmark_format=json",
                          f"--benchmark_min_time={MIN_TIME}", f"--benchmark_repetitions={REPS}"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        name = rename.get(b["run_name"], b["run_name"])
        if b.get("run_type") == "iteration" and re.search(flt, name):
            times.setdefault(name, []).append(b["cpu_time"])
    return times


def cold(binary, core):
    out = subprocess.run(["taskset", "-c", str(core), binary, "--cold"], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--core", type=int, default=2)
    ap.add_argument("--filter", default="^(Varied|Repeated)/")
    ap.add_argument("--cold", type=int, default=5, help="fresh processes per binary and round")
    ap.add_argument("--rename", action="append", default=[], metavar="OLD=NEW", help="A's benchmark OLD is B's NEW")
    args = ap.parse_args()
    # Kept by side, not by path, so that a build can be run against itself.
    sides = {"A": args.a, "B": args.b}
    rename = {"A": dict(r.split("=", 1) for r in args.rename), "B": {}}
    times = {"A": {}, "B": {}}
    starts = {"A": [], "B": []}
    for _ in range(args.rounds):
        for side, binary in sides.items():
            for name, t in run(binary, args.core, args.filter, rename[side]).items():
                times[side].setdefault(name, []).extend(t)
        for _ in range(args.cold):
            for side, binary in sides.items():
                starts[side].append(cold(binary, args.core))
    print(f"CPU time of {args.rounds} interleaved rounds of {REPS} samples on core {args.core}: A {args.a}, B {args.b}")
    print(f"{'benchmark':26} {'A median':>9} {'B median':>9} {'A/B':>6}  {'A 10%':>8} {'B 10%':>8} {'A/B':>6}  "
          f"{'A min':>8} {'B min':>8} {'A/B':>6}")
    tenth = lambda t: sorted(t)[len(t) // 10]
    for name, ta in times["A"].items():
        tb = times["B"].get(name, [float("nan")])
        row = [f(ta) / 1 for f in (statistics.median, tenth, min)], [f(tb) for f in (statistics.median, tenth, min)]
        print(f"{name:26} " + "  ".join(f"{a:9.0f} {b:9.0f} {a / b:6.3f}" for a, b in zip(*row)))
    if args.cold == 0:
        return
    print(f"first call in a fresh process, {len(starts['A'])} processes each (ns; first/warm with its "
          "10%-90% points; minor faults of the first call, and what one fault costs)")
    for label, s in starts.items():
        ratio = sorted(x["first_ns"] / x["warm_ns"] for x in s)
        med = lambda k: statistics.median(x[k] for x in s)
        between = ""
        if all("between_ns" in x for x in s):
            r = sorted(x["first_ns"] / x["between_ns"] for x in s)
            between = (f"  between {med('between_ns'):8.0f}  first/between {statistics.median(r):.3f} "
                       f"({tenth(r):.3f}-{r[len(r) * 9 // 10]:.3f})  pages: input {med('input_pages'):.0f}, "
                       f"image {med('image_pages'):.0f}")
        print(f"{label}: first {med('first_ns'):8.0f}  second {med('second_ns'):8.0f}  warm {med('warm_ns'):8.0f}  "
              f"first/warm {statistics.median(ratio):.3f} ({tenth(ratio):.3f}-{ratio[len(ratio) * 9 // 10]:.3f}){between}  "
              f"faults {med('first_faults'):.0f} at {med('fault_ns'):.0f} each")


if __name__ == "__main__":
    sys.exit(main())
