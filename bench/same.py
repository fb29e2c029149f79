#!/usr/bin/env python3
"""Two hoister builds against each other: the same bytes, the same message, the same status.

    bench/same.py [--mutations N] [--modules N] [--mkcorpus PATH] [--jobs J] [--also DIR ...] A B

A and B are hoister binaries (say, of the last release and of this tree). Each translates
the sample, every file of the kept fuzz corpora of the translator, mkcorpus's seeds and N
of its modules (default 2000); and N mutations (default 40) of each of those files, a tenth
as many of each module: bytes
changed, inserted or removed, the file cut short, and words set to the edges of their range.
--also adds the files of DIR (a fuzzing run's new inputs, say) to the kept ones.
Any difference in the output file, the standard error or the exit status is printed and
makes the exit status 1. The mutations follow a fixed seed, so a run can be repeated.
"""
import argparse
import concurrent.futures
import os
import pathlib
import random
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        how = rng.randrange(6)
        at = rng.randrange(len(b)) if b else 0
        if how == 0 and b:
            b[at] = rng.randrange(256)
        elif how == 1:
            b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        elif how == 2 and b:
            del b[at:at + rng.randint(1, 8)]
        elif how == 3:
            del b[rng.randrange(len(b) + 1):]
        elif how == 4 and len(b) > at + 1:
            b[at:at + 2] = rng.choice([b"\x00\x00", b"\xff\xff", b"\x00\x80", b"\xff\x7f", b"\x01\x00"])
        elif how == 5 and b:
            b[at] ^= 1 << rng.randrange(8)
    return bytes(b)


def translate(binary, path, out):
    r = subprocess.run([binary, path, out], capture_output=True)
    data = pathlib.Path(out).read_bytes() if os.path.exists(out) else None
    if data is not None:
        os.unlink(out)
    return r.returncode, r.stderr, data


def compare(a, b, path, tmp):
    stem = os.path.join(tmp, str(abs(hash(path))))
    ra = translate(a, path, stem + ".a.ZEQ")
    rb = translate(b, path, stem + ".b.ZEQ")
    return None if ra == rb else f"{path}: A exit {ra[0]} {ra[1]!r}, B exit {rb[0]} {rb[1]!r}, outputs equal: {ra[2] == rb[2]}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--mutations", type=int, default=40)
    ap.add_argument("--modules", type=int, default=2000)
    ap.add_argument("--mkcorpus", default=str(ROOT / "build/check/tools/mkcorpus"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--also", action="append", default=[], metavar="DIR")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        seeds, modules, mutants = (os.path.join(tmp, d) for d in ("seeds", "modules", "mutants"))
        for d in (seeds, modules, mutants):
            os.mkdir(d)
        subprocess.run([args.mkcorpus, seeds], check=True, capture_output=True)
        if args.modules:
            subprocess.run([args.mkcorpus, "--modules", str(args.modules), modules], check=True, capture_output=True)
        files = [ROOT / "examples/sample.ZEB"]
        for d in sorted((ROOT / "fuzz/corpus").glob("translate*")):
            files += sorted(d.iterdir())
        files += sorted(pathlib.Path(seeds).iterdir())
        for d in args.also:
            files += sorted(pathlib.Path(d).iterdir())
        originals = list(files)
        files += sorted(pathlib.Path(modules).iterdir())
        rng = random.Random(39)
        for f in list(files):
            data = f.read_bytes()
            for k in range(args.mutations if f in originals else args.mutations // 10):
                m = pathlib.Path(mutants) / f"{f.name}.{k}"
                m.write_bytes(mutate(data, rng))
                files.append(m)
        work = os.path.join(tmp, "out")
        os.mkdir(work)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            diffs = [d for d in pool.map(lambda f: compare(args.a, args.b, str(f), work), files) if d]
        for d in diffs:
            print(d)
        print(f"{len(files)} files ({len(originals)} kept, {args.modules} modules, {len(files) - len(originals) - args.modules} "
              f"mutations): {len(diffs)} differ")
        return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
