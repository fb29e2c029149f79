#!/usr/bin/env python3
"""Validates every document zeqdump --json writes against its published schema: the golden
document, the sample, the generators' images and the fuzz seeds with their translations, in
both offset modes, an unreadable file, and a few thousand files made from them by mutation.
The schema allows no member it does not document, so a new key fails here until the schema
has it.

Usage: schema_check.py SCHEMA GOLDEN_JSON WORKDIR ZEQDUMP HOISTER MKCORPUS SAMPLE_ZEB OPDEMO ECHODEMO
"""
import json
import os
import random
import shutil
import subprocess
import sys

from multiprocessing import Pool

from jsonschema import Draft202012Validator

MUTANTS = 3000
BATCH = 250
validator = None


def start(schema):
    global validator
    validator = Draft202012Validator(schema)


def invalid(item):
    """The first fault of a document, or None."""
    where, line = item
    doc = json.loads(line)
    if validator.is_valid(doc):
        return None
    e = min(validator.iter_errors(doc), key=lambda e: list(map(str, e.absolute_path)))
    return f"{where}: not format 2: at /{'/'.join(map(str, e.absolute_path))}: {e.message[:300]}"


def documents(golden, work, zeqdump, hoister, mkcorpus, sample, opdemo, echodemo):
    """Every document of the files below, as (where, line): schema_agree.py checks them too."""
    docs = []

    def dump(files, *options):
        run = subprocess.run([zeqdump, "--json", *options, "--", *files], cwd=work, capture_output=True)
        if run.returncode not in (0, 1):
            sys.exit(f"zeqdump exited with {run.returncode}: {run.stderr.decode(errors='replace')}")
        lines = run.stdout.decode().splitlines()
        if len(lines) != len(files):
            sys.exit(f"zeqdump wrote {len(lines)} documents for {len(files)} files")
        docs.extend(zip([f"{f} {' '.join(options)}" for f in files], lines))

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(golden) as f:
        docs.append((golden, f.read()))

    # The valid files: the sample, the generators' images, the seeds and their translations.
    subprocess.run([mkcorpus, work], check=True, capture_output=True)
    shutil.copy(sample, os.path.join(work, "sample.ZEB"))
    for generator in (opdemo, echodemo):
        subprocess.run([generator], cwd=work, check=True, capture_output=True)
    for name in sorted(os.listdir(work)):
        if name.endswith(".ZEB"):
            subprocess.run([hoister, name, name[:-4] + ".ZEQ"], cwd=work, capture_output=True)
    valid = sorted(os.listdir(work))
    dump(valid + ["missing.ZEQ"])
    dump(valid, "--file-offsets")

    # Mutants: bytes changed, cut or added, and header fields set to edge values.
    rng = random.Random(26)
    sources = [open(os.path.join(work, n), "rb").read() for n in valid]
    small = [s for s in sources if len(s) <= 4096]
    mutants = []
    for i in range(MUTANTS):
        b = bytearray(rng.choice(small))
        how = i % 4
        if how == 0:
            for _ in range(1 + rng.randrange(8)):
                if b:
                    b[rng.randrange(len(b))] = rng.randrange(256)
        elif how == 1:
            del b[rng.randrange(len(b) + 1):]
        elif how == 2:
            b += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
        else:
            at = rng.randrange(min(len(b), 400) + 1)
            edge = rng.choice([0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFFFFFFFFFF, 1 << 53, (1 << 53) + 1])
            b[at:at + 8] = edge.to_bytes(8, "little")
        name = f"m{i}"
        with open(os.path.join(work, name), "wb") as f:
            f.write(b)
        mutants.append(name)
    for k in range(0, len(mutants), BATCH):
        dump(mutants[k:k + BATCH], *(["--file-offsets"] if k % (2 * BATCH) else []))
    shutil.rmtree(work)
    return docs


def main():
    with open(sys.argv[1]) as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    docs = documents(*sys.argv[2:])
    with Pool(min(4, os.cpu_count() or 1), start, (schema,)) as pool:
        for fault in pool.imap_unordered(invalid, docs, chunksize=16):
            if fault:
                sys.exit(fault)
    print(f"{len(docs)} documents match the schema")


if __name__ == "__main__":
    main()
