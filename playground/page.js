// The playground: the text form assembled as it is typed, and the file it makes (or a
// file dropped on the page) translated, listed, checked and drawn by the libraries in
// WebAssembly. Every text shown is what the native programs print for the same file.
import { wrap } from './yavu-api.js';
import { examples } from './examples.js';
import { drawGraph } from './graph.js';

const $ = (id) => document.getElementById(id);
const utf8 = new TextDecoder();
const kObject = 1, kImage = 2;  // the assembly's kinds

const state = {
  base: 'hello',     // the file names' stem
  object: null,      // the object file's bytes, when the text or the file is one
  image: null,       // the image's bytes: the text's or the file's, or the translation's
  refusal: '',       // why the object file has no image
  fixed: null,       // a file with no text form, shown as it is
  shown: 'object',   // which of the two the panes describe
  dot: '',
  graphFor: null,
};
let M;

// ---- the text ----

const text = $('text');
const gutter = $('gutter');
let timer = 0;

function setText(value, base) {
  state.base = base;
  state.fixed = null;
  text.disabled = false;
  text.value = value;
  update();
}

function numberLines(marked) {
  const n = text.value.split('\n').length;
  const lines = [];
  for (let i = 1; i <= n; i++)
    lines.push(marked.has(i) ? `<b>${i}</b>` : `${i}`);
  gutter.innerHTML = lines.join('\n');
  gutter.scrollTop = text.scrollTop;
}

text.addEventListener('input', () => {
  clearTimeout(timer);
  timer = setTimeout(update, 30);
});
text.addEventListener('scroll', () => { gutter.scrollTop = text.scrollTop; });

function goToLine(line, column) {
  const lines = text.value.split('\n');
  let at = 0;
  for (let i = 0; i < line - 1 && i < lines.length; i++)
    at += lines[i].length + 1;
  at += Math.max(0, column - 1);
  text.focus();
  text.setSelectionRange(at, at);
  const lh = parseFloat(getComputedStyle(text).lineHeight) || 16;
  text.scrollTop = Math.max(0, (line - 3) * lh);
}

function item(list, cls, content, onClick) {
  const li = document.createElement('li');
  li.className = cls;
  li.textContent = content;
  if (onClick)
    li.addEventListener('click', () => onClick(li));
  list.appendChild(li);
  return li;
}

// Assembles the text: its problems at their lines and columns; with an error, no results.
function update() {
  const diagnostics = $('diagnostics');
  diagnostics.textContent = '';
  if (state.fixed) {
    numberLines(new Set());
    show();
    return;
  }
  const a = M.assemble(text.value);
  const marked = new Set();
  const report = (l, severity) => {
    marked.add(l.line);
    item(diagnostics, severity, `${l.line}:${l.column}: ${severity === 'warning' ? 'warning: ' : ''}${utf8.decode(l.message)}`,
      () => goToLine(l.line, l.column));
  };
  a.errors.forEach((l) => report(l, 'error'));
  if (a.errors.length === 0)
    a.warnings.forEach((l) => report(l, 'warning'));
  numberLines(marked);
  state.object = state.image = null;
  state.refusal = '';
  if (a.errors.length > 0) {
    status(`${a.errors.length} ${a.errors.length === 1 ? 'error' : 'errors'} in the text`);
    show();
    return;
  }
  if (a.kind === kObject) {
    state.object = a.bytes;
    const t = M.translate(a.bytes);
    state.image = t.error === 0 ? t.image.slice() : null;
    state.refusal = t.message;
  } else if (a.kind === kImage) {
    state.image = a.bytes;
  }
  const size = (state.object ?? state.image).length;
  status(`${a.kind === kObject ? 'object file' : 'module image'}, ${size} bytes` +
    (a.kind === kObject ? (state.image ? `; image ${state.image.length} bytes` : `; ${state.refusal}`) : ''));
  show();
}

function status(s) {
  $('status').textContent = s;
}

// ---- the panes ----

