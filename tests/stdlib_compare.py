#!/usr/bin/env python3
"""Runs the programs of two builds on the same inputs and fails on any byte that differs:
what the programs write must not depend on the compiler or the C++ standard library they
were built with. The inputs are the goldens' (the sample, its translation and the two
generators' images), the examples, the fuzz corpus read as each target reads it, the fuzz
seeds and modules that mkcorpus writes, every image that hoister makes of them and every
text that zeqdump --asm writes of them. Each input goes through hoister (the image and the
messages), every zeqdump view and zeqasm (the file and the messages); the exit status,
standard output, standard error and the file written are compared. Each difference is
reported with the input and the command.

Usage: stdlib_compare.py [--modules N] [--jobs N] [--colour] REFERENCE_BUILD OTHER_BUILD
(build trees, e.g. build/check and build/libcxx); --colour runs every zeqdump view once
more with --color=always. Exits 1 on any difference. scripts/views-compare uses it to hold
a change of the views to the output of an earlier commit.
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = {
    "hoister": "translator/hoister",
    "zeqdump": "dumper/zeqdump",
    "zeqasm": "zeqasm/zeqasm",
    "opdemo": "generators/opdemo",
    "echodemo": "generators/echodemo",
    "mkcorpus": "tools/mkcorpus",
}
VIEWS = [[], ["--headers"], ["--code"], ["--findings"], ["--json"], ["--json", "--file-offsets"],
         ["--visualize-jumps"], ["--dot"], ["--asm"]]
ROOT = pathlib.Path(__file__).resolve().parent.parent
# How each fuzz target reads its corpus: as a text, as it stands, as it stands and with the
# magic in front, or by its first byte (even: the rest as it stands; odd: the rest with the
# magic in front).
CORPUS = {"asm_fuzz": "text", "lex_fuzz": "text", "parse_fuzz": "text", "translate_fuzz": "raw",
          "dump_fuzz": "both", "disasm_fuzz": "either", "inspect_fuzz": "either"}
TIMEOUT = 120


class Side:
    """One build: its programs, each run in a directory of its own with the same names."""

    def __init__(self, build, work):
        self.exe = {}
        for name, rel in PROGRAMS.items():
            path = pathlib.Path(build, rel).resolve()
            if not os.access(path, os.X_OK):
                sys.exit(f"stdlib_compare: no program {path}: build it first")
            self.exe[name] = str(path)
        self.work = work
        work.mkdir(parents=True)

    def run(self, program, args, out=None):
        """(status, standard output, standard error, the file out or None); the status is
        None when the program did not end in time."""
        cwd = self.work
        if out:
            (cwd / out).unlink(missing_ok=True)
        try:
            r = subprocess.run([program, *args], executable=self.exe[program], cwd=cwd, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=TIMEOUT, env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
            result = (r.returncode, r.stdout, r.stderr)
        except subprocess.TimeoutExpired:
            result = (None, b"", b"")
        made = None
        if out and (cwd / out).exists():
            made = (cwd / out).read_bytes()
            (cwd / out).unlink()
        return result + (made,)


def first_difference(a, b, text=False):
    n = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    lines = a.count(b"\n", 0, n) + 1
    line = f" (line {lines})" if text else ""
    return f"from byte {n}{line}: {a[n:n + 40]!r} against {b[n:n + 40]!r}"


def differences(what, ref, other):
    parts = ["exit status", "standard output", "standard error", "the file written"]
    found = []
    for part, a, b in zip(parts, ref, other):
        if a == b:
            continue
        if isinstance(a, bytes) and isinstance(b, bytes):
            found.append(f"{what}: {part} differs {first_difference(a, b, part.startswith('standard'))}")
        else:
            found.append(f"{what}: {part} differs: {a if a is not None else 'none'} against "
                         f"{b if b is not None else 'none'}")
    return found


SIDES = None


def start(sides):
    global SIDES
    SIDES = sides


def both(label, program, args, out=None):
    """Runs program on both sides: the reference side's result, and what differed."""
    ref, other = SIDES
    r, o = ref.run(program, args, out), other.run(program, args, out)
    what = f"{label}: {' '.join([program, *(a for a in args if a != out and not a.startswith('/'))])}"
    if r[0] is None or o[0] is None:
        return r, [f"{what}: no end in {TIMEOUT} s"]
    return r, differences(what, r, o)


# Each job returns what it found, whether the program succeeded, and the inputs it makes,
# as [(label, bytes, kind)].
def translate(label, path):
    out = f"{pathlib.Path(path).stem}.ZEQ"
    r, found = both(label, "hoister", [path, out], out)
    ok = r[0] == 0 and r[3] is not None
    return found, ok, [(f"{label} (hoister's image)", r[3], "image")] if ok else []


def dump(label, path, view):
    r, found = both(label, "zeqdump", [*view, path])
    return found, r[0] == 0, [(f"{label} (its --asm text)", r[1], "text")] if view == ["--asm"] and r[0] == 0 else []


def assemble(label, path):
    out = f"{pathlib.Path(path).stem}.out"
    r, found = both(label, "zeqasm", [path, out], out)
    return found, r[0] == 0, []


PROGRAM_OF = {translate: "hoister", dump: "zeqdump", assemble: "zeqasm"}


