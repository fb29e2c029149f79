#!/usr/bin/env python3
"""zeqasm and zeqdump --asm as whole processes on a 64 KiB image and its text.

    bench/text_faults.py [--runs N] BUILD_DIR [BUILD_DIR...]

Each BUILD_DIR is a build with the benchmarks (cmake --preset bench, then cmake --build
build/bench), the first one's text_bench writing the inputs. For every build, in interleaved
rounds, it runs zeqasm on the text into a file, zeqasm on a text of one line (the program's
own cost), and zeqdump --asm on the image into a pipe that this script drains (each once
more under GNU time for its peak memory), and reports
for each the median with the 10% and 90% runs of: wall and processor time, minor page
faults and peak resident memory; zeqasm's text rate counts the text's bytes by wall time.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from procs import drained


def spawn(argv):
    """Wall and processor microseconds and minor faults of argv, its output drained."""
    wall, status, u = drained(argv)
    if status != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return wall, (u.ru_utime + u.ru_stime) * 1e6, u.ru_minflt


def run(argv, work):
    """spawn's figures and the peak resident KiB, which GNU time reports: a child of this
    process would start from the peak of the interpreter it was forked from."""
    peak = os.path.join(work, "peak")
    spawn(["/usr/bin/time", "-f", "%M", "-o", peak] + argv)
    with open(peak) as f:
        return spawn(argv) + (int(f.read().split()[-1]),)


def spread(values, fmt):
    v = sorted(values)
    q = lambda p: v[min(len(v) - 1, int(p * len(v)))]
    return f"{fmt(statistics.median(v))} ({fmt(q(0.1))}-{fmt(q(0.9))})"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+", help="bench build directories")
    ap.add_argument("--runs", type=int, default=40)
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(builds[0], "bench", "text_bench"), "--write-inputs", work], check=True)
        text, image, one = (os.path.join(work, n) for n in ("largest.zs", "largest.ZEQ", "one.zs"))
        with open(one, "w") as f:
            f.write(".zeq\n")
        size = os.path.getsize(text)
        cases = []
        for b in builds:
            zeqasm, zeqdump = os.path.join(b, "zeqasm", "zeqasm"), os.path.join(b, "dumper", "zeqdump")
            out = os.path.join(work, "out.ZEQ")
            cases += [(b, "zeqasm text", [zeqasm, text, out]), (b, "zeqasm one line", [zeqasm, one, out]),
                      (b, "zeqdump --asm", [zeqdump, "--asm", image])]
        got = {c[:2]: [] for c in cases}
        for i in range(args.runs):
            for c in cases[i % len(cases):] + cases[:i % len(cases)]:
                got[c[:2]].append(run(c[2], work))
        print(f"text {size} bytes, image {os.path.getsize(image)} bytes; {args.runs} runs each, median (10%-90%)")
        for b, name, _ in cases:
            r = got[(b, name)]
            line = (f"{b}: {name}: wall {spread([x[0] for x in r], lambda v: f'{v:.0f}')} us, "
                    f"cpu {spread([x[1] for x in r], lambda v: f'{v:.0f}')} us, "
                    f"faults {spread([x[2] for x in r], lambda v: f'{v:.0f}')}, "
                    f"peak {spread([x[3] for x in r], lambda v: f'{v:.0f}')} KiB")
            if name == "zeqasm text":
                line += f", {size / statistics.median(x[0] for x in r):.0f} MB/s"
            print(line)


if __name__ == "__main__":
    sys.exit(main())