const names = () => ({ object: `${state.base}.ZEB`, image: `${state.base}.ZEQ` });

// The file the panes describe, and its name.
function described() {
  if (state.fixed)
    return state.fixed;
  const n = names();
  const which = state.object && (state.shown === 'object' || !state.image) ? 'object' : state.image ? 'image' : null;
  const shown = $('shown');
  shown.disabled = !(state.object && state.image);
  shown.value = which ?? 'object';
  return which ? { name: n[which], bytes: state[which] } : null;
}

let current = null;  // {name, bytes, docFile, docOwn, lines, labels}

function show() {
  const d = described();
  const listing = $('listing'), findings = $('findings'), imageText = $('imageText');
  findings.textContent = '';
  state.graphFor = null;
  $('textName').textContent = d ? d.name : '';
  for (const b of document.querySelectorAll('#downloads button'))
    b.disabled = !available(b.dataset.get, d);
  if (!d) {
    current = null;
    const why = '<div class="empty">The text has errors: nothing to show until they are mended.</div>';
    listing.innerHTML = why;
    imageText.innerHTML = why;
    $('graph').innerHTML = why;
    $('hex').innerHTML = '';
    $('under').textContent = '';
    $('findingsCount').textContent = '';
    return;
  }
  const docFile = JSON.parse(utf8.decode(M.json(d.name, d.bytes, { fileOffsets: true })));
  const docOwn = JSON.parse(utf8.decode(M.json(d.name, d.bytes)));
  current = { ...d, docFile, docOwn };

  // The listing, as zeqdump --visualize-jumps prints it; each instruction's first line
  // knows the file offset of its bytes.
  const lines = utf8.decode(M.text(d.name, d.bytes, { jumps: true })).split('\n');
  if (lines[lines.length - 1] === '')
    lines.pop();
  const own = instructions(docOwn), file = instructions(docFile);
  let j = 0;
  const html = [];
  current.lineOf = new Map();
  for (let i = 0; i < lines.length; i++) {
    const m = j < own.length && /^[ |+\->]*\s(0x[0-9a-f]+)  /.exec(lines[i]);
    let attr = '';
    if (m && BigInt(m[1]) === BigInt(own[j].at)) {
      attr = ` data-at="${file[j].at}" data-len="${file[j].len}"`;
      current.lineOf.set(file[j].at, i);
      j++;
    }
    html.push(`<span class="line" id="L${i}"${attr}>${escape(lines[i])}</span>\n`);
  }
  listing.innerHTML = html.join('');
  current.starts = file.map((x) => x.at);

  // The findings, as zeqdump --findings prints them; each knows its file offset.
  const lineText = utf8.decode(M.findings(d.name, d.bytes)).split('\n').filter((s) => s !== '');
  docFile.findings.forEach((f, k) => {
    item(findings, f.severity, lineText[k] ?? f.text, (li) => choose(li, Number(f.offset)));
  });
  if (docFile.findings.length === 0)
    item(findings, 'note', 'no findings');
  $('findingsCount').textContent = `${docFile.errors} errors, ${docFile.warnings} warnings`;

  // The image's text form, or why the object file has none.
  if (state.image) {
    imageText.textContent = utf8.decode(M.disassemble(names().image, state.image) ?? new TextEncoder().encode('(no text form: the image is larger than any text form holds)'));
  } else {
    imageText.innerHTML = `<div class="empty">${escape(state.refusal || 'no image')}</div>`;
  }
  current.labels = labels(d, docFile, docOwn);
  hexView(d.bytes);
  if ($('graph').classList.contains('on'))
    graph();
  else
    $('graph').innerHTML = '';
}

function instructions(doc) {
  const blocks = doc.code?.procedures ?? doc.runs ?? [];
  return blocks.flatMap((b) => b.instructions.map((x) => ({ at: Number(x.at), len: x.bytes === '' ? 0 : x.bytes.split(' ').length, text: x.text })));
}

