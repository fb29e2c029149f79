// The page in headless Chromium: it opens with the hello example listed, takes the
// tutorial's text as it is typed, shows what the native programs print for the files it
// makes, and finds what is wrong with a damaged image dropped on it. Leaves a screenshot.
//   YAVU_PAGE    the built page's folder (www)
//   YAVU_NATIVE  a native build folder;  YAVU_SOURCE  the source tree
//   YAVU_SHOT    where the screenshot goes
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, before, after } from 'node:test';
import { launch, serve } from './browser.mjs';
import { drawGraph } from '../graph.js';

const www = process.env.YAVU_PAGE;
const native = process.env.YAVU_NATIVE;
const zeqdump = path.join(native, 'dumper/zeqdump');
// examples.js is a module without a package.json to say so, which node before 20.19
// would take for CommonJS: it is imported as a module by its text.
const { examples } = await import(`data:text/javascript;base64,${fs.readFileSync(path.join(www, 'examples.js')).toString('base64')}`);
const tutorial = examples.filter((x) => x.title.startsWith('tutorial')).at(-1);

let server, browser, page, work;

function run(program, args, input) {
  const r = spawnSync(path.join(native, program), args, { cwd: work, input });
  return { status: r.status, out: r.stdout.toString(), err: r.stderr.toString(), bytes: r.stdout };
}

// The native programs' files and views under the page's own names.
function nativeFiles(text, base) {
  fs.writeFileSync(path.join(work, `${base}.zs`), text);
  assert.equal(run('zeqasm/zeqasm', [`${base}.zs`, `${base}.ZEB`]).status, 0);
  assert.equal(run('translator/hoister', [`${base}.ZEB`, `${base}.ZEQ`]).status, 0);
}

const pane = (id) => page.eval(`document.getElementById(${JSON.stringify(id)}).textContent`);
const findingLines = () => page.eval("[...document.querySelectorAll('#findings li:not(.note)')].map((li) => li.textContent + '\\n').join('')");
const bytesOf = (what) => page.eval(`Array.from(playground.state.${what} ?? [])`);

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'yavu-page-'));
  server = await serve(www);
  browser = await launch();
  page = await browser.page();
  await page.call('Emulation.setDeviceMetricsOverride', { width: 1400, height: 900, deviceScaleFactor: 1, mobile: false });
  await page.goto(server.url);
  await page.until("document.body.dataset.ready === 'yes'");
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work)
    fs.rmSync(work, { recursive: true, force: true });
});

test('the page opens with the hello example assembled and listed', async () => {
  nativeFiles(examples[0].text, 'hello');
  assert.equal(await pane('listing'), run('dumper/zeqdump', ['--visualize-jumps', 'hello.ZEB']).out);
  assert.equal(await pane('textName'), 'hello.ZEB');
  assert.deepEqual(page.errors, []);
});

