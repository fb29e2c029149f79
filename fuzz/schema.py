#!/usr/bin/env python3
"""Holds zeqdump's JSON documents of the fuzz inputs to its schema: every input of the
zeqdump and inspection targets' kept corpora and of the last run's findings of new
coverage, read as those targets read it (dump_fuzz: as it is and with the magic in front;
inspect_fuzz: its first byte picks which), each with offsets from their spaces and from the
file's start. The inputs that reach something new are the ones whose documents differ.

Usage: schema.py SCHEMA ZEQDUMP WORKDIR TARGET=DIR...
"""
import json
import os
import shutil
import subprocess
import sys

from jsonschema import Draft202012Validator

MAGIC = b"YAVU"
BATCH = 250


def readings(target, data):
    if target == "dump_fuzz":
        return [data, MAGIC + data]
    if target == "inspect_fuzz" and data:
        return [data[1:] if data[0] % 2 == 0 else MAGIC + data[1:]]
    return []


def main():
    schema_path, zeqdump, work = sys.argv[1:4]
    with open(schema_path) as f:
        validator = Draft202012Validator(json.load(f))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    files = []
    for arg in sys.argv[4:]:
        target, folder = arg.split("=", 1)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            for k, b in enumerate(readings(target, data)):
                path = os.path.join(work, f"{target}-{name}-{k}")
                with open(path, "wb") as f:
                    f.write(b)
                files.append(path)
    count = 0
    for options in ([], ["--file-offsets"]):
        for k in range(0, len(files), BATCH):
            batch = files[k:k + BATCH]
            run = subprocess.run([zeqdump, "--json", *options, "--", *batch], capture_output=True)
            if run.returncode not in (0, 1):
                sys.exit(f"fuzz/schema: zeqdump exited with {run.returncode}: {run.stderr.decode(errors='replace')}")
            lines = run.stdout.decode().splitlines()
            if len(lines) != len(batch):
                sys.exit(f"fuzz/schema: zeqdump wrote {len(lines)} documents for {len(batch)} files")
            for path, line in zip(batch, lines):
                doc = json.loads(line)
                if not validator.is_valid(doc):
                    e = min(validator.iter_errors(doc), key=lambda e: list(map(str, e.absolute_path)))
                    where = "/".join(map(str, e.absolute_path))
                    sys.exit(f"fuzz/schema: {path} {' '.join(options)}: not format 2 at /{where}: {e.message[:300]}")
                count += 1
    shutil.rmtree(work)
    print(f"fuzz/schema: {count} documents match the schema")


main()
