// The module's functions as the page and its tests call them: views chosen by name and
// options, every output as the bytes the native programs write (a Uint8Array).
const kText = 0, kJson = 1, kDot = 2, kFindings = 3;

export function wrap(raw) {
  // zeqdump's options: --headers (code: false), --code (headers: false), --visualize-jumps,
  // --file-offsets.
  const view = (kind) => (name, bytes, o = {}) =>
    raw.describe(name, bytes, kind, o.headers ?? true, o.code ?? true, o.jumps ?? false, o.fileOffsets ?? false);
  return {
    version: raw.version,
    // zeqdump FILE, --json, --dot, --findings
    text: view(kText),
    json: view(kJson),
    dot: view(kDot),
    findings: view(kFindings),
    // {error, name, message, at, image}: hoister's translation, or why not
    translate: (object) => raw.translate(object),
    // {kind, bytes, errors, warnings}, each problem {line, column, message}: zeqasm's
    assemble: (text) => raw.assemble(text),
    // zeqdump --asm: the text form, or null for a file larger than any text form holds
    disassemble: (name, file) => raw.disassemble(name, file),
    // both formats' fixed structures (rows of name, offset, width) and table entry widths
    layout: raw.layout(),
  };
}