test('typed text: problems at line and column, no results on error, then native output', async () => {
  await page.eval("(() => { const t = document.getElementById('text'); t.value = ''; t.focus(); t.dispatchEvent(new Event('input')); })()");
  const lines = tutorial.text.split('\n');
  const half = lines.findIndex((l) => l.includes('jump say'));
  for (const [k, line] of lines.entries()) {
    await page.call('Input.insertText', { text: k + 1 < lines.length ? `${line}\n` : line });
    if (k !== half)
      continue;
    // Half typed, the text names labels that do not exist yet: zeqasm's errors, and nothing shown.
    await page.until("document.querySelectorAll('#diagnostics li.error').length > 0");
    const typed = await page.eval("document.getElementById('text').value");
    const want = run('zeqasm/zeqasm', ['-', '-'], typed).err.split('\n').filter((l) => l).map((l) => l.replace(/^<stdin>:/, ''));
    assert.ok(want.length > 0);
    assert.deepEqual(await page.eval("[...document.querySelectorAll('#diagnostics li.error')].map((li) => li.textContent)"), want);
    assert.match(await pane('listing'), /nothing to show/);
    assert.equal(await page.eval("document.getElementById('hex').textContent"), '');
  }
  await page.until("document.querySelectorAll('#diagnostics li.error').length === 0 && !!playground.state.image");
  assert.equal(await page.eval("document.getElementById('text').value"), tutorial.text);
  nativeFiles(tutorial.text, 'hello');
  assert.deepEqual(Buffer.from(await bytesOf('object')), fs.readFileSync(path.join(work, 'hello.ZEB')));
  assert.deepEqual(Buffer.from(await bytesOf('image')), fs.readFileSync(path.join(work, 'hello.ZEQ')));
  assert.equal(await pane('listing'), run('dumper/zeqdump', ['--visualize-jumps', 'hello.ZEB']).out);
  assert.equal(await findingLines(), run('dumper/zeqdump', ['--findings', 'hello.ZEB']).out);
  assert.equal(await pane('imageText'), run('dumper/zeqdump', ['--asm', 'hello.ZEQ']).out);
  await page.eval("(() => { const s = document.getElementById('shown'); s.value = 'image'; s.dispatchEvent(new Event('change')); })()");
  assert.equal(await pane('listing'), run('dumper/zeqdump', ['--visualize-jumps', 'hello.ZEQ']).out);
  assert.equal(await findingLines(), run('dumper/zeqdump', ['--findings', 'hello.ZEQ']).out);
  assert.deepEqual(page.errors, []);
});

