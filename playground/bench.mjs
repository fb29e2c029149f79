// The playground's figures, measured in headless Chromium through the DevTools protocol:
// the module's size (and gzip'd), the time from opening the page on a cold profile to its
// first listing, the translation of the largest input and the listing of the largest
// image in the page against the native libraries (the bench preset's translate_bench and
// dump_bench on the same inputs), and the control flow of a 2,000-block image drawn.
// A benchmark, not a test: it prints figures and checks nothing. The figures swing with
// the machine's load (printed first): on a busy machine, pin it to idle cores, two at
// least, as Chromium compiles on threads of its own (taskset -c 12,13 node ...);
// CHROMIUM_FLAGS=--js-flags=--no-liftoff shows what V8's optimising tier alone gives.
//   node playground/bench.mjs [--rounds N]
//   (after cmake --build --preset wasm and cmake --build --preset bench)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { launch, serve } from './test/browser.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, value) => {
  const k = process.argv.indexOf(name);
  return k > 0 ? process.argv[k + 1] : value;
};
const rounds = Number(arg('--rounds', 7));
const www = arg('--www', path.join(top, 'build/wasm/playground/www'));
const bench = arg('--bench', path.join(top, 'build/bench/bench'));
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (x) => `${x.toFixed(x < 10 ? 2 : 1)} ms`;
const us = (x) => `${(1000 * x).toFixed(1)} µs`;
const spread = (t) => `${us(t.median)} (${us(t.min)} to ${us(t.max)})`;

console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);

// ---- size ----
for (const f of ['yavu.wasm', 'yavu.js']) {
  const b = fs.readFileSync(path.join(www, f));
  console.log(`${f}: ${(b.length / 1024).toFixed(1)} KiB, ${(zlib.gzipSync(b, { level: 9 }).length / 1024).toFixed(1)} KiB gzip`);
}

// ---- inputs and native figures ----
const inputs = fs.mkdtempSync(path.join(os.tmpdir(), 'yavu-bench-'));
execFileSync(path.join(bench, 'translate_bench'), ['--write-inputs', inputs]);
execFileSync(path.join(bench, 'dump_bench'), ['--write-inputs', inputs]);
function nativeNs(program, filter) {
  const out = execFileSync(path.join(bench, program), [`--benchmark_filter=^${filter}$`, '--benchmark_format=json',
    '--benchmark_repetitions=5', '--benchmark_min_time=0.3'], { maxBuffer: 1 << 26 }).toString();
  const rows = JSON.parse(out).benchmarks.filter((b) => b.run_type === 'iteration');
  return median(rows.map((b) => b.real_time * { ns: 1, us: 1e3, ms: 1e6 }[b.time_unit]));
}
const nativeTranslate = nativeNs('translate_bench', 'Repeated/mixed_largest') / 1e6;
const nativeListing = nativeNs('dump_bench', 'Text/largest') / 1e6;

// ---- the page ----
const server = await serve(www);
const ready = [];
for (let r = 0; r < rounds; r++) {
  const browser = await launch();  // a new profile each time: nothing cached
  const page = await browser.page();
  await page.goto(server.url);
  await page.until("document.body.dataset.ready === 'yes'");
  ready.push(await page.eval("performance.getEntriesByName('yavu-ready')[0].startTime"));
  await browser.close();
}
console.log(`page ready on a cold profile: median ${ms(median(ready))} (min ${ms(Math.min(...ready))}, max ${ms(Math.max(...ready))}, ${rounds} rounds)`);

