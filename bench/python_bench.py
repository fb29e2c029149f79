#!/usr/bin/env python3
"""The Python module's cost on the sample object file (not a test; figures for the README).

    python_bench.py [--build build/bench] [--runs N]

1. The module's overhead per call of translate() and check() over the C++ call it makes
   (sample_bench's Translate and Check, Google Benchmark), and inspect()'s over Json.
2. 10,000 inspections in-process (inspect(), the document as Python objects; and check())
   against running zeqdump --json once per inspection: N runs (default 10,000), the time
   extrapolated to 10,000 when N is smaller.
The module is taken from BUILD/python, the programs from BUILD. Run it on a quiet machine;
the figures are the best of several repeats.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import timeit

ROOT = pathlib.Path(__file__).resolve().parent.parent


def best_per_call(stmt, number, repeat=7):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build/bench"))
    ap.add_argument("--runs", type=int, default=10000)
    a = ap.parse_args()
    build = pathlib.Path(a.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import yavu

    sample_path = ROOT / "examples/sample.ZEB"
    sample = sample_path.read_bytes()
    out = subprocess.run([build / "bench/sample_bench", "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"], check=True, stdout=subprocess.PIPE).stdout
    cpp = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
            cpp[b["run_name"]] = b["real_time"] * scale

    print("per call on examples/sample.ZEB      C++       Python    overhead")
    for name, cname, call in (("translate", "Translate", lambda: yavu.translate(sample)),
                              ("check", "Check", lambda: yavu.check(sample)),
                              ("inspect", "Json", lambda: yavu.inspect(sample, "sample.ZEB"))):
        py = best_per_call(call, 20000 if name != "inspect" else 2000)
        print(f"  {name:32} {cpp[cname] * 1e6:7.2f} µs {py * 1e6:7.2f} µs {(py - cpp[cname]) * 1e6:7.2f} µs")

    n = 10000
    inspect_s = min(timeit.repeat(lambda: yavu.inspect(sample, "sample.ZEB"), number=n, repeat=3))
    check_s = min(timeit.repeat(lambda: yavu.check(sample), number=n, repeat=3))
    zeqdump = [str(build / "dumper/zeqdump"), "--json", str(sample_path)]

    def runs():
        for _ in range(a.runs):
            subprocess.run(zeqdump, check=True, stdout=subprocess.DEVNULL)
    process_s = timeit.timeit(runs, number=1) * n / a.runs
    how = "" if a.runs == n else f" (extrapolated from {a.runs} runs)"
    print(f"{n} inspections of the sample")
    print(f"  zeqdump --json, one run each      {process_s:8.3f} s{how}")
    print(f"  yavu.inspect() in-process         {inspect_s:8.3f} s  {process_s / inspect_s:6.0f}x faster")
    print(f"  yavu.check() in-process           {check_s:8.3f} s  {process_s / check_s:6.0f}x faster")


if __name__ == "__main__":
    main()
