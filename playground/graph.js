// Draws the control-flow graph that zeqdump --dot writes as SVG, with a layout of its own:
// each procedure (or run) a column of its basic blocks in the order of the code, the
// columns side by side in rows; fall-through goes straight down, jumps and jump-table
// cells curve along the column's right, calls cross between columns. One pass over the
// graph, so that thousands of blocks draw at once; laying out their text is what costs,
// so a page may ask for the boxes' text apart and insert it as the boxes come into view.

const kChar = 6.6, kLine = 13, kPad = 5, kGap = 18, kColumnGap = 70, kWidth = 1500;

// The text of a DOT string: \l ends a line, \" and \\ stand for themselves.
function unquote(s) {
  let out = '';
  for (let i = 0; i < s.length; i++) {
    if (s[i] === '\\' && i + 1 < s.length) {
      const c = s[++i];
      out += c === 'l' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The statements the views write: clusters with a label, nodes with a label, edges with a
// label and a style.
export function parseDot(dot) {
  const clusters = [], nodes = new Map(), edges = [], extra = [];
  let cluster = null;
  for (const line of dot.split('\n')) {
    let m;
    if ((m = /^\s*subgraph cluster_\d+ \{$/.exec(line))) {
      cluster = { label: '', nodes: [] };
      clusters.push(cluster);
    } else if (cluster && (m = /^\s*label="((?:[^"\\]|\\.)*)";$/.exec(line))) {
      cluster.label = unquote(m[1]);
    } else if ((m = /^\s*(\w+) \[(?:shape=(\w+) )?label="((?:[^"\\]|\\.)*)"\];$/.exec(line))) {
      const n = { id: m[1], shape: m[2] ?? 'box', lines: unquote(m[3]).replace(/\n$/, '').split('\n') };
      nodes.set(n.id, n);
      (cluster ? cluster.nodes : extra).push(n);
    } else if ((m = /^\s*(\w+) -> (\w+) \[label="((?:[^"\\]|\\.)*)"(.*)\];$/.exec(line))) {
      edges.push({ from: m[1], to: m[2], label: unquote(m[3]), dashed: /style=dashed/.test(m[4]), call: /color=blue/.test(m[4]) });
    } else if (/^\s*\}$/.test(line)) {
      cluster = null;
    }
  }
  return { clusters, nodes, edges, extra };
}

const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

function box(n, x, y) {
  n.w = Math.max(...n.lines.map((l) => l.length), 4) * kChar + 2 * kPad;
  n.h = n.lines.length * kLine + 2 * kPad;
  n.x = x;
  n.y = y;
}

function textSvg(n) {
  return `<text x="${n.x + kPad}" y="${n.y + kPad + kLine - 3}">` +
    n.lines.map((l, k) => `<tspan x="${n.x + kPad}" dy="${k ? kLine : 0}">${esc(l)}</tspan>`).join('') + '</text>';
}

