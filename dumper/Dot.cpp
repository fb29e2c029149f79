// The control flow as a Graphviz graph: a cluster for each procedure of an image or run of
// an object file, named by the procedure-table entries that name it as calls are, its basic
// blocks as nodes that list their instructions, edges for fall-through, jumps, a jump
// table's default and cells, calls between procedures and the module's dependencies, and
// a legend. The instruction set does not say which jumps are conditional, so
// every block falls through to the next one but after a jump table.
#include <algorithm>
#include <vector>

#include "Views.hpp"

namespace yavu::dump {

namespace {

// Text inside a DOT string: quotes and backslashes escaped.
void Quoted(Out& out, std::string_view s)
{
    for (char c : s) {
        if (c == '"' || c == '\\')
            out << '\\';
        out << c;
    }
}

void Node(Out& out, const Model& m, std::size_t row)
{
    out << 'b';
    out.Dec(m.rows[row].at);
}

// The row that starts at code offset t among rows [from, to), or to.
std::size_t RowAt(const Model& m, std::size_t from, std::size_t to, std::uint64_t t)
{
    auto first = m.rows.begin() + static_cast<std::ptrdiff_t>(from), last = m.rows.begin() + static_cast<std::ptrdiff_t>(to);
    auto at = std::lower_bound(first, last, t, [](const Row& r, std::uint64_t v) { return r.at < v; });
    return at != last && at->at == t && at->note != Note::kLost ? static_cast<std::size_t>(at - m.rows.begin()) : to;
}

std::size_t BlockEnd(const Model& m, std::size_t b)
{
    return b + 1 < m.blocks.size() ? m.blocks[b + 1].row : m.rows.size();
}

}  // namespace

void Dot(Out& out, const Model& m)
{
    Out scratch;
    scratch.Name(m.name);
    out << "digraph \"";
    Quoted(out, scratch.text());
    out << "\" {\n  node [shape=box fontname=\"monospace\" fontsize=10];\n  edge [fontname=\"monospace\" fontsize=9];\n";

    // A block starts a procedure or run, follows a jump, or is a jump's target.
    std::vector<bool> leader(m.rows.size() + 1, false);
    for (std::size_t b = 0; b < m.blocks.size(); ++b) {
        const std::size_t from = m.blocks[b].row, to = BlockEnd(m, b);
        leader[from] = true;
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t n = m.Targets(i);
            if (n > 0)
                leader[i + 1] = true;
            for (std::uint32_t k = 0; k < n; ++k)
                leader[RowAt(m, from, to, m.Target(m.rows[i], k))] = true;
        }
    }
    const Space s = m.CodeSpace();
    for (std::size_t b = 0; b < m.blocks.size(); ++b) {
        const Block& k = m.blocks[b];
        const std::size_t to = BlockEnd(m, b);
        out << "  subgraph cluster_";
        out.Dec(b);
        // Named by the procedure-table entries that name its start, as calls name them.
        std::vector<std::size_t> named;
        for (std::size_t j = 0; j < m.entries.size(); ++j)
            if (static_cast<std::uint64_t>(m.entries[j].target) == k.from)
                named.push_back(j);
        out << " {\n    label=\"" << (named.empty() ? "code" : named.size() == 1 ? "procedure " : "procedures ");
        for (std::size_t j = 0; j < named.size(); ++j) {
            out << (j == 0 ? "" : ", ");
            out.Dec(named[j]);
        }
        out << " at ";
        Offset(out, m, s, static_cast<std::int64_t>(k.from));
        out << "\";\n";
        for (std::size_t i = k.row; i < to; ++i) {
            if (leader[i]) {
                out << (i == k.row ? "    " : "\"];\n    ");
                Node(out, m, i);
                out << " [label=\"";
            }
            // The zeros that may pad the code up to the procedure table make one line.
            std::size_t last = i;
            while (m.rows[i].note == Note::kPadding && last + 1 < to && m.rows[last + 1].note == Note::kPadding && !leader[last + 1])
                ++last;
            scratch.Clear();
            Offset(scratch, m, s, m.rows[i].at);
            scratch << "  ";
            if (last > i) {
                scratch.Dec(last - i + 1);
                scratch << " bytes of ";
            }
            RowText(scratch, m, i);
            Quoted(out, scratch.text());
            out << "\\l";
            out.Item();
            i = last;
        }
        if (to > k.row)
            out << "\"];\n";
        out << "  }\n";
    }

