#!/usr/bin/env python3
"""Prints the line coverage of each source file from the lcov files of several targets: a
line counts when any target holds it, and is reached when any target reached it.

Usage: covsum.py PREFIX FILE.lcov...   (PREFIX is cut from the front of each file name)
"""
import sys


def main():
    prefix, paths = sys.argv[1], sys.argv[2:]
    lines = {}  # file -> {line: reached}
    for path in paths:
        name = None
        with open(path) as f:
            for row in f:
                row = row.strip()
                if row.startswith("SF:"):
                    name = row[3:].removeprefix(prefix)
                    lines.setdefault(name, {})
                elif row.startswith("DA:") and name is not None:
                    number, count = row[3:].split(",")[:2]
                    seen = lines[name]
                    seen[int(number)] = seen.get(int(number), False) or int(count) > 0
    width = max(len(n) for n in lines) if lines else 4
    print(f"{'File':<{width}}  {'Lines':>6}  {'Missed':>6}  {'Cover':>7}")
    total = missed = 0
    for name in sorted(lines):
        n = len(lines[name])
        m = sum(1 for reached in lines[name].values() if not reached)
        total += n
        missed += m
        print(f"{name:<{width}}  {n:>6}  {m:>6}  {100 * (n - m) / n if n else 100:>6.2f}%")
    print(f"{'TOTAL':<{width}}  {total:>6}  {missed:>6}  {100 * (total - missed) / total if total else 100:>6.2f}%")


main()