// The graph as one SVG document; with apart, the boxes' text is left out and handed back
// as {x, y, w, h, svg} for each box, to go into the document's last group.
export function drawGraph(dot, { apart = false } = {}) {
  const g = parseDot(dot);
  const out = [];
  let x = 10, y = 10, rowHeight = 0, right = 0;
  // The module and its dependencies, in a row above the procedures.
  for (const n of g.extra) {
    box(n, x, y);
    x += n.w + kGap;
    rowHeight = Math.max(rowHeight, n.h);
  }
  if (g.extra.length) {
    right = x;
    y += rowHeight + 2 * kGap;
  }
  x = 10;
  rowHeight = 0;
  for (const c of g.clusters) {
    let width = c.label.length * kChar;
    for (const n of c.nodes)
      width = Math.max(width, Math.max(...n.lines.map((l) => l.length), 4) * kChar + 2 * kPad);
    if (x > 10 && x + width > kWidth) {
      x = 10;
      y += rowHeight + kColumnGap;
      rowHeight = 0;
    }
    c.x = x;
    c.y = y;
    c.w = width;
    let at = y + kLine + 4;
    for (const n of c.nodes) {
      box(n, x, at);
      n.cluster = c;
      at += n.h + kGap;
    }
    c.h = at - y;
    rowHeight = Math.max(rowHeight, c.h);
    x += width + kColumnGap;
    right = Math.max(right, x);
  }
  const height = y + rowHeight + 10;
  out.push(`<svg xmlns="http://www.w3.org/2000/svg" width="${right}" height="${height}" viewBox="0 0 ${right} ${height}">`);
  out.push('<defs><marker id="tip" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto"><path d="M0,0L8,4L0,8z" fill="#44506a"/></marker>' +
    '<marker id="tipCall" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto"><path d="M0,0L8,4L0,8z" fill="#2458c6"/></marker></defs>');
  for (const c of g.clusters) {
    out.push(`<rect x="${c.x - 6}" y="${c.y - 4}" width="${c.w + 12}" height="${c.h}" fill="#f3f5f9" stroke="#c9ced6" rx="4"/>`);
    out.push(`<text x="${c.x}" y="${c.y + kLine - 4}" fill="#4b5568">${esc(c.label)}</text>`);
  }
  // Each cluster's jumps take lanes to its right, the longer ones farther out.
  const lanes = new Map();
  for (const e of g.edges) {
    const a = g.nodes.get(e.from), b = g.nodes.get(e.to);
    if (!a || !b)
      continue;
    if (e.dashed && a.cluster === b.cluster) {
      out.push(`<path d="M${a.x + 14},${a.y + a.h}V${b.y}" stroke="#8a93a3" stroke-dasharray="4 3" fill="none" marker-end="url(#tip)"/>`);
      continue;
    }
    if (e.call || !a.cluster || a.cluster !== b.cluster) {
      const x1 = a.x + a.w, y1 = a.y + a.h / 2, x2 = b.x, y2 = b.y + 8;
      const color = e.call ? '#2458c6' : '#6b7688';
      out.push(`<path d="M${x1},${y1}C${x1 + 40},${y1} ${x2 - 40},${y2} ${x2},${y2}" stroke="${color}" stroke-width="${e.call ? 1.6 : 1}" fill="none" marker-end="url(#${e.call ? 'tipCall' : 'tip'})"/>`);
      out.push(`<text x="${(x1 + x2) / 2}" y="${(y1 + y2) / 2 - 3}" fill="${color}">${esc(e.label)}</text>`);
      continue;
    }
    const c = a.cluster;
    const lane = (lanes.get(c) ?? 0) % 6;
    lanes.set(c, lane + 1);
    const x1 = a.x + a.w, x2 = b.x + b.w, y1 = a.y + a.h - 5 - 3 * (lane % 3), y2 = b.y + 6 + 3 * (lane % 3);
    const out1 = c.x + c.w + 12 + 9 * lane;
    out.push(`<path d="M${x1},${y1}H${out1 - 4}Q${out1},${y1} ${out1},${y1 + (y2 > y1 ? 4 : -4)}V${y2 + (y2 > y1 ? -4 : 4)}Q${out1},${y2} ${out1 - 4},${y2}H${x2}" stroke="#44506a" fill="none" marker-end="url(#tip)"><title>${esc(e.label)}</title></path>`);
  }
  const texts = [];
  for (const n of [...g.extra, ...g.clusters.flatMap((c) => c.nodes)]) {
    const fill = n.shape === 'folder' ? '#e8f0e0' : n.shape === 'note' ? '#fdf6dd' : '#fff';
    out.push(`<rect class="node" x="${n.x}" y="${n.y}" width="${n.w}" height="${n.h}" rx="3" fill="${fill}" stroke="#6b7688"/>`);
    if (apart)
      texts.push({ x: n.x, y: n.y, w: n.w, h: n.h, svg: textSvg(n) });
    else
      out.push(textSvg(n));
  }
  out.push('<g></g></svg>');
  return { svg: out.join(''), texts };
}
