// Writes the page as one HTML file that opens from file:// too: the module with its
// WebAssembly inside it (a build with SINGLE_FILE), and the page's scripts joined into one
// inline module, their imports of each other dropped.
//   node single.mjs OUT.html WWW MODULE.js
import fs from 'node:fs';
import path from 'node:path';

const [out, www, module] = process.argv.slice(2);
const read = (f) => fs.readFileSync(path.join(www, f), 'utf8');
// Nothing inside a script may close its element.
const inline = (s) => s.replaceAll('</script', '<\\/script');
// The modules in the order they import each other.
const joined = ['yavu-api.js', 'examples.js', 'graph.js', 'page.js']
  .map((f) => read(f).replace(/^import .* from '\.\/[\w-]+\.js';\n/gm, ''))
  .join('\n');
let html = read('index.html');
const scripts = ['<script src="yavu.js"></script>', '<script type="module" src="page.js"></script>'];
for (const s of scripts)
  if (!html.includes(s))
    throw new Error(`index.html no longer loads its scripts as ${s}`);
html = html.replace(scripts[0], () => `<script>${inline(fs.readFileSync(module, 'utf8'))}</script>`)
  .replace(scripts[1], () => `<script type="module">${inline(joined)}</script>`);
fs.writeFileSync(out, html);
