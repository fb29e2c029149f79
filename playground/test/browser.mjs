// Headless Chromium driven through the DevTools protocol over a pipe (which any node has),
// and a static server for the built page on the loopback address: what the browser test
// and the benchmark share.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json' };

// Serves the folder on 127.0.0.1 at a port of the system's choosing.
export async function serve(dir) {
  const server = http.createServer((req, res) => {
    const name = path.join(dir, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, ''));
    const file = name.endsWith('/') ? path.join(name, 'index.html') : name;
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(data);
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// A fresh Chromium with an empty profile (CHROMIUM_FLAGS adds flags of its own, such as
// V8's --js-flags); page() opens a tab and gives a session on it.
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'yavu-chromium-'));
  // Nothing of its own on the network (which is closed here, and none of a test's business);
  // the sandbox off only for root, whom Chromium refuses otherwise.
  const browser = spawn(process.env.CHROMIUM ?? 'chromium', [
    '--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, '--window-size=1400,900', ...(process.env.CHROMIUM_FLAGS?.split(' ') ?? []), 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  // The protocol's messages go to the browser on descriptor 3 and come back on 4, each
  // ended by a NUL.
  let err = '';
  browser.stderr.on('data', (d) => (err += d));
  const gone = new Promise((ok) => browser.on('exit', ok));
  let next = 1;
  const waiting = new Map(), listeners = [];
  let rest = '';
  browser.stdio[4].on('data', (d) => {
    const parts = (rest + d).split('\0');
    rest = parts.pop();
    for (const part of parts) {
      const msg = JSON.parse(part);
      if (msg.id && waiting.has(msg.id)) {
        const { ok, fail } = waiting.get(msg.id);
        waiting.delete(msg.id);
        msg.error ? fail(new Error(`${msg.error.message} ${msg.error.data ?? ''}`)) : ok(msg.result);
      } else if (msg.method) {
        for (const l of listeners)
          l(msg);
      }
    }
  });
  let exited = null;
  browser.on('exit', (code) => {
    exited = new Error(`chromium exited with ${code}: ${err}`);
    for (const { fail } of waiting.values())
      fail(exited);
    waiting.clear();
  });
  // A write after the browser has gone fails on its own; the call fails with the reason.
  browser.stdio[3].on('error', () => {});
  const send = (method, params = {}, sessionId) => new Promise((ok, fail) => {
    if (exited)
      return fail(exited);
    const id = next++;
    waiting.set(id, { ok, fail });
    browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  return {
    // A command to the browser itself, such as Browser.setDownloadBehavior.
    call: (method, params) => send(method, params),
    async page() {
      const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      const call = (method, params) => send(method, params, sessionId);
      const errors = [];
      listeners.push((m) => {
        if (m.sessionId !== sessionId)
          return;
        if (m.method === 'Runtime.exceptionThrown')
          errors.push(m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text);
        if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error')
          errors.push(m.params.args.map((a) => a.value ?? a.description).join(' '));
      });
      await call('Runtime.enable');
      await call('Page.enable');
      const page = {
        call,
        errors,
        // The value of a JavaScript expression in the page (awaited when it is a promise).
        async eval(expression) {
          const r = await call('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
          if (r.exceptionDetails)
            throw new Error(`${expression}: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
          return r.result.value;
        },
        async until(expression, ms = 20000) {
          const end = Date.now() + ms;
          while (Date.now() < end) {
            if (await page.eval(expression))
              return;
            await new Promise((ok) => setTimeout(ok, 10));
          }
          throw new Error(`timed out waiting for ${expression}`);
        },
        async goto(url) {
          const loaded = new Promise((ok) => listeners.push((m) => m.sessionId === sessionId && m.method === 'Page.loadEventFired' && ok()));
          await call('Page.navigate', { url });
          await loaded;
        },
        async screenshot(file) {
          const { data } = await call('Page.captureScreenshot', { format: 'png' });
          fs.writeFileSync(file, Buffer.from(data, 'base64'));
        },
      };
      return page;
    },
    async close() {
      try {
        await send('Browser.close');
      } catch {}
      await gone;
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
