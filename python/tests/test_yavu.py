"""The module against the programs: every file and text gives what hoister, zeqdump and
zeqasm give of it, and the module's own contract (errors, types, buffers, threads)."""
import array
import ast
import concurrent.futures
import json
import mmap
import sys
import threading
import time

import pytest

import yavu
from conftest import ASM_INPUTS, CORPUS, ENV, EXAMPLES, FILES, GENERATED, SOURCE, ident, run


def data(f):
    return f.read_bytes()


def lines_of(s):
    """A view's text as the bytes the program writes."""
    return s.encode("utf-8", "surrogateescape")


# ---- translate ----

@pytest.mark.parametrize("f", FILES, ids=ident)
def test_translate_is_hoister(programs, f):
    rc, out, err = programs("hoister", f)
    if rc == 0:
        assert yavu.translate(data(f)) == programs.written("hoister", f)
        return
    with pytest.raises(yavu.TranslateError) as e:
        yavu.translate(data(f))
    assert (str(e.value) + "\n").encode() == out and err == b""
    # The field and offset are those of the inspection's finding.
    rejected = [x for x in programs.json[(False, f)]["findings"] if x["code"] == "rejected"]
    if rejected:
        assert (e.value.field, e.value.offset) == (rejected[0].get("field"), rejected[0]["offset"])


# Both ends of the header that is too short, and the first field the translation tests.
@pytest.mark.parametrize("cut, name, field, offset", [
    (0, "too-short", None, 0),
    (16, "too-short", None, 0),
    (17, "size-mismatch", "cs", 4),
])
def test_translate_error_attributes(cut, name, field, offset):
    with pytest.raises(yavu.TranslateError) as e:
        yavu.translate(data(SOURCE / "examples/sample.ZEB")[:cut])
    assert (e.value.name, e.value.field, e.value.offset) == (name, field, offset)
    assert isinstance(e.value, yavu.Error)


# ---- zeqdump's views ----

@pytest.mark.parametrize("f", FILES, ids=ident)
def test_inspect_is_zeqdump_json(programs, f):
    assert yavu.inspect(data(f), str(f)) == programs.json[(False, f)]
    assert yavu.inspect(data(f), str(f), file_offsets=True) == programs.json[(True, f)]


@pytest.mark.parametrize("f", FILES, ids=ident)
def test_listing_and_dot_are_zeqdump(programs, f):
    for kind, call in (("listing", lambda d: yavu.listing(d, str(f))),
                       ("jumps", lambda d: yavu.listing(d, str(f), jumps=True)),
                       ("dot", lambda d: yavu.dot(d, str(f)))):
        rc, out, err = programs(kind, f)
        assert lines_of(call(data(f))) == out, kind


@pytest.mark.parametrize("f", FILES, ids=ident)
def test_check_is_zeqdump_findings(programs, f):
    doc = programs.json[(False, f)]
    report = yavu.check(data(f))
    got = [{"code": x.code, "severity": x.severity, "id": x.id, "in": x.space, "offset": x.offset, "text": x.text,
            **({"field": x.field} if x.field is not None else {})} for x in report.findings]
    assert got == doc["findings"]
    assert (report.errors, report.warnings) == (doc["errors"], doc["warnings"])
    # The loose verdict is zeqdump's status, the strict one its status with --fatal-warnings.
    assert bool(report) == report.ok == (programs("listing", f)[0] == 0)
    assert report.strict == (programs("strict", f)[0] == 0)
    assert len(report) == len(report.findings)


@pytest.mark.parametrize("name", ["sample.ZEB", "sample.ZEQ", "example.ZEQ", "readtest.ZEQ"])
def test_golden_listings(name):
    made = {f.name: f for f in EXAMPLES}
    golden = SOURCE / "tests/golden" / (name + ".txt")
    assert yavu.listing(data(made[name]), name) == golden.read_text()
    if name == "example.ZEQ":
        assert yavu.inspect(data(made[name]), name) == json.loads((SOURCE / "tests/golden/example.ZEQ.json").read_text())


@pytest.mark.parametrize("f", FILES, ids=ident)
def test_disassemble_is_zeqdump_asm(programs, f):
    rc, out, err = programs("asm", f)
    if rc == 0:
        text = yavu.disassemble(data(f), str(f))
        assert lines_of(text) == out
        assert yavu.assemble(text) == data(f)
        return
    with pytest.raises(yavu.Error) as e:
        yavu.disassemble(data(f), str(f))
    assert err.decode().endswith(": error: " + str(e.value) + "\n")


