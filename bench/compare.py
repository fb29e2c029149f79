#!/usr/bin/env python3
"""hoister as a whole process against cp of the same file and against a floor program.

    bench/compare.py [--rounds N] [--files N] [--bench-build DIR] BUILD_DIR

BUILD_DIR is a release build (build/release); the bench build (cmake --preset bench &&
cmake --build --preset bench, build/bench beside it by default) gives the benchmark's input
and the floor program, which makes only the calls a run needs (one 64 KiB read, the write
under a temporary name, the rename, the line) with the same C library and linking. On the
largest mixed object file of the benchmark and on examples/sample.ZEB, for three kinds of
target:

  - new:   the output name does not exist;
  - clean: it names the program's own earlier output, flushed to the disk (fsync);
  - hot:   it names the output of the program's run just before, still in the page cache;

each round runs hoister, the floor and cp once, in random order, and the report gives the
median time of each and the medians of hoister/cp and hoister/floor over the rounds, with
their 10 % and 90 % points, as the environment sets LC_ALL and with LC_ALL=C, and the
median minor page faults of each process. cp's own replacement penalty is its time for a
clean or hot target over its time for a new name. The system calls of one run of hoister
and of the floor follow, for a new name and a replaced target, when strace is installed.
Then the first translation in a fresh process against a warm one (translate_bench --cold),
the 1000-file case of a build (one process per file against one cp per file) and the
phases of one hoister run from perf trace, when perf is installed.
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CASES = ("new", "clean", "hot")


def spawn(argv, env, faults=None):
    """Microseconds from spawn to exit; appends the process's minor page faults to faults."""
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    took = (time.perf_counter_ns() - start) / 1000
    if status != 0:
        sys.exit(f"{argv[0]} failed")
    if faults is not None:
        faults.append(usage.ru_minflt)
    return took