class Compare:
    def __init__(self, sides, work, jobs):
        self.inputs = work / "inputs"
        self.inputs.mkdir()
        self.pool = concurrent.futures.ProcessPoolExecutor(jobs, initializer=start, initargs=(sides,))
        self.pending = set()
        self.found = []
        self.runs = 0
        self.succeeded = {}  # by program: how many runs ended with status 0
        self.count = 0

    def add(self, label, data, kind):
        """A new input, written once and read by both sides: a 'text' goes to zeqasm, an
        'image' through every zeqdump view, any other file to hoister as well."""
        self.count += 1
        path = str(self.inputs / f"{self.count}.{'zs' if kind == 'text' else 'bin'}")
        pathlib.Path(path).write_bytes(data)
        if kind == "text":
            self.submit(assemble, label, path)
            return
        for view in VIEWS:
            self.submit(dump, label, path, view)
        if kind != "image":
            self.submit(translate, label, path)

    def submit(self, f, *args):
        job = self.pool.submit(f, *args)
        job.program = PROGRAM_OF[f]
        self.pending.add(job)
        self.succeeded.setdefault(job.program, 0)

    def drain(self):
        while self.pending:
            done, self.pending = concurrent.futures.wait(self.pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for job in done:
                found, ok, made = job.result()
                self.runs += 2
                self.succeeded[job.program] += ok
                self.found += found
                for label, data, kind in made:
                    self.add(label, data, kind)


def corpus_inputs(magic):
    """The fuzz corpus as (label, bytes, kind), each file as its target reads it."""
    for target, how in sorted(CORPUS.items()):
        for f in sorted((ROOT / "fuzz" / "corpus" / target).iterdir()):
            data, label = f.read_bytes(), str(f.relative_to(ROOT))
            if how == "text":
                yield label, data, "text"
            elif how == "raw":
                yield label, data, "binary"
            elif how == "both":
                yield label, data, "binary"
                yield f"{label} (with the magic in front)", magic + data, "binary"
            elif data:
                yield f"{label} (as its target reads it)", (b"" if data[0] % 2 == 0 else magic) + data[1:], "binary"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--modules", type=int, default=500, help="how many mkcorpus modules (default 500)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count(), help="runs at once (default: one per core)")
    ap.add_argument("--colour", action="store_true", help="every zeqdump view with --color=always as well")
    ap.add_argument("reference")
    ap.add_argument("other")
    a = ap.parse_args()
    if a.colour:
        VIEWS.extend([*v, "--color=always"] for v in list(VIEWS))
    work = pathlib.Path(tempfile.mkdtemp(prefix="stdlib-compare-"))
    try:
        ref, other = Side(a.reference, work / "ref"), Side(a.other, work / "other")
        start((ref, other))
        c = Compare((ref, other), work, a.jobs)

        # The generators' images and the sample's translation: the goldens' inputs.
        for program in ("opdemo", "echodemo"):
            c.found += both("the generators", program, [])[1]
        for name in ("example.ZEQ", "readtest.ZEQ"):
            mine, theirs = (ref.work / name).read_bytes(), (other.work / name).read_bytes()
            if mine != theirs:
                c.found.append(f"{name}: the generator's image differs {first_difference(mine, theirs)}")
            c.add(f"{name} (the generator's image)", mine, "binary")
        magic = json.loads(ref.run("zeqdump", ["--json", "example.ZEQ"])[1])["fileHeader"]["magic"].encode()
        for f in sorted((ROOT / "examples").iterdir()):
            if f.suffix in (".ZEB", ".ZEQ", ".zs"):
                c.add(str(f.relative_to(ROOT)), f.read_bytes(), "text" if f.suffix == ".zs" else "binary")

        # mkcorpus's seeds and modules, written by both sides alike.
        for args in ([], ["--modules", str(a.modules)]):
            what = " ".join(["mkcorpus", *args, "DIR"])
            dirs = []
            for side in (ref, other):
                d = side.work / ("modules" if args else "seeds")
                d.mkdir()
                r = side.run("mkcorpus", [*args, str(d)])
                if r[0] != 0:
                    sys.exit(f"stdlib_compare: {what} failed: {r[2].decode(errors='replace')}")
                dirs.append(d)
            names = sorted(os.listdir(dirs[0]))
            if names != sorted(os.listdir(dirs[1])):
                c.found.append(f"{what}: the files written differ")
            for n in names:
                data = (dirs[0] / n).read_bytes()
                if (dirs[1] / n).exists() and (dirs[1] / n).read_bytes() != data:
                    c.found.append(f"{what}: {n} differs {first_difference(data, (dirs[1] / n).read_bytes())}")
                c.add(f"mkcorpus's {n}", data, "binary")

        for label, data, kind in corpus_inputs(magic):
            c.add(label, data, kind)
        c.drain()
        c.pool.shutdown()
        # A comparison of failures alone would prove little.
        c.found += [f"no {f} run ended with status 0" for f, n in c.succeeded.items() if n == 0]
        c.found.sort()
        for line in c.found[:40]:
            print(line)
        if len(c.found) > 40:
            print(f"... and {len(c.found) - 40} more")
        print(f"stdlib_compare: {c.count} inputs, {c.runs} runs of {a.reference} and {a.other} (with status 0: "
              f"{', '.join(f'{n} {f}' for f, n in sorted(c.succeeded.items()))}): "
              f"{len(c.found) or 'no'} difference{'' if len(c.found) == 1 else 's'}")
        return 1 if c.found else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
