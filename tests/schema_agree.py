#!/usr/bin/env python3
"""The fuzz targets' schema validator (fuzz/SchemaCheck.hpp, run through schemacheck) must
say valid or invalid wherever Python's jsonschema does: on every document schema_check.py
makes, on zeqdump's documents broken one way each, and on small schemas that give each
keyword the cases zeqdump's schema does not reach (a multi-byte string for minLength, an
unanchored pattern). A schema with a keyword it does not implement must be refused.

Usage: schema_agree.py SCHEMACHECK SCHEMA GOLDEN_JSON WORKDIR ZEQDUMP HOISTER MKCORPUS SAMPLE_ZEB OPDEMO ECHODEMO
"""
import copy
import json
import os
import shutil
import subprocess
import sys

from multiprocessing import Pool

import schema_check

# A change each, by JSON pointer: (pointer, value) sets the member, (pointer,) deletes it.
IMAGE_BREAKS = [
    ("/size",), ("/fileHeader/restZero",), ("/code/procedures/0/instructions/0/text",),
    ("/extra", 1), ("/moduleHeader/extra", "x"), ("/code/procedures/0/instructions/0/operands/extra", 1),
    ("/size", "12"), ("/size", True), ("/size", None), ("/size", 2.5), ("/size", 2.0), ("/version", 2),
    ("/variableSizes", {}), ("/findings", [1]),
    ("/size", -1), ("/moduleHeader/checksum", -1), ("/code/procedures/0/instructions/0/opcode", 256),
    ("/code/procedures/0/instructions/0/opcode", 255.0), ("/code/procedures/0/instructions/0/opcode", -0.5),
    ("/moduleHeader/descWord", "01"), ("/moduleHeader/descWord", "-1"), ("/moduleHeader/descWord", "1a"),
    ("/moduleHeader/descWord", "18446744073709551615"), ("/procedureTable/entries/0/value", "-0"),
    ("/procedureTable/entries/0/value", "-12"), ("/code/procedures/0/instructions/0/bytes", "d4 FA"),
    ("/code/procedures/0/instructions/0/bytes", "d4 fa "), ("/code/procedures/0/instructions/0/bytes", ""),
    ("/format", 3), ("/format", 2.0), ("/format", "2"), ("/tool", "zeqdumpx"), ("/fileHeader/magic", "yavu"),
    ("/offsets", "both"), ("/kind", "other"), ("/kind", "object"), ("/kind", "unreadable"),
    ("/procedureTable/bound", "code "), ("/code/forms", "translators"),
    ("/code/procedures/0/instructions/0/note", "cut"), ("/code/procedures/0/instructions/0/note", "lost"),
    ("/code/procedures/0/instructions/0/operands/displacement", 5),
    ("/code/procedures/0/instructions/0/operands/displacement", "-5"),
    ("/code/procedures/0/instructions/0/operands/displacement", "05"),
    ("/code/procedures/0/instructions/0/operands/displacement", 5.5),
    ("/code/procedures/0/instructions/0/operands/target", "9"), ("/code/procedures/0/instructions/0/operands/target", -9),
    ("/code/procedures/0/instructions/0/operands/target", "-9"),
    ("/code/procedures/0/instructions/0/operands/default", {"displacement": "1"}),
]
OBJECT_BREAKS = [
    ("/runs",), ("/descriptor/vcnt",), ("/findings/0/id",), ("/runs/0/instructions/0/opcode",),
    ("/findings/0/extra", 0), ("/header/extra", 0),
    ("/findings/0/field", ""), ("/findings/0/field", "é"), ("/findings/0/field", "x"),
    ("/findings/0/code", "Instruction-cut"), ("/findings/0/code", "instruction--cut"), ("/findings/0/code", "a-b-c"),
    ("/findings/0/id", 0), ("/findings/0/id", 1.0), ("/findings/0/severity", "note"), ("/findings/0/in", "data"),
    ("/runs/0/instructions/0/note", "padding"), ("/runs/0/instructions/0/operands/immediate", "4660"),
    ("/runs/0/instructions/0/operands/immediate", -4660), ("/dependencies/0/dropped", "aa aa aa a"),
    ("/procedureTable/entries", [{"at": 1, "value": -3, "target": 2}]), ("/entryList", [0, "1"]),
    ("/header/ms", 1e300), ("/header/ms", 18446744073709551615),
]
UNREADABLE_BREAKS = [("/errors", 1.0), ("/errors", 2), ("/warnings", 0.0), ("/warnings", 1), ("/reason",), ("/reason", 0)]

