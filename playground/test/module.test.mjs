// The WebAssembly module against the native programs: every view, the translation and both
// directions of the text form give the same bytes on the examples, the golden listings'
// files, the kept fuzz corpus and 200 modules of mkcorpus.
//   YAVU_MODULE  the built yavu.js (its yavu.wasm beside it)
//   YAVU_NATIVE  a native build folder (hoister, zeqdump, zeqasm, opdemo, echodemo, mkcorpus)
//   YAVU_SOURCE  the source tree
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, before, after } from 'node:test';
import { loadModule } from './module.mjs';

const native = process.env.YAVU_NATIVE;
const source = process.env.YAVU_SOURCE;
const bin = {
  hoister: path.join(native, 'translator/hoister'),
  zeqdump: path.join(native, 'dumper/zeqdump'),
  zeqasm: path.join(native, 'zeqasm/zeqasm'),
  opdemo: path.join(native, 'generators/opdemo'),
  echodemo: path.join(native, 'generators/echodemo'),
  mkcorpus: path.join(native, 'tools/mkcorpus'),
};

let M;          // the module
let work;       // every input lies under work, named relative to it
let files = []; // object files and images: names relative to work
let texts = []; // texts of the text form

function run(program, args, opts = {}) {
  return spawnSync(program, args, { cwd: work, maxBuffer: 1 << 30, ...opts });
}

before(async () => {
  M = await loadModule(process.env.YAVU_MODULE);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'yavu-module-'));
  const dir = (d) => fs.mkdirSync(path.join(work, d), { recursive: true });
  dir('examples');
  fs.copyFileSync(path.join(source, 'examples/sample.ZEB'), path.join(work, 'examples/sample.ZEB'));
  for (const t of ['hello.zs', 'hello.ZEQ.zs'])
    fs.copyFileSync(path.join(source, 'examples', t), path.join(work, 'examples', t));
  run(bin.hoister, ['examples/sample.ZEB', 'examples/sample.ZEQ']);
  run(bin.opdemo, [], { cwd: path.join(work, 'examples') });
  run(bin.echodemo, [], { cwd: path.join(work, 'examples') });
  run(bin.zeqasm, ['examples/hello.zs', 'examples/hello.ZEB']);
  run(bin.hoister, ['examples/hello.ZEB', 'examples/hello.ZEQ']);
  files.push(...['sample.ZEB', 'sample.ZEQ', 'example.ZEQ', 'readtest.ZEQ', 'hello.ZEB', 'hello.ZEQ'].map((f) => `examples/${f}`));
  texts.push('examples/hello.zs', 'examples/hello.ZEQ.zs');

  dir('modules');
  assert.equal(run(bin.mkcorpus, ['--modules', '200', 'modules']).status, 0);
  for (const f of fs.readdirSync(path.join(work, 'modules')).sort()) {
    files.push(`modules/${f}`);
    assert.equal(run(bin.hoister, [`modules/${f}`, `modules/${f}.ZEQ`]).status, 0);
    files.push(`modules/${f}.ZEQ`);
  }
  assert.equal(files.length, 6 + 400);

  // The kept corpus: the texts of the text form's targets, the files of the others.
  const corpus = path.join(source, 'fuzz/corpus');
  for (const target of fs.readdirSync(corpus).sort()) {
    const textual = ['asm_fuzz', 'lex_fuzz', 'parse_fuzz'].includes(target);
    dir(`corpus/${target}`);
    for (const f of fs.readdirSync(path.join(corpus, target)).sort()) {
      const name = `corpus/${target}/${f}`;
      fs.copyFileSync(path.join(corpus, target, f), path.join(work, name));
      (textual ? texts : files).push(name);
    }
  }
});

after(() => {
  if (work && !process.env.YAVU_KEEP)
    fs.rmSync(work, { recursive: true, force: true });
});

const read = (name) => fs.readFileSync(path.join(work, name));

// The first place where two outputs differ, for the failure message.
function differ(what, got, want) {
  if (Buffer.compare(Buffer.from(got), Buffer.from(want)) === 0)
    return null;
  let i = 0;
  while (i < got.length && i < want.length && got[i] === want[i])
    i++;
  const show = (b) => JSON.stringify(Buffer.from(b.subarray(Math.max(0, i - 40), i + 40)).toString('latin1'));
  return `${what}: differs at byte ${i}\n  module: ${show(got)}\n  native: ${show(want)}`;
}

function check(faults) {
  assert.deepEqual(faults.slice(0, 5), [], `${faults.length} outputs differ`);
}