test('each download holds the bytes the native programs write', async () => {
  // The tutorial's files, as the test before left them, described as the object file.
  const saved = path.join(work, 'downloads');
  fs.mkdirSync(saved);
  await browser.call('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: saved });
  await page.eval("(() => { const s = document.getElementById('shown'); s.value = 'object'; s.dispatchEvent(new Event('change')); })()");
  const dot = run('dumper/zeqdump', ['--dot', 'hello.ZEB']).out;
  const want = {
    'hello.ZEB': fs.readFileSync(path.join(work, 'hello.ZEB')),
    'hello.ZEQ': fs.readFileSync(path.join(work, 'hello.ZEQ')),
    'hello.zs': Buffer.from(tutorial.text),
    'hello.ZEB.json': run('dumper/zeqdump', ['--json', 'hello.ZEB']).bytes,
    // The page's drawer is the only one: the native graph drawn by it under node.
    'hello.ZEB.svg': Buffer.from(drawGraph(dot).svg),
  };
  // The module lends each image until its next call, so the page keeps a copy of its own,
  // which a later translation of another file leaves as it was.
  const other = fs.readFileSync(path.join(process.env.YAVU_SOURCE, 'examples/sample.ZEB')).toString('base64');
  await page.eval(`void playground.M.translate(Uint8Array.from(atob('${other}'), (c) => c.charCodeAt(0)))`);
  for (const what of ['object', 'image', 'text', 'json', 'svg'])
    await page.eval(`document.querySelector('#downloads [data-get=${what}]').click()`);
  const end = Date.now() + 20000;
  const done = () => fs.readdirSync(saved).filter((f) => !f.endsWith('.crdownload')).sort();
  while (done().length < Object.keys(want).length && Date.now() < end)
    await new Promise((ok) => setTimeout(ok, 20));
  assert.deepEqual(done(), Object.keys(want).sort());
  for (const [name, bytes] of Object.entries(want))
    assert.deepEqual(fs.readFileSync(path.join(saved, name)), bytes, name);
  assert.deepEqual(page.errors, []);
});

test('a damaged image dropped on the page: its findings, each marked where it points', async () => {
  // The module's last instruction made a jump table, which runs past the procedure's end.
  const image = fs.readFileSync(path.join(work, 'hello.ZEQ'));
  const doc = JSON.parse(run('dumper/zeqdump', ['--json', '--file-offsets', 'hello.ZEQ']).out);
  const last = doc.code.procedures[0].instructions.at(-1);
  const damaged = Buffer.from(image);
  damaged[last.at] = doc.code.procedures[0].instructions.find((x) => x.operands.cells).opcode;
  fs.writeFileSync(path.join(work, 'damaged.ZEQ'), damaged);
  await page.eval(`(() => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(${JSON.stringify([...damaged])})], 'damaged.ZEQ'));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  })()`);
  await page.until("document.getElementById('textName').textContent === 'damaged.ZEQ'");
  const want = run('dumper/zeqdump', ['--findings', 'damaged.ZEQ']).out;
  assert.match(want, /\[lost-step\]/);
  assert.equal(await findingLines(), want);
  assert.deepEqual(Buffer.from(await bytesOf('image')), damaged);
  assert.equal(await pane('listing'), run('dumper/zeqdump', ['--visualize-jumps', 'damaged.ZEQ']).out);
  // Choosing the finding marks its instruction in the listing and its bytes.
  const k = want.split('\n').findIndex((l) => l.includes('[lost-step]'));
  await page.eval(`document.querySelectorAll('#findings li')[${k}].click()`);
  const hit = await page.eval("document.querySelector('#listing .hit')?.dataset.at");
  assert.equal(Number(hit), last.at);
  assert.match(await page.eval("document.getElementById('under').textContent"), new RegExp(`^0x${last.at.toString(16)}: instruction at`));
  assert.ok(await page.eval("document.querySelectorAll('#hex mark.hit').length") > 0);
  await page.screenshot(process.env.YAVU_SHOT ?? path.join(work, 'playground.png'));
  assert.deepEqual(page.errors, []);
});

test('the share link carries the text to a new page', async () => {
  await page.eval("document.getElementById('share').click()");
  const link = await page.eval('location.href');
  const text = await page.eval("document.getElementById('text').value");
  assert.match(link, /#name=damaged&zs=/);
  const other = await browser.page();
  await other.goto(link);
  await other.until("document.body.dataset.ready === 'yes'");
  assert.equal(await other.eval("document.getElementById('text').value"), text);
  assert.equal(await other.eval("document.getElementById('textName').textContent"), 'damaged.ZEQ');
  assert.equal(await other.eval(`document.getElementById('listing').textContent`), await pane('listing'));
});

test('the control flow is drawn, one box per block of the views\' graph', async () => {
  await page.eval("document.querySelector('[data-pane=graph]').click()");
  const dot = run('dumper/zeqdump', ['--dot', 'damaged.ZEQ']).out;
  const blocks = dot.split('\n').filter((l) => /^\s+b\d+ \[label=/.test(l)).length;
  const extra = dot.split('\n').filter((l) => /^\s+(module|dep\d+) \[/.test(l)).length;
  assert.ok(blocks > 5);
  assert.equal(await page.eval("document.querySelectorAll('#graph svg rect.node').length"), blocks + extra);
  // The boxes in view have their text: the first block's first instruction.
  const first = /^\s+b\d+ \[label="([^\\]*)\\l/m.exec(dot)[1];
  assert.ok((await page.eval("document.querySelector('#graph svg').textContent")).includes(first));
  const edges = dot.split('\n').filter((l) => / -> /.test(l)).length;
  assert.equal(await page.eval("document.querySelectorAll('#graph svg path[marker-end]').length"), edges);
});

test('every example of the README and the tutorial is one choice away', async () => {
  const titles = await page.eval("[...document.querySelectorAll('#examples option')].slice(1).map((o) => o.textContent)");
  assert.deepEqual(titles, examples.map((x) => x.title));
  assert.ok(titles.filter((t) => t.startsWith('tutorial')).length >= 6);
  for (const [k, x] of examples.entries()) {
    await page.eval(`(() => { const s = document.getElementById('examples'); s.value = '${k}'; s.dispatchEvent(new Event('change')); })()`);
    assert.equal(await page.eval("document.querySelectorAll('#diagnostics li.error').length"), 0, x.title);
    if (x.text !== undefined)
      assert.equal(await page.eval("document.getElementById('text').value"), x.text, x.title);
  }
  // The sample object file goes in as its text form, and is listed as zeqdump lists it
  // (once the panes describe the object file again, as an earlier test chose the image).
  await page.eval("(() => { const s = document.getElementById('shown'); s.value = 'object'; s.dispatchEvent(new Event('change')); })()");
  fs.copyFileSync(path.join(process.env.YAVU_SOURCE, 'examples/sample.ZEB'), path.join(work, 'sample.ZEB'));
  await page.eval(`(() => { const s = document.getElementById('examples'); s.value = '${examples.findIndex((x) => x.name === 'sample.ZEB')}'; s.dispatchEvent(new Event('change')); })()`);
  assert.equal(await pane('listing'), run('dumper/zeqdump', ['--visualize-jumps', 'sample.ZEB']).out);
  assert.deepEqual(Buffer.from(await bytesOf('object')), fs.readFileSync(path.join(work, 'sample.ZEB')));
  assert.deepEqual(page.errors, []);
});

test('the bytes name the field, the instruction and the operand under the pointer', async () => {
  // The sample object file, which the test before opened: its jump table, each byte named.
  assert.equal(await page.eval("document.getElementById('textName').textContent"), 'sample.ZEB');
  const hover = (at) => page.eval(`(() => {
    const row = document.getElementById('H${at >> 4}'), box = row.getBoundingClientRect();
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(100);
    row.appendChild(probe);
    const w = probe.getBoundingClientRect().width / 100;
    probe.remove();
    row.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: box.left + w * (10 + 3 * ${at % 16} + 0.5), clientY: box.top + 2 }));
    return [document.getElementById('under').textContent, document.querySelectorAll('#hex mark.hover').length];
  })()`);
  const doc = JSON.parse(run('dumper/zeqdump', ['--json', '--file-offsets', 'sample.ZEB']).out);
  const own = JSON.parse(run('dumper/zeqdump', ['--json', 'sample.ZEB']).out);
  const k = doc.runs[0].instructions.findIndex((x) => x.operands.cells);
  const table = doc.runs[0].instructions[k];
  const at = Number(table.at), name = `instruction at 0x${Number(own.runs[0].instructions[k].at).toString(16)}: ${table.text}`;
  // The 16-bit form's table: the opcode, then low, high, the default and three cells of two bytes each.
  assert.equal(table.operands.cells.length, 3);
  const rows = [[0, 1, ''], [1, 2, '; low operand'], [3, 2, '; high operand'], [5, 2, '; default operand'],
    [7, 2, '; cell 0 operand'], [9, 2, '; cell 1 operand'], [11, 2, '; cell 2 operand']];
  for (const [from, width, what] of rows)
    for (const byte of [from, from + width - 1]) {
      const [under, marks] = await hover(at + byte);
      assert.equal(under, `0x${(at + from).toString(16)}: ${name}${what}`, `byte ${byte}`);
      assert.equal(marks, 2 * width, `byte ${byte}`);  // the hex and the characters
    }
  // One past the last cell, the next instruction; a field of the descriptor by its name.
  const next = doc.runs[0].instructions[k + 1];
  assert.equal(at + 13, Number(next.at));
  assert.match((await hover(at + 13))[0], new RegExp(`^0x${(at + 13).toString(16)}: instruction at 0x[0-9a-f]+: ${next.text}`));
  assert.match((await hover(Number(doc.descriptor.at)))[0], /^0x[0-9a-f]+: descriptor \w+/);
});

test('the single-file page opens from file:// and lists the hello example', async () => {
  const single = await browser.page();
  await single.goto(`file://${path.join(www, 'yavu-playground.html')}`);
  await single.until("document.body.dataset.ready === 'yes'");
  nativeFiles(examples[0].text, 'hello');
  assert.equal(await single.eval("document.getElementById('listing').textContent"), run('dumper/zeqdump', ['--visualize-jumps', 'hello.ZEB']).out);
  assert.deepEqual(single.errors, []);
});