# ---- assemble ----

def zeqasm_lines(out):
    """zeqasm's report lines, without the line that says what it wrote."""
    return [l for l in out.decode("utf-8", "surrogateescape").splitlines() if not l.startswith("zeqasm: ")]


@pytest.mark.parametrize("f", ASM_INPUTS, ids=ident)
@pytest.mark.parametrize("fatal", [False, True], ids=["warnings", "fatal"])
def test_assemble_is_zeqasm(programs, f, fatal):
    rc, out, err = programs("zeqasm-fatal" if fatal else "zeqasm", f)
    warnings = []
    if rc != 0:
        with pytest.raises(yavu.AssembleError) as e:
            yavu.assemble(data(f), str(f), fatal_warnings=fatal, warnings=warnings)
        assert str(e.value).splitlines() == zeqasm_lines(out)
        assert [f"{f}:{l}:{c}: {m}" for l, c, m in e.value.diagnostics] == zeqasm_lines(out)
        assert warnings == []
        return
    got = yavu.assemble(data(f), str(f), fatal_warnings=fatal, warnings=warnings)
    assert got == programs.written("zeqasm-fatal" if fatal else "zeqasm", f)
    assert [f"{f}:{l}:{c}: warning: {m}" for l, c, m in warnings] == zeqasm_lines(out)
    # A str is the same text as its bytes.
    text = data(f).decode("utf-8", "surrogateescape")
    assert yavu.assemble(text, str(f), fatal_warnings=fatal) == got


def test_assemble_names_the_text():
    with pytest.raises(yavu.AssembleError) as e:
        yavu.assemble("nonsense\n")
    assert str(e.value) == "<string>:1:1: the text must start with .zeb or .zeq"
    assert e.value.diagnostics == [(1, 1, "the text must start with .zeb or .zeq")]
    with pytest.raises(yavu.AssembleError) as e:
        yavu.assemble("nonsense\n", "a\nb.zs")
    assert str(e.value).startswith("a\\nb.zs:1:1: ")


def test_names_that_are_not_text_come_back_as_the_programs_write_them(tmp_path):
    # A name as os.listdir gives it for bytes that are not UTF-8, and a control byte, which
    # the programs escape.
    raw = b"\xff\x01"
    obj = tmp_path / (raw + b".ZEB").decode("utf-8", "surrogateescape")
    obj.write_bytes(data(SOURCE / "examples/sample.ZEB"))
    txt = tmp_path / (raw + b".zs").decode("utf-8", "surrogateescape")
    txt.write_bytes(b"nonsense\n")
    for name in (str(obj), bytes(obj)):
        for view, call in ((["--visualize-jumps"], lambda: yavu.listing(data(obj), name, jumps=True)),
                           (["--dot"], lambda: yavu.dot(data(obj), name))):
            assert lines_of(call()) == run(ENV["YAVU_ZEQDUMP"], *view, obj)[1]
    rc, out, err = run(ENV["YAVU_ZEQASM"], txt, tmp_path / "out")
    with pytest.raises(yavu.AssembleError) as e:
        yavu.assemble(data(txt), str(txt))
    assert lines_of(str(e.value)) + b"\n" == out


# ---- what no file may make ----

CALLS = [
    ("translate", lambda d: yavu.translate(d)),
    ("assemble", lambda d: yavu.assemble(d)),
    ("disassemble", lambda d: yavu.disassemble(d)),
    ("inspect", lambda d: yavu.inspect(d)),
    ("inspect-file-offsets", lambda d: yavu.inspect(d, file_offsets=True)),
    ("check", lambda d: yavu.check(d)),
    ("listing", lambda d: yavu.listing(d, jumps=True)),
    ("dot", lambda d: yavu.dot(d)),
]


def outcome(call, d):
    try:
        r = call(d)
        return ("ok", str(r) if isinstance(r, yavu.Report) else r)
    except yavu.Error as e:
        return (type(e).__name__, str(e), getattr(e, "diagnostics", None), getattr(e, "field", None))


@pytest.mark.parametrize("f", CORPUS, ids=ident)
def test_corpus_raises_only_yavu_errors(f):
    # Anything else (a UnicodeDecodeError, a SystemError) fails the test as it propagates.
    d = data(f)
    for name, call in CALLS:
        outcome(call, d)
        outcome(call, memoryview(bytearray(d)))


