#!/usr/bin/env python3
"""zeqdump as a whole process against cat printing zeqdump's own output.

    bench/dump_compare.py [--runs N] BUILD_DIR

BUILD_DIR is a release build (build/release); the two inputs come from the benchmark
(cmake --preset bench && cmake --build --preset bench writes build/bench). For the largest
valid image and a 1 MiB image of one-byte instructions it reports, over interleaved pairs
(zeqdump then cat, or cat then zeqdump in turn), each writing into a pipe that this script
drains: the median ratio of wall times with its spread, and zeqdump's peak memory.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from procs import drained


def run(argv):
    """Wall microseconds and peak resident KiB of argv, its output drained from a pipe."""
    wall, _, usage = drained(argv)
    return wall, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", help="the release build directory")
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--bench-build", default=None, help="the bench build directory (default: build/bench beside BUILD)")
    args = ap.parse_args()
    zeqdump = os.path.abspath(os.path.join(args.build, "dumper", "zeqdump"))
    bench = os.path.abspath(os.path.join(args.bench_build or os.path.join(args.build, "..", "bench"), "bench", "dump_bench"))
    cat = "/bin/cat"
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([bench, "--write-inputs", work], check=True)
        for name in ("largest.ZEQ", "onebyte.ZEQ"):
            image, text = os.path.join(work, name), os.path.join(work, name + ".txt")
            with open(text, "wb") as out:
                subprocess.run([zeqdump, image], stdout=out)
            ratios, peaks, tz, tc = [], [], [], []
            for i in range(args.runs):
                order = [[zeqdump, image], [cat, text]]
                if i % 2:
                    order.reverse()
                got = {tuple(a): run(a) for a in order}
                z, c = got[(zeqdump, image)], got[(cat, text)]
                tz.append(z[0])
                tc.append(c[0])
                ratios.append(z[0] / c[0])
                peaks.append(z[1])
            ratios.sort()
            q = lambda p: ratios[min(len(ratios) - 1, int(p * len(ratios)))]
            print(f"{name}: zeqdump/cat median ratio {statistics.median(ratios):.2f} (10% {q(0.1):.2f}, 90% {q(0.9):.2f}); "
                  f"zeqdump {statistics.median(tz):.0f} us, cat {statistics.median(tc):.0f} us, "
                  f"output {os.path.getsize(text)} bytes; zeqdump peak {max(peaks) / 1024:.1f} MiB; {args.runs} pairs")


if __name__ == "__main__":
    sys.exit(main())