def prepare(case, out, make):
    """Leaves out as the case wants it, before the timed run."""
    if case == "new":
        if os.path.lexists(out):
            os.remove(out)
    elif case == "clean":
        make()
        fd = os.open(out, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
    # hot: the program's previous run left its output


def spread(values):
    v = sorted(values)
    q = lambda p: v[min(len(v) - 1, int(p * len(v)))]
    return statistics.median(v), q(0.1), q(0.9)


def rounds(progs, case, n, env, rng):
    """progs: name -> argv. Times and minor page faults of each program over the rounds."""
    times = {name: [] for name in progs}
    faults = {name: [] for name in progs}
    for name, argv in progs.items():  # warm the caches; the hot case needs an earlier output
        spawn(argv, env)
    for _ in range(n):
        order = list(progs)
        rng.shuffle(order)
        took = {}
        for name in order:
            argv = progs[name]
            prepare(case, argv[2], lambda: spawn(argv, env))
            took[name] = spawn(argv, env, faults[name])
        for name in progs:
            times[name].append(took[name])
    return times, faults


def syscalls(argv, out, replace):
    """The system calls of one run, counted by strace, for a new or a replaced target."""
    if os.path.lexists(out):
        os.remove(out)
    if replace:
        subprocess.run(argv, check=True, capture_output=True)
    log = out + ".strace"
    subprocess.run(["strace", "-f", "-o", log] + argv, check=True, capture_output=True)
    with open(log) as f:
        n = sum(1 for line in f if not line.startswith("+++") and "resumed>" not in line)
    os.remove(log)
    return n


def perf_phases(hoister, obj, out, runs):
    """Median microseconds of each phase of a hoister run, from perf trace's timestamps."""
    line = re.compile(r"^\s*([\d.]+) \(\s*([\d.]*)\s*(?:ms)?\): \S+ (\w+)\(")
    marks = {"read": [], "translation": [], "write": [], "line and exit": []}
    for _ in range(runs):
        if os.path.lexists(out):
            os.remove(out)
        trace = subprocess.run(["perf", "trace", "-e", "openat,read,write,linkat,renameat,renameat2,exit_group", "--",
                                hoister, obj, out], capture_output=True, text=True).stderr.splitlines()
        calls = []
        for t in trace:
            m = line.match(t)
            if m:
                start = float(m.group(1))
                calls.append((m.group(3), start, start + float(m.group(2) or 0)))
        names = [c[0] for c in calls]
        if "openat" not in names or "linkat" not in names and "renameat" not in names and "renameat2" not in names:
            continue
        first_open = calls[names.index("openat")]
        reads = [c for c in calls if c[0] == "read"]
        opens = [c for c in calls if c[0] == "openat"]
        done = [c for c in calls if c[0] in ("linkat", "renameat", "renameat2")][-1]
        line_out = [c for c in calls if c[0] == "write" and c[1] > done[1]]
        if len(opens) < 2 or not reads or not line_out:
            continue
        marks["read"].append(reads[-1][2] - first_open[1])
        marks["translation"].append(opens[1][1] - reads[-1][2])
        marks["write"].append(done[2] - opens[1][1])
        marks["line and exit"].append(calls[-1][1] - line_out[0][1])
    return {k: statistics.median(v) * 1000 for k, v in marks.items() if v}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", help="the release build directory")
    ap.add_argument("--rounds", type=int, default=300)
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bench-build", default=None, help="the bench build directory (default: build/bench beside BUILD)")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    hoister = os.path.abspath(os.path.join(args.build, "translator", "hoister"))
    mkcorpus = os.path.abspath(os.path.join(args.build, "tools", "mkcorpus"))
    bench_dir = os.path.abspath(os.path.join(args.bench_build or os.path.join(args.build, "..", "bench"), "bench"))
    bench, floor = os.path.join(bench_dir, "translate_bench"), os.path.join(bench_dir, "floor")
    cp = "/bin/cp"
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as work:
        subprocess.run([bench, "--write-inputs", work], check=True)
        sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "sample.ZEB")
        base = dict(os.environ)
        for obj in (os.path.join(work, "mixed.ZEB"), os.path.normpath(sample)):
            subprocess.run([hoister, obj, os.path.join(work, "size.ZEQ")], check=True, capture_output=True)
            count = os.path.getsize(os.path.join(work, "size.ZEQ"))
            progs = {"hoister": [hoister, obj, os.path.join(work, "h.ZEQ")],
                     "floor": [floor, obj, os.path.join(work, "f.ZEQ"), str(count)],
                     "cp": [cp, obj, os.path.join(work, "c.ZEB")]}
            print(f"{obj}: {os.path.getsize(obj)} bytes in, {count} out (the floor writes as many); "
                  f"{args.rounds} rounds per row, in {work}")
            print(f"{'LC_ALL':10} {'target':6} {'hoister':>8} {'floor':>8} {'cp':>8}  "
                  f"{'hoister/cp (10%-90%)':>22}  {'hoister/floor (10%-90%)':>24}  {'cp/cp new':>9}  "
                  f"{'faults h/f/cp':>13}")
            cp_new = {}
            for label, env in ((base.get("LC_ALL", "unset"), base), ("C", dict(base, LC_ALL="C"))):
                for case in CASES:
                    t, flt = rounds(progs, case, args.rounds, env, rng)
                    m = {name: statistics.median(v) for name, v in t.items()}
                    mf = {name: statistics.median(v) for name, v in flt.items()}
                    hc = spread([h / c for h, c in zip(t["hoister"], t["cp"])])
                    hf = spread([h / f for h, f in zip(t["hoister"], t["floor"])])
                    cp_new.setdefault(label, m["cp"])
                    print(f"{label:10} {case:6} {m['hoister']:8.0f} {m['floor']:8.0f} {m['cp']:8.0f}  "
                          f"{hc[0]:8.3f} ({hc[1]:.3f}-{hc[2]:.3f})  {hf[0]:9.3f} ({hf[1]:.3f}-{hf[2]:.3f})  "
                          f"{m['cp'] / cp_new[label]:9.3f}  {mf['hoister']:4.0f}/{mf['floor']:.0f}/{mf['cp']:.0f}")
            if shutil.which("strace"):
                calls = [syscalls(progs[name], progs[name][2], replace) for replace in (False, True)
                         for name in ("hoister", "floor")]
                print(f"system calls, new name: hoister {calls[0]}, floor {calls[1]}; "
                      f"replaced target: hoister {calls[2]}, floor {calls[3]}")
        print("(times: median microseconds of each process from spawn to exit)")
        cold = [json.loads(subprocess.run([bench, "--cold"], check=True, capture_output=True, text=True).stdout)
                for _ in range(args.rounds // 10 + 1)]
        ratio = spread([c["first_ns"] / c["warm_ns"] for c in cold])
        print(f"first translation in a fresh process, {len(cold)} processes: "
              f"{statistics.median(c['first_ns'] for c in cold) / 1000:.0f} us, warm "
              f"{statistics.median(c['warm_ns'] for c in cold) / 1000:.0f} us, first/warm {ratio[0]:.3f} "
              f"({ratio[1]:.3f}-{ratio[2]:.3f}), {statistics.median(c['first_faults'] for c in cold):.0f} page faults")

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
                    spawn([tool[0], src, src + tool[1]], base)
                blocks.append((tool[0], (time.perf_counter_ns() - start) / 1e9))
        th = statistics.median(t for p, t in blocks if p == hoister)
        tc = statistics.median(t for p, t in blocks if p == cp)
        print(f"{len(names)} files, one process each: hoister {th:.3f} s, cp {tc:.3f} s, ratio {th / tc:.3f} "
              "(median of 5 rounds; the first writes new names, the others replace)")

        try:
            split = perf_phases(hoister, obj, os.path.join(work, "p.ZEQ"), 30)
            if split:
                print("phases of a hoister run with a new name under perf trace (median us; tracing adds to each call): "
                      + ", ".join(f"{k} {v:.0f}" for k, v in split.items()))
            else:
                print("phases: perf trace gave no usable trace (it needs the privilege to read tracepoints)")
        except FileNotFoundError:
            print("phases: perf is not installed (Debian: linux-perf)")


if __name__ == "__main__":
    sys.exit(main())
