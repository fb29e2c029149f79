#!/usr/bin/env python3
"""hoister as a whole process against cp of the same file.

    bench/compare.py [--runs N] [--files N] BUILD_DIR

BUILD_DIR is a release build (build/release) whose bench/translate_bench was built too
(cmake --preset bench && cmake --build --preset bench writes build/bench). Reports, on the
largest mixed object file of the benchmark:
  - interleaved pairs, hoister then cp or cp then hoister in turn: the median of the
    ratios and their spread, as the environment is and with LC_ALL=C;
  - the 1000-file case of a build system: one process per file, against one cp per file;
  - the phase split of one hoister run, from strace's syscall times (median over runs).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def spawn(argv, env):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1000


def pairs(a, b, runs, env):
    ratios, ta, tb = [], [], []
    for i in range(runs):
        if i % 2:
            y = spawn(b, env)
            x = spawn(a, env)
        else:
            x = spawn(a, env)
            y = spawn(b, env)
        ta.append(x)
        tb.append(y)
        ratios.append(x / y)
    ratios.sort()
    q = lambda p: ratios[min(len(ratios) - 1, int(p * len(ratios)))]
    return statistics.median(ta), statistics.median(tb), statistics.median(ratios), q(0.1), q(0.9)


def phases(hoister, obj, out, runs):
    """Median microseconds between the syscalls that bound each phase of a run."""
    marks = {"exec and start-up": [], "read": [], "translation": [], "write": [], "success line to exit": []}
    for _ in range(runs):
        trace = subprocess.run(["strace", "-ttt", "-e", "trace=execve,openat,read,renameat,linkat,write,exit_group",
                                hoister, obj, out], capture_output=True, text=True).stderr.splitlines()
        t = {}
        for line in trace:
            stamp, _, call = line.partition(" ")
            name = call.split("(")[0]
            if name == "execve":
                t.setdefault("exec", float(stamp))
            elif name == "openat" and obj in call:
                t["open"] = float(stamp)
            elif name == "read" and "open" in t:
                t["read"] = float(stamp)
            elif name == "openat" and "read" in t:
                t.setdefault("write", float(stamp))
            elif name == "renameat" or name == "linkat":
                t["renamed"] = float(stamp)
            elif name == "write" and call.startswith("write(1"):
                t["line"] = float(stamp)
            elif name == "exit_group":
                t["exit"] = float(stamp)
        if len(t) < 7:
            continue
        marks["exec and start-up"].append(t["open"] - t["exec"])
        marks["read"].append(t["read"] - t["open"])
        marks["translation"].append(t["write"] - t["read"])
        marks["write"].append(t["line"] - t["write"])
        marks["success line to exit"].append(t["exit"] - t["line"])
    return {k: statistics.median(v) * 1e6 for k, v in marks.items() if v}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", help="the release build directory")
    ap.add_argument("--runs", type=int, default=500)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--bench-build", default=None, help="the bench build directory (default: build/bench beside BUILD)")
    args = ap.parse_args()
    hoister = os.path.abspath(os.path.join(args.build, "translator", "hoister"))
    mkcorpus = os.path.abspath(os.path.join(args.build, "tools", "mkcorpus"))
    bench = os.path.abspath(os.path.join(args.bench_build or os.path.join(args.build, "..", "bench"), "bench", "translate_bench"))
    cp = "/bin/cp"
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([bench, "--write-inputs", work], check=True)
        obj, out, copy = (os.path.join(work, n) for n in ("mixed.ZEB", "out.ZEQ", "copy.ZEB"))
        env = dict(os.environ)
        for label, e in (("as the environment is", env), ("LC_ALL=C", dict(env, LC_ALL="C"))):
            a, b, r, lo, hi = pairs([hoister, obj, out], [cp, obj, copy], args.runs, e)
            print(f"hoister/cp, {label}: median ratio {r:.3f} (10% {lo:.3f}, 90% {hi:.3f}); "
                  f"hoister {a:.0f} us, cp {b:.0f} us, {args.runs} pairs")

        mods = os.path.join(work, "modules")
        os.mkdir(mods)
        subprocess.run([mkcorpus, "--modules", str(args.files), mods], check=True)
        names = sorted(os.listdir(mods))
        blocks = []
        for i in range(5):
            for tool in ((hoister, ".ZEQ"), (cp, ".copy")) if i % 2 == 0 else ((cp, ".copy"), (hoister, ".ZEQ")):
                start = time.perf_counter_ns()
                for n in names:
                    src = os.path.join(mods, n)
                    spawn([tool[0], src, src + tool[1]], env)
                blocks.append((tool[0], (time.perf_counter_ns() - start) / 1e9))
        th = statistics.median(t for p, t in blocks if p == hoister)
        tc = statistics.median(t for p, t in blocks if p == cp)
        print(f"{len(names)} files, one process each: hoister {th:.3f} s, cp {tc:.3f} s, ratio {th / tc:.3f} (median of 5 rounds)")

        try:
            split = phases(hoister, obj, out, 50)
            print("phases of one hoister run under strace (median us): " + ", ".join(f"{k} {v:.0f}" for k, v in split.items()))
        except FileNotFoundError:
            print("phases: strace is not installed (Debian: strace)")


if __name__ == "__main__":
    sys.exit(main())
