// The module's functions as the page and its tests call them: views chosen by name and
// options, every output as the bytes the native programs write (a Uint8Array).
const kText = 0, kJson = 1, kDot = 2, kFindings = 3;

export function wrap(raw) {
  const encoder = new TextEncoder();
  // The bytes (or a string's UTF-8) into the module's input buffer, for the call that follows.
  const put = (bytes) => {
    const b = typeof bytes === 'string' ? encoder.encode(bytes) : bytes;
    raw.input(b.length).set(b);
  };
  // zeqdump's options: --headers (code: false), --code (headers: false), --visualize-jumps,
  // --file-offsets.
  const view = (kind) => (name, bytes, o = {}) => {
    put(bytes);
    return raw.describe(name, kind, o.headers ?? true, o.code ?? true, o.jumps ?? false, o.fileOffsets ?? false);
  };
  return {
    version: raw.version,
    // zeqdump FILE, --json, --dot, --findings
    text: view(kText),
    json: view(kJson),
    dot: view(kDot),
    findings: view(kFindings),
    // {error, name, message, at, image}: hoister's translation, or why not. image is a view
    // of the module's memory, valid until the next call into the module: slice() it to
    // keep it.
    translate: (object) => {
      put(object);
      return raw.translate();
    },
    // {kind, bytes, errors, warnings}, each problem {line, column, message}: zeqasm's, for
    // a text as a string or its bytes
    assemble: (text) => {
      put(text);
      return raw.assemble();
    },
    // zeqdump --asm: the text form, or null for a file larger than any text form holds
    disassemble: (name, file) => {
      put(file);
      return raw.disassemble(name);
    },
    // for each instruction of the listing, its operands: {role, at (a file offset), width, cell}
    operands: (name, file) => raw.operands(name, file),
    // both formats' fixed structures (rows of name, offset, width) and table entry widths
    layout: raw.layout(),
  };
}