// Every view zeqdump has, with the options that choose it.
const views = [
  ['text', [], (n, b) => M.text(n, b)],
  ['text --visualize-jumps', ['--visualize-jumps'], (n, b) => M.text(n, b, { jumps: true })],
  ['text --headers', ['--headers'], (n, b) => M.text(n, b, { code: false })],
  ['text --code', ['--code'], (n, b) => M.text(n, b, { headers: false })],
  ['text --file-offsets', ['--file-offsets', '--visualize-jumps'], (n, b) => M.text(n, b, { jumps: true, fileOffsets: true })],
  ['json', ['--json'], (n, b) => M.json(n, b)],
  ['json --file-offsets', ['--json', '--file-offsets'], (n, b) => M.json(n, b, { fileOffsets: true })],
  ['dot', ['--dot'], (n, b) => M.dot(n, b)],
  ['dot --file-offsets', ['--dot', '--file-offsets'], (n, b) => M.dot(n, b, { fileOffsets: true })],
  ['findings', ['--findings'], (n, b) => M.findings(n, b)],
  ['findings --file-offsets', ['--findings', '--file-offsets'], (n, b) => M.findings(n, b, { fileOffsets: true })],
  ['asm', ['--asm'], (n, b) => M.disassemble(n, b)],
];

for (const [what, options, view] of views) {
  test(`zeqdump ${what}: the same bytes on every file`, () => {
    // One native run over all files: each view writes its files one after the other.
    const want = run(bin.zeqdump, [...options, ...files]).stdout;
    const got = Buffer.concat(files.map((f) => view(f, read(f))));
    const d = differ(what, got, want);
    if (d) {
      const faults = files.filter((f) => differ(f, view(f, read(f)), run(bin.zeqdump, [...options, f]).stdout));
      assert.fail(`${d}\n  files: ${faults.slice(0, 5).join(' ')}`);
    }
  });
}

test('the golden listings and document', () => {
  const golden = path.join(source, 'tests/golden');
  for (const f of ['sample.ZEB', 'sample.ZEQ', 'example.ZEQ', 'readtest.ZEQ']) {
    // The goldens were written in the folder of the files, under their bare names.
    const d = differ(f, M.text(f, read(`examples/${f}`)), fs.readFileSync(path.join(golden, `${f}.txt`)));
    assert.equal(d, null);
  }
  const doc = JSON.parse(new TextDecoder().decode(M.json('example.ZEQ', read('examples/example.ZEQ'))));
  assert.deepEqual(doc, JSON.parse(fs.readFileSync(path.join(golden, 'example.ZEQ.json'), 'utf8')));
});

test('translation: the image or the refusal hoister gives, on every file', () => {
  const faults = [];
  const out = path.join(work, 'out.ZEQ');
  for (const f of files) {
    fs.rmSync(out, { force: true });
    const r = run(bin.hoister, [f, out]);
    const t = M.translate(read(f));
    if (r.status === 0) {
      const d = t.error === 0 ? differ(f, t.image, fs.readFileSync(out)) : `${f}: refused (${t.name}), hoister took it`;
      if (d)
        faults.push(d);
    } else if (t.error === 0 || `${t.message}\n` !== r.stdout.toString()) {
      faults.push(`${f}: ${t.message} (${t.name}) where hoister says ${r.stdout}`);
    }
  }
  check(faults);
});

// zeqasm's lines for a text's errors and warnings: the message escaped as every report is.
function reportLines(name, a) {
  const escape = (bytes) => Buffer.from(Array.from(bytes, (b) =>
    b === 10 ? '\\n' : b === 9 ? '\\t' : b === 13 ? '\\r' : b < 0x20 || b === 0x7f ? `\\x${b.toString(16).padStart(2, '0')}` : null)
    .flatMap((e, i) => (e === null ? [bytes[i]] : [...Buffer.from(e)])));
  const line = (l, kind) => Buffer.concat([Buffer.from(`${name}:${l.line}:${l.column}: ${kind}`), escape(l.message), Buffer.from('\n')]);
  return Buffer.concat([...a.errors.map((l) => line(l, '')), ...(a.errors.length ? [] : a.warnings.map((l) => line(l, 'warning: ')))]);
}

test('assembly: the file or the errors zeqasm gives, on every text and every file\'s text form', () => {
  const faults = [];
  const all = [...texts];
  fs.mkdirSync(path.join(work, 'asm'));
  for (const f of files) {
    const t = M.disassemble(f, read(f));
    const name = `asm/${f.replaceAll('/', '_')}.zs`;
    fs.writeFileSync(path.join(work, name), t);
    all.push(name);
    // Back to the same bytes: the text form's other direction.
    const back = M.assemble(t);
    const d = back.errors.length ? `${f}: its text form does not assemble` : differ(`${f} through its text form`, back.bytes, read(f));
    if (d)
      faults.push(d);
  }
  for (const name of all) {
    const r = run(bin.zeqasm, [name, '-']);
    const a = M.assemble(read(name));
    const d = differ(`${name} messages`, reportLines(name, a), r.stderr) ?? differ(`${name} bytes`, a.errors.length ? [] : a.bytes, r.stdout);
    if (d || (r.status === 0) !== (a.errors.length === 0))
      faults.push(d ?? `${name}: exit status ${r.status}`);
  }
  assert.ok(all.length > 1000);
  check(faults);
});