    // Edges leave each block's last row.
    for (std::size_t b = 0; b < m.blocks.size(); ++b) {
        const std::size_t from = m.blocks[b].row, to = BlockEnd(m, b);
        std::size_t head = from;
        std::vector<std::size_t> called;  // the procedures this block calls, one edge each
        for (std::size_t i = from; i < to; ++i) {
            if (leader[i]) {
                head = i;
                called.clear();
            }
            const Row& r = m.rows[i];
            if (r.op == instr::kCall && r.note == Note::kNone && r.form == instr::Form::kPlain) {
                m.EachOperand(i, [&](const Operand& o) {
                    if (o.value >= m.entries.size())
                        return;
                    const auto t = static_cast<std::uint64_t>(m.entries[static_cast<std::size_t>(o.value)].target);
                    for (std::size_t c = 0; c < m.blocks.size(); ++c) {
                        if (m.blocks[c].from == t && m.blocks[c].row < BlockEnd(m, c) &&
                            std::find(called.begin(), called.end(), c) == called.end()) {
                            called.push_back(c);
                            out << "  ";
                            Node(out, m, head);
                            out << " -> ";
                            Node(out, m, m.blocks[c].row);
                            out << " [label=\"call ";
                            out.Dec(o.value);
                            out << "\" style=bold color=blue];\n";
                            break;
                        }
                    }
                });
            }
            if (!leader[i + 1] && i + 1 < to)
                continue;
            for (std::uint32_t k = 0; k < m.Targets(i); ++k) {
                const std::size_t t = RowAt(m, from, to, m.Target(r, k));
                if (t == to)
                    continue;
                out << "  ";
                Node(out, m, head);
                out << " -> ";
                Node(out, m, t);
                out << " [label=\"";
                if (r.form != instr::Form::kTable)
                    out << "jump";
                else
                    TargetName(out, r, k);
                out << "\"];\n";
            }
            if (i + 1 < to && r.form != instr::Form::kTable) {
                out << "  ";
                Node(out, m, head);
                out << " -> ";
                Node(out, m, i + 1);
                out << " [label=\"next\" style=dashed];\n";
            }
        }
    }

    // What the picture's shapes and edges mean: one node, so that the layout's ranks, which
    // the procedures' blocks make tall, do not stretch it. Each edge's sample line is drawn
    // with characters in its edge's style (the file stays ASCII: they are character references).
    static constexpr const char* kEdges[][2] = {
        {"&#9472;&#9472;&#9654;", "jump: a displacement's target"},
        {"&#9472;&#9472;&#9654;", "default, cell N: a jump table's targets"},
        {"&#9548;&#9548;&#9654;", "next: falls through"},
        {"<font color=\"blue\"><b>&#9473;&#9473;&#9654;</b></font>", "call N: calls procedure N"},
        {"&#9472;&#9472;&#9654;", "needs: a dependency"},
    };
    out << "  legend [shape=plaintext fontname=\"monospace\" fontsize=9 label=<<table border=\"1\" cellborder=\"0\" cellspacing=\"0\">\n"
           "    <tr><td colspan=\"2\" align=\"left\"><b>legend</b></td></tr>\n"
           "    <tr><td colspan=\"2\" align=\"left\" balign=\"left\">procedure N at X: the code from "
        << SpaceName(m, s)
        << " offset X,<br align=\"left\"/>which procedure-table entry N names</td></tr>\n"
           "    <tr><td colspan=\"2\" align=\"left\" balign=\"left\">each box a basic block, each line an instruction:<br align=\"left\"/>"
           "offset, opcode, operands</td></tr>\n";
    for (const auto& [line, what] : kEdges)
        out << "    <tr><td>" << line << "</td><td align=\"left\">" << what << "</td></tr>\n";
    out << "  </table>>];\n";

    // The module and what it depends on.
    const bool image = m.kind == Kind::kImage;
    const std::uint64_t nameAt = image ? zeq::kFileHeader + zeq::kModuleName.offset : zeb::kBlob + m.descAt + zeb::kName.offset;
    if ((image && m.hasHeader) || m.kind == Kind::kObject) {
        scratch.Clear();
        Chars(scratch, m, nameAt, zeq::kModuleName.width);
        out << "  module [shape=folder label=\"";
        Quoted(out, scratch.text());
        out << "\"];\n";
        for (std::size_t j = 0; j < m.deps.size(); ++j) {
            scratch.Clear();
            Chars(scratch, m, m.deps[j] + (image ? zeq::kFileHeader : 0), image ? zeq::kDep.width : zeb::kDepKept.width);
            out << "  dep";
            out.Dec(j);
            out << " [shape=note label=\"";
            Quoted(out, scratch.text());
            out << "\"];\n  module -> dep";
            out.Dec(j);
            out << " [label=\"needs\"];\n";
        }
    }
    out << "}\n";
    out.Item();
}

}  // namespace yavu::dump
