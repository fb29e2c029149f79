// Writes the page's examples module: the README's hello example, its translation's text
// form and the sample object file, then every text of the tutorial under its section's
// title, taken from the files themselves so that the page shows what they say.
//   node examples.mjs OUT.js SOURCE_DIR
import fs from 'node:fs';
import path from 'node:path';

const [out, source] = process.argv.slice(2);
const file = (f) => fs.readFileSync(path.join(source, f));
const examples = [
  { title: 'hello (README)', name: 'hello.zs', text: file('examples/hello.zs').toString('utf8') },
  { title: 'hello, translated (README)', name: 'hello.ZEQ.zs', text: file('examples/hello.ZEQ.zs').toString('utf8') },
  { title: 'sample object file (README)', name: 'sample.ZEB', base64: file('examples/sample.ZEB').toString('base64') },
];
// A fenced block "```zs NAME" is a text of the tutorial; the "## " heading above names it.
let section = '';
const lines = file('docs/tutorial.md').toString('utf8').split('\n');
for (let i = 0; i < lines.length; i++) {
  if (lines[i].startsWith('## '))
    section = lines[i].slice(3);
  if (!lines[i].startsWith('```zs '))
    continue;
  const name = lines[i].slice(6).trim(), body = [];
  while (++i < lines.length && lines[i] !== '```')
    body.push(lines[i]);
  examples.push({ title: `tutorial ${section}`, name, text: body.join('\n') + '\n' });
}
fs.writeFileSync(out, `// Made by examples.mjs from the README's examples and docs/tutorial.md.\nexport const examples = ${JSON.stringify(examples, null, 1)};\n`);
