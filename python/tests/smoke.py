"""One call of each kind, through the module installed under ROOT: smoke.py ROOT SAMPLE.ZEB"""
import pathlib
import sys

import yavu

root, sample = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_bytes()
assert pathlib.Path(yavu.__file__).is_relative_to(root), yavu.__file__
image = yavu.translate(sample)
assert yavu.assemble(yavu.disassemble(image)) == image
assert yavu.inspect(image, "sample.ZEQ")["file"] == "sample.ZEQ"
assert yavu.check(image) and yavu.listing(image).startswith("== <bytes>") and yavu.dot(image).startswith("digraph")
try:
    yavu.translate(sample[:3])
    raise AssertionError("a short file translated")
except yavu.TranslateError as e:
    assert str(e) == "hoister: input too short"
print("yavu: every call ok", yavu.__version__, yavu.check(sample))