const browser = await launch();
const page = await browser.page();
await page.goto(server.url);
await page.until("document.body.dataset.ready === 'yes'");
const put = async (name, file) => page.eval(`window.${name} = Uint8Array.from(atob('${fs.readFileSync(file).toString('base64')}'), (c) => c.charCodeAt(0)); 0`);
// The time of one call: the median, least and most of rounds of calls that each last
// about 300 ms, after a second of calls, which V8 needs to move the module's hot functions
// and the page's from its baseline tier to its optimising one.
async function timed(call) {
  return page.eval(`(() => {
    const M = playground.M, raw = playground.raw, f = () => ${call};
    for (const t0 = performance.now(); performance.now() - t0 < 1000;)
      f();
    const per = [];
    for (let r = 0; r < ${rounds}; r++) {
      let n = 0;
      const t0 = performance.now();
      while (performance.now() - t0 < 300) { f(); n++; }
      per.push((performance.now() - t0) / n);
    }
    per.sort((a, b) => a - b);
    return { median: per[per.length >> 1], min: per[0], max: per.at(-1) };
  })()`);
}
await put('mixed', path.join(inputs, 'mixed.ZEB'));
await put('largest', path.join(inputs, 'largest.ZEQ'));
const t = await timed('M.translate(mixed)');
const image = await page.eval('playground.M.translate(mixed).image.length');
console.log(`translation of the largest mixed input (${fs.statSync(path.join(inputs, 'mixed.ZEB')).size} bytes): page ${spread(t)}, native ${us(nativeTranslate)}: ${(t.median / nativeTranslate).toFixed(2)}x (${(t.min / nativeTranslate).toFixed(2)}x to ${(t.max / nativeTranslate).toFixed(2)}x)`);
// Its parts: a call that does nothing but cross into the module and the input's copy into
// it (the translation is the rest); and beside it what a caller pays to keep the image,
// which the call lends: a copy into a new array, as the page makes.
const empty = await timed('raw.input(0)');
const copyIn = await timed('raw.input(mixed.length).set(mixed)');
const kept = await timed('M.translate(mixed).image.slice()');
console.log(`  of which: an empty call ${spread(empty)}, the input copied in ${spread(copyIn)}; translated and the ${image}-byte image kept ${spread(kept)}`);
const l = await timed("M.text('f', largest)");
console.log(`listing of the largest image (65536 bytes): page ${spread(l)}, native ${us(nativeListing)}: ${(l.median / nativeListing).toFixed(2)}x`);

// A procedure of 2,000 blocks: each an immediate and a jump back to its own start.
const blocks = 2000;
const body = Array.from({ length: blocks }, (_, k) => `b${k}:\n    142 imm ${k}\n    224 jump b${k}\n`).join('');
const text = `.zeb\nms desc\ncs end\nndeps auto\n.org 0\nmain:\n    212 0xfa\n${body}    80\n    .u16 0\nprocs:\n    proc main\n` +
  'desc:\n.descriptor\n    moduleName "graph"\n    procs16 procs\n    flags8 4\n    vcnt auto\nend:\n';
const drawn = await page.eval(`(async () => {
  playground.setText(${JSON.stringify(text)}, 'graph');
  if (!playground.state.image)
    throw new Error('the graph text does not translate');
  document.getElementById('shown').value = 'image';
  document.getElementById('shown').dispatchEvent(new Event('change'));
  const times = [], frames = [];
  for (let r = 0; r < ${rounds}; r++) {
    document.querySelector('[data-pane=listing]').click();
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    playground.state.graphFor = null;
    const t0 = performance.now();
    document.querySelector('[data-pane=graph]').click();  // the views' graph, laid out and inserted
    document.querySelector('#graph svg').getBBox();       // and its layout done
    times.push(performance.now() - t0);
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
    frames.push(performance.now() - t0);
  }
  const med = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
  return { blocks: document.querySelectorAll('#graph svg rect.node').length, drawn: med(times), painted: med(frames) };
})()`);
console.log(`control flow of ${drawn.blocks - 2} blocks (and the module and its dependency): drawn and laid out ${ms(drawn.drawn)}, on screen ${ms(drawn.painted)}`);
await browser.close();
server.close();
fs.rmSync(inputs, { recursive: true, force: true });