# Small schemas, each with documents on both sides of its keywords' edges.
KEYWORDS = [
    ({"minLength": 2}, ['"é"', '"éé"', '"ab"', '"a"', '""', '"😀"', '"😀x"', "5", "null"]),
    ({"pattern": "b+"}, ['"abc"', '"ac"', '""', '"bbb"', "1"]),
    ({"pattern": "^[0-9]$"}, ['"1"', '"12"', '"a1"', '"é"']),
    ({"type": ["string", "null"]}, ['"a"', "null", "0", "false", "[]", "{}"]),
    ({"type": "integer"}, ["1", "1.0", "-0.0", "1.5", "1e2", "1e400", "18446744073709551616", '"1"', "true"]),
    ({"type": "number"}, ["1", "1.5", "true", '"1"']),
    ({"type": "boolean"}, ["true", "0"]), ({"type": "array"}, ["[]", "{}"]), ({"type": "object"}, ["{}", "[]"]),
    ({"const": 1}, ["1", "1.0", "true", '"1"', "[1]"]),
    ({"const": False}, ["false", "0", "null"]), ({"const": None}, ["null", "false", "0"]),
    ({"enum": ["a", 0, None, True]}, ['"a"', "0", "0.0", "false", "null", "true", "1", '"b"']),
    ({"minimum": -1, "maximum": 2.5}, ["-1", "-1.5", "2.5", "2.50001", "3", '"9"', "-9223372036854775808",
                                      "18446744073709551615"]),
    ({"items": {"type": "integer"}}, ["[]", "[1, 2]", "[1, 2.5]", '{"a": 1.5}']),
    ({"properties": {"a": {"type": "integer"}}, "additionalProperties": {"type": "string"}, "required": ["a"]},
     ['{"a": 1}', '{"a": 1, "b": "x"}', '{"a": 1, "b": 2}', '{"b": "x"}', "{}", "[]", '{"a": 1, "a~/": 2}']),
    ({"required": ["a", "b"]}, ['{"a": 1, "b": 2}', '{"a": 1}', '{"a": 1, "a": 2}', "3"]),
    ({"additionalProperties": False}, ["{}", '{"a": 1}']),
    ({"if": {"properties": {"k": {"const": 1}}}, "then": {"required": ["v"]}},
     ['{"k": 1, "v": 0}', '{"k": 1}', '{"k": 2}', "{}", "7"]),
    ({"anyOf": [{"type": "integer"}, {"pattern": "^x"}]}, ["1", '"xy"', '"yx"', "1.5", "null"]),
    ({"allOf": [{"minimum": 0}, {"maximum": 3}]}, ["0", "3", "-1", "4"]),
    ({"$ref": "#/$defs/list", "$defs": {"list": {"items": {"$ref": "#/$defs/list"}, "type": "array"}}},
     ["[]", "[[], [[]]]", "[[], [1]]"]),
    ({"properties": {"a": False, "b": True}}, ['{"b": 1}', '{"a": 1}']),
]
# Schemas the validator must refuse: keywords it does not implement, references it cannot follow.
REFUSED = [
    {"minItems": 1}, {"else": {}}, {"properties": {"a": {"format": "date"}}}, {"items": [{}]},
    {"$ref": "#/definitions/a"}, {"$ref": "#/$defs/missing", "$defs": {}}, {"$ref": "other.json#/$defs/a"},
    {"$ref": "#/$defs/a~0b", "$defs": {"a~0b": {}}}, {"$ref": "#/$defs/a%25", "$defs": {"a%25": {}}},
    {"$defs": {"a": {"patternProperties": {}}}}, {"allOf": [{"$defs": {"a": {}}}]}, {"const": [1]},
    {"pattern": "("}, {"type": "float"}, {"minLength": -1},
]


