"""The files the tests put through the module, and what the programs make of each.

The programs' paths and a scratch directory come from the environment, as ctest sets it:
YAVU_HOISTER, YAVU_ZEQDUMP, YAVU_ZEQASM, YAVU_MKCORPUS, YAVU_OPDEMO, YAVU_ECHODEMO,
YAVU_SOURCE (the source tree) and YAVU_WORK.
"""
import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess

import pytest

ENV = {k: os.environ[k] for k in ("YAVU_HOISTER", "YAVU_ZEQDUMP", "YAVU_ZEQASM", "YAVU_MKCORPUS", "YAVU_OPDEMO",
                                  "YAVU_ECHODEMO", "YAVU_SOURCE", "YAVU_WORK")}
SOURCE = pathlib.Path(ENV["YAVU_SOURCE"])
WORK = pathlib.Path(ENV["YAVU_WORK"])
MODULES = 500


def run(*cmd, cwd=None):
    p = subprocess.run([str(c) for c in cmd], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout, p.stderr


def _make_inputs():
    shutil.rmtree(WORK, ignore_errors=True)
    made = WORK / "made"
    made.mkdir(parents=True)
    for cmd in ([ENV["YAVU_OPDEMO"]], [ENV["YAVU_ECHODEMO"]],
                [ENV["YAVU_HOISTER"], SOURCE / "examples/sample.ZEB", "sample.ZEQ"],
                ["mkdir", "seeds", "modules"], [ENV["YAVU_MKCORPUS"], "seeds"],
                [ENV["YAVU_MKCORPUS"], "--modules", MODULES, "modules"]):
        rc, out, err = run(*cmd, cwd=made)
        assert rc == 0, (cmd, out, err)
    examples = [SOURCE / "examples/sample.ZEB"] + [made / n for n in ("sample.ZEQ", "example.ZEQ", "readtest.ZEQ")]
    seeds = sorted((made / "seeds").iterdir())
    modules = sorted((made / "modules").iterdir())
    assert len(modules) == MODULES
    corpus = sorted(p for p in (SOURCE / "fuzz/corpus").glob("*/*") if p.is_file())
    assert corpus
    texts = sorted((SOURCE / "examples").glob("*.zs"))
    return examples, seeds + modules, corpus, texts


EXAMPLES, GENERATED, CORPUS, TEXTS = _make_inputs()
# Every file goes through every call that reads a file, and every file and text through the
# assembler: the fuzz corpus holds both texts and binary files.
FILES = EXAMPLES + GENERATED + CORPUS
ASM_INPUTS = TEXTS + EXAMPLES + CORPUS


def ident(p):
    p = pathlib.Path(p)
    for base in (SOURCE, WORK):
        if p.is_relative_to(base):
            return str(p.relative_to(base))
    return str(p)


class Programs:
    """What the programs print of each file, run on all cores at once."""

    def __init__(self):
        dump = ENV["YAVU_ZEQDUMP"]
        asm_out = WORK / "asm"
        asm_out.mkdir()
        jobs = {}
        for f in FILES:
            jobs[("hoister", f)] = [ENV["YAVU_HOISTER"], f, WORK / "out.ZEQ.unused"]
            jobs[("listing", f)] = [dump, f]
            jobs[("jumps", f)] = [dump, "--visualize-jumps", f]
            jobs[("dot", f)] = [dump, "--dot", f]
            jobs[("asm", f)] = [dump, "--asm", f]
            jobs[("strict", f)] = [dump, "--findings", "--fatal-warnings", f]
        for i, f in enumerate(ASM_INPUTS):
            jobs[("zeqasm", f)] = [ENV["YAVU_ZEQASM"], f, asm_out / f"{i}.out"]
            jobs[("zeqasm-fatal", f)] = [ENV["YAVU_ZEQASM"], "--fatal-warnings", f, asm_out / f"{i}.fatal"]
        # hoister needs an output of its own per file.
        for i, f in enumerate(FILES):
            jobs[("hoister", f)][2] = WORK / "asm" / f"{i}.ZEQ"
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            futures = {k: pool.submit(run, *cmd) for k, cmd in jobs.items()}
            self.results = {k: f.result() for k, f in futures.items()}
        self.outputs = {k: cmd[-1] for k, cmd in jobs.items() if k[0] in ("hoister", "zeqasm", "zeqasm-fatal")}
        # One zeqdump run writes every document, one line each.
        self.json = {}
        for offsets in (False, True):
            rc, out, err = run(dump, "--json", *(["--file-offsets"] if offsets else []), *FILES)
            lines = out.decode().splitlines()
            assert len(lines) == len(FILES), err
            for f, line in zip(FILES, lines):
                self.json[(offsets, f)] = json.loads(line)

    def __call__(self, kind, f):
        return self.results[(kind, f)]

    def written(self, kind, f):
        """The file a successful run wrote."""
        return pathlib.Path(self.outputs[(kind, f)]).read_bytes()


@pytest.fixture(scope="session")
def programs():
    return Programs()
