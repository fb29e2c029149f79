// Loads the module under node and wraps it as the page does (the page's own copy is
// playground/yavu-api.js).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { wrap } from '../yavu-api.js';

export async function loadModule(js) {
  const factory = createRequire(import.meta.url)(js);
  // Node 20 cannot fetch the .wasm itself: it is read here and handed over.
  const raw = await factory({ wasmBinary: fs.readFileSync(js.replace(/\.js$/, '.wasm')) });
  return wrap(raw);
}