def pointer_set(doc, pointer, change):
    *path, last = [int(p) if p.isdigit() else p for p in pointer.split("/")[1:]]
    node = doc
    for p in path:
        node = node[p]
    if change:
        node[last] = change[0]
    else:
        del node[last]


def broken(doc, breaks):
    for pointer, *change in breaks:
        d = copy.deepcopy(doc)
        pointer_set(d, pointer, change)
        yield f"{pointer} {change}", json.dumps(d, ensure_ascii=False)


def verdicts(schemacheck, schema_path, lines, work):
    path = os.path.join(work, "documents")
    with open(path, "w", encoding="utf-8") as f:
        # The golden document is printed over many lines.
        f.writelines((json.dumps(json.loads(line)) if "\n" in line.strip() else line.rstrip("\n")) + "\n" for line in lines)
    run = subprocess.run([schemacheck, schema_path, path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"schemacheck {schema_path} exited with {run.returncode}: {run.stderr}")
    out = run.stdout.splitlines()
    if len(out) != len(lines):
        sys.exit(f"schemacheck gave {len(out)} verdicts for {len(lines)} documents")
    return out


def python_valid(line):
    return schema_check.validator.is_valid(json.loads(line))


def agree(schemacheck, schema, schema_path, cases, work):
    """cases: (where, line); fails at the first case the two validators judge apart. Returns
    the number of invalid cases."""
    lines = [line for _, line in cases]
    with Pool(min(4, os.cpu_count() or 1), schema_check.start, (schema,)) as pool:
        python = pool.map(python_valid, lines, chunksize=16)
    for (where, _), valid, verdict in zip(cases, python, verdicts(schemacheck, schema_path, lines, work)):
        if valid != (verdict == "valid"):
            sys.exit(f"{where}: jsonschema says {'valid' if valid else 'invalid'}, schemacheck {verdict}")
    return python.count(False)


def main():
    schemacheck, schema_path, golden, work = sys.argv[1:5]
    docs = schema_check.documents(golden, work, *sys.argv[5:])
    os.makedirs(work)
    with open(schema_path) as f:
        schema = json.load(f)
    named = {where.split()[0]: json.loads(line) for where, line in docs}
    image = named[golden]  # the golden image, with a note for the note's breaks
    image["code"]["procedures"][0]["instructions"][0]["note"] = "padding"
    breaks = list(broken(image, IMAGE_BREAKS)) + list(broken(named["sample.ZEB"], OBJECT_BREAKS)) \
        + list(broken(named["missing.ZEQ"], UNREADABLE_BREAKS))
    bad = agree(schemacheck, schema, schema_path, docs + breaks, work)
    for k, (small, lines) in enumerate(KEYWORDS):
        path = os.path.join(work, f"keywords{k}.json")
        with open(path, "w") as f:
            json.dump(small, f)
        agree(schemacheck, small, path, [(f"{small} on {line}", line) for line in lines], work)
    for small in REFUSED:
        path = os.path.join(work, "refused.json")
        with open(path, "w") as f:
            json.dump(small, f)
        run = subprocess.run([schemacheck, path, os.devnull], capture_output=True, text=True)
        if run.returncode != 2 or not run.stderr:
            sys.exit(f"schemacheck took the schema {small} (status {run.returncode})")
    shutil.rmtree(work)
    print(f"{len(docs)} documents, {len(breaks)} broken ones ({bad} invalid) and {sum(len(l) for _, l in KEYWORDS)} "
          f"cases of single keywords judged alike; {len(REFUSED)} schemas refused")


main()
