// Where each instruction's operands lie in the file, for a page that names the operand
// under a byte: the inspection library reads them, the page only places them.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "Inspect.hpp"

namespace {

using emscripten::val;

// For every instruction of the file's listing, in the JSON document's order, its operands
// as {role, at, width, cell}: the row's name, the file offset of its first byte, its bytes,
// and which cell of a jump table.
val Operands(const std::string& name, const val& file)
{
    thread_local yavu::inspect::Inspector inspector;
    const std::vector<std::uint8_t> bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(file);
    const yavu::inspect::Model m = inspector.Describe(name, bytes);
    val all = val::array();
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        val list = val::array();
        m.EachOperand(i, [&](const yavu::inspect::Operand& o) {
            val x = val::object();
            x.set("role", std::string(yavu::instr::RoleName(o.role)));
            x.set("at", static_cast<double>(o.at));
            x.set("width", o.width);
            x.set("cell", o.cell);
            list.call<void>("push", x);
        });
        all.call<void>("push", list);
    }
    return all;
}

}  // namespace

EMSCRIPTEN_BINDINGS(yavu_operands)
{
    emscripten::function("operands", &Operands);
}