def test_four_threads_give_what_one_gives():
    inputs = [data(f) for f in FILES[::3]]
    work = [(name, i) for name, _ in CALLS for i in range(len(inputs))]
    calls = dict(CALLS)
    alone = [outcome(calls[n], inputs[i]) for n, i in work]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda w: outcome(calls[w[0]], inputs[w[1]]), work))
    assert together == alone


# ---- the module's own contract ----

def largest():
    obj = data(max(GENERATED, key=lambda p: p.stat().st_size))
    image = yavu.translate(obj)
    return obj, image, yavu.disassemble(image)


OBJ, IMAGE, TEXT = largest()


@pytest.mark.parametrize("call", [
    lambda: yavu.translate(OBJ), lambda: yavu.assemble(TEXT), lambda: yavu.disassemble(IMAGE),
    lambda: yavu.inspect(IMAGE), lambda: yavu.check(IMAGE), lambda: yavu.listing(IMAGE), lambda: yavu.dot(IMAGE),
], ids=["translate", "assemble", "disassemble", "inspect", "check", "listing", "dot"])
def test_the_gil_is_released_while_the_library_works(call):
    # With a switch interval longer than the test, this thread keeps the GIL except where
    # a call releases it: only then can the other thread count.
    count, stop, started = [0], threading.Event(), threading.Event()

    def spin():
        started.set()
        while not stop.is_set():
            count[0] += 1
            time.sleep(0)  # hands the GIL back at once

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    t = threading.Thread(target=spin)
    try:
        t.start()
        started.wait()
        before, end = count[0], time.monotonic() + 0.2
        while time.monotonic() < end:
            call()
        during = count[0] - before
    finally:
        stop.set()
        t.join()
        sys.setswitchinterval(interval)
    assert during > 0


@pytest.mark.parametrize("make", [bytes, bytearray, memoryview, lambda d: array.array("B", d),
                                  lambda d: memoryview(b"xx" + d)[2:]],
                         ids=["bytes", "bytearray", "memoryview", "array", "slice"])
def test_every_buffer_reads_the_same(make):
    sample = data(SOURCE / "examples/sample.ZEB")
    for name, call in CALLS:
        assert outcome(call, make(sample)) == outcome(call, sample), name


def test_mmap_is_read_in_place(tmp_path):
    f = SOURCE / "examples/sample.ZEB"
    with open(f, "rb") as fh, mmap.mmap(fh.fileno(), 0, access=mmap.ACCESS_READ) as m:
        assert yavu.translate(m) == yavu.translate(data(f))


@pytest.mark.parametrize("call, arg", [
    (lambda: yavu.translate("text"), "data"),
    (lambda: yavu.translate(None), "data"),
    (lambda: yavu.check(7), "data"),
    (lambda: yavu.inspect([1, 2]), "data"),
    (lambda: yavu.inspect(b"", 5), "name"),
    (lambda: yavu.listing("x"), "data"),
    (lambda: yavu.listing(b"", 1.5), "name"),
    (lambda: yavu.dot(3), "data"),
    (lambda: yavu.disassemble("x"), "data"),
    (lambda: yavu.disassemble(b"", 0), "name"),
    (lambda: yavu.assemble(3), "text"),
    (lambda: yavu.assemble(".zeb\n", None), "name"),
    (lambda: yavu.assemble(".zeb\n", warnings=()), "warnings"),
])
def test_wrong_type_names_the_argument(call, arg):
    with pytest.raises(TypeError, match=f"argument '{arg}'"):
        call()


def test_version_is_the_librarys():
    rc, out, err = run(ENV["YAVU_HOISTER"], "--version")
    assert out.decode().split()[-1] == yavu.__version__


def test_errors_share_one_base():
    assert issubclass(yavu.TranslateError, yavu.Error) and issubclass(yavu.AssembleError, yavu.Error)
    assert not issubclass(yavu.Error, (TypeError, ValueError))


def test_the_stubs_declare_what_the_module_has():
    tree = ast.parse((SOURCE / "python/yavu/__init__.pyi").read_text())
    declared = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    declared |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    assert declared == set(yavu.__all__)
    stubs = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    for name, f in stubs.items():
        # Every argument the stub names is one the call takes by that name.
        doc = getattr(yavu, name).__doc__.splitlines()[0]
        assert [a.arg for a in f.args.args + f.args.kwonlyargs] == [
            a.split("=")[0].strip(" *") for a in doc[doc.index("(") + 1:doc.index(")")].split(",") if a.strip(" *")], name


def test_every_call_is_documented():
    for name in yavu.__all__:
        if name != "__version__":
            assert getattr(yavu, name).__doc__, name