function escape(s) {
  return s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

// A finding chosen: its offset marked in the listing and the bytes.
function choose(li, offset) {
  for (const x of document.querySelectorAll('#findings li.chosen'))
    x.classList.remove('chosen');
  li.classList.add('chosen');
  for (const x of document.querySelectorAll('#listing .hit'))
    x.classList.remove('hit');
  // The instruction that holds the offset, or the nearest in front of it.
  const s = current.starts;
  let k = -1;
  for (let lo = 0, hi = s.length - 1; lo <= hi;) {
    const mid = (lo + hi) >> 1;
    if (s[mid] <= offset) { k = mid; lo = mid + 1; } else hi = mid - 1;
  }
  if (k >= 0) {
    const line = $(`L${current.lineOf.get(s[k])}`);
    if (line) {
      line.classList.add('hit');
      showPane('listing');
      line.scrollIntoView({ block: 'center' });
    }
  }
  markHex(offset, 1, 'hit');
}

// ---- the bytes ----

// What each byte of the file is: a field of a fixed structure, a table entry or an
// instruction, from the format's rows and where the document places them.
function labels(d, doc, own) {
  const names = new Array(d.bytes.length).fill(-1), list = [];
  const put = (at, width, what) => {
    list.push(what);
    for (let k = Math.max(0, at); k < at + width && k < names.length; k++)
      names[k] = list.length - 1;
  };
  const rows = (base, fields, what) => {
    for (const f of fields)
      put(base + f.offset, f.width, `${what} ${f.name}${f.reserved ? ' (reserved)' : ''}`);
  };
  const L = M.layout;
  const image = doc.kind === 'image';
  if (image && doc.fileHeader) {
    rows(0, L.image.fileHeader, 'file header');
    rows(L.image.moduleHeaderAt, L.image.moduleHeader, 'module header');
  }
  if (doc.kind === 'object') {
    if (doc.header)
      rows(0, L.object.header, 'header');
    rows(Number(doc.descriptor.at), L.object.descriptor, 'descriptor');
  }
  const layout = image ? L.image : L.object;
  (doc.variableSizes ?? []).forEach((v, k) => put(Number(v.at), layout.varSize, `variable size ${k}: ${own.variableSizes[k].size}`));
  (doc.procedureTable?.entries ?? []).forEach((e, k) => put(Number(e.at), layout.entry, `procedure table entry ${k}: ${own.procedureTable.entries[k].value}`));
  (doc.dependencies ?? []).forEach((e, k) => rows(Number(e.at), layout.dependency, `dependency ${k} "${own.dependencies[k].name}"`));
  // Each instruction, then each of its operands over its own bytes: the opcode keeps the
  // instruction's name.
  const file = instructions(doc), mine = instructions(own), operands = M.operands(d.name, d.bytes);
  file.forEach((x, k) => {
    const what = `instruction at ${'0x' + mine[k].at.toString(16)}: ${x.text}`;
    put(x.at, Math.max(1, x.len), what);
    for (const o of operands[k] ?? [])
      put(o.at, o.width, `${what}; ${o.role}${o.role === 'cell' ? ` ${o.cell}` : ''} operand`);
  });
  return { names, list };
}

const kRow = 16;
function hexRow(bytes, r, mark) {
  const hex = [], chars = [];
  for (let k = r * kRow; k < Math.min(bytes.length, (r + 1) * kRow); k++) {
    let h = bytes[k].toString(16).padStart(2, '0');
    const c = bytes[k] >= 32 && bytes[k] < 127 ? escape(String.fromCharCode(bytes[k])) : '.';
    if (mark && k >= mark.from && k < mark.to) {
      hex.push(`<mark class="${mark.cls}">${h}</mark>`);
      chars.push(`<mark class="${mark.cls}">${c}</mark>`);
    } else {
      hex.push(h);
      chars.push(c);
    }
  }
  const pad = '   '.repeat(kRow - hex.length);
  return `${(r * kRow).toString(16).padStart(8, '0')}  ${hex.join(' ')}${pad}  ${chars.join('')}`;
}

function hexView(bytes) {
  const rows = [];
  for (let r = 0; r * kRow < bytes.length; r++)
    rows.push(`<div id="H${r}">${hexRow(bytes, r)}</div>`);
  $('hex').innerHTML = rows.join('');
  marked = [];
}

let marked = [];
function markHex(from, n, cls) {
  if (!current)
    return;
  const bytes = current.bytes;
  for (const r of marked)
    if ($(`H${r}`))
      $(`H${r}`).innerHTML = hexRow(bytes, r);
  marked = [];
  // The whole field or instruction the byte belongs to.
  const id = current.labels.names[from];
  let to = from + n;
  if (id >= 0) {
    while (from > 0 && current.labels.names[from - 1] === id)
      from--;
    while (to < bytes.length && current.labels.names[to] === id)
      to++;
  }
  for (let r = Math.floor(from / kRow); r * kRow < Math.min(to, bytes.length); r++) {
    $(`H${r}`).innerHTML = hexRow(bytes, r, { from, to, cls });
    marked.push(r);
  }
  $('under').textContent = `0x${from.toString(16)}: ${id >= 0 ? current.labels.list[id] : 'no field or instruction'}`;
  if (cls === 'hit' && marked.length)
    $(`H${marked[0]}`).scrollIntoView({ block: 'nearest' });
}

// The byte under the pointer, from its row and column in the monospace text.
let charWidth = 0;
$('hex').addEventListener('mousemove', (e) => {
  const row = e.target.closest('#hex > div');
  if (!row || !current)
    return;
  if (!charWidth) {
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(100);
    row.appendChild(probe);
    charWidth = probe.getBoundingClientRect().width / 100;
    probe.remove();
  }
  const col = Math.floor((e.clientX - row.getBoundingClientRect().left) / charWidth);
  const r = Number(row.id.slice(1));
  let k = -1;
  if (col >= 10 && col < 10 + 3 * kRow)
    k = Math.floor((col - 10) / 3);
  else if (col >= 12 + 3 * kRow && col < 12 + 4 * kRow)
    k = col - 12 - 3 * kRow;
  const at = r * kRow + k;
  if (k >= 0 && at < current.bytes.length)
    markHex(at, 1, 'hover');
});

// ---- the control flow ----

// The boxes and edges at once, each box's text once it comes into view.
let pending = [];
function graph() {
  if (!current || state.graphFor === current)
    return;
  state.graphFor = current;
  state.dot = utf8.decode(M.dot(current.name, current.bytes));
  const g = drawGraph(state.dot, { apart: true });
  $('graph').innerHTML = g.svg;
  pending = g.texts;
  fillGraph();
}

function fillGraph() {
  const view = $('graph').parentElement, svg = $('graph').querySelector('svg');
  if (!svg || pending.length === 0)
    return;
  const x0 = view.scrollLeft - 200, y0 = view.scrollTop - 200;
  const x1 = x0 + view.clientWidth + 400, y1 = y0 + view.clientHeight + 400;
  const shown = [], left = [];
  for (const t of pending)
    (t.x < x1 && t.x + t.w > x0 && t.y < y1 && t.y + t.h > y0 ? shown : left).push(t);
  pending = left;
  svg.lastElementChild.insertAdjacentHTML('beforeend', shown.map((t) => t.svg).join(''));
}

let filling = 0;
$('graph').parentElement.addEventListener('scroll', () => {
  if (!filling)
    filling = requestAnimationFrame(() => {
      filling = 0;
      fillGraph();
    });
});

function showPane(name) {
  for (const b of document.querySelectorAll('#tabs button'))
    b.classList.toggle('on', b.dataset.pane === name);
  for (const p of document.querySelectorAll('.pane'))
    p.classList.toggle('on', p.id === name);
  if (name === 'graph')
    graph();
}

for (const b of document.querySelectorAll('#tabs button'))
  b.addEventListener('click', () => showPane(b.dataset.pane));
$('shown').addEventListener('change', (e) => {
  state.shown = e.target.value;
  show();
});

// ---- files: open, drop, download, share ----

function stem(name) {
  return name.replace(/\.zs$/i, '').replace(/\.ze[bq]$/i, '') || 'untitled';
}

// A text goes to the editor; a file goes there as its text form, which assembles back into
// the same bytes; a file too large for one is shown as it is.
function openFile(name, bytes) {
  if (/\.zs$/i.test(name)) {
    setText(utf8.decode(bytes), stem(name));
    return;
  }
  const t = M.disassemble(name, bytes);
  if (t) {
    setText(utf8.decode(t), stem(name));
    return;
  }
  state.base = stem(name);
  state.fixed = { name, bytes };
  state.object = state.image = null;
  text.value = '';
  text.disabled = true;
  text.placeholder = `${name}: ${bytes.length} bytes, larger than any text form holds; shown as it is`;
  update();
}

async function openBlob(file) {
  openFile(file.name, new Uint8Array(await file.arrayBuffer()));
}

$('open').addEventListener('change', (e) => {
  if (e.target.files[0])
    openBlob(e.target.files[0]);
  e.target.value = '';
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  if (e.dataTransfer.files[0])
    openBlob(e.dataTransfer.files[0]);
});

function available(what, d) {
  switch (what) {
  case 'object': return !!state.object && !state.fixed;
  case 'image': return !!state.image;
  case 'text': return !state.fixed;
  default: return !!d;
  }
}

function download(what) {
  const n = names();
  const files = {
    object: () => [n.object, state.object, 'application/octet-stream'],
    image: () => [n.image, state.image, 'application/octet-stream'],
    text: () => [`${state.base}.zs`, text.value, 'text/plain'],
    json: () => [`${current.name}.json`, M.json(current.name, current.bytes), 'application/json'],
    svg: () => [`${current.name}.svg`, drawGraph(utf8.decode(M.dot(current.name, current.bytes))).svg, 'image/svg+xml'],
  };
  const [name, data, type] = files[what]();
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([data], { type }));
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

for (const b of document.querySelectorAll('#downloads button'))
  b.addEventListener('click', () => download(b.dataset.get));

// The fragment carries the text as base64url of its UTF-8 bytes, and the files' stem.
function shareLink() {
  const bytes = new TextEncoder().encode(text.value);
  let s = '';
  for (const b of bytes)
    s += String.fromCharCode(b);
  const b64 = btoa(s).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
  return `${location.href.split('#')[0]}#name=${encodeURIComponent(state.base)}&zs=${b64}`;
}

$('share').addEventListener('click', async () => {
  const link = shareLink();
  history.replaceState(null, '', link);
  try {
    await navigator.clipboard.writeText(link);
    status('link copied: the address bar holds it too');
  } catch {
    status('the address bar holds the link');
  }
});

function fromFragment() {
  const p = new URLSearchParams(location.hash.slice(1));
  if (!p.has('zs'))
    return false;
  const s = atob(p.get('zs').replaceAll('-', '+').replaceAll('_', '/'));
  setText(utf8.decode(Uint8Array.from(s, (c) => c.charCodeAt(0))), p.get('name') || 'shared');
  return true;
}

const select = $('examples');
examples.forEach((x, k) => {
  const o = document.createElement('option');
  o.value = String(k);
  o.textContent = x.title;
  select.appendChild(o);
});
select.addEventListener('change', () => {
  const x = examples[Number(select.value)];
  if (x)
    openFile(x.name, x.text !== undefined ? new TextEncoder().encode(x.text) : Uint8Array.from(atob(x.base64), (c) => c.charCodeAt(0)));
  select.value = '';
});

// ---- start ----

const raw = await YavuModule();
M = wrap(raw);
if (!fromFragment())
  openFile(examples[0].name, new TextEncoder().encode(examples[0].text));
document.body.dataset.ready = 'yes';
performance.mark('yavu-ready');
// For scripts and tests: the module, and the files the page holds.
window.playground = { M, raw, state, open: openFile, setText, get current() { return current; } };
