/*
 * Calls a Printer's methods in one fixed order, choosing by the model's kind and flags which
 * structures it gets; Begin and Findings are called for every model, whatever parts are asked for.
 */
#include "Views.hpp"

namespace yavu::dump {

void Walk(const Model& m, const Parts& parts, Printer& p)
{
    const bool image = m.kind == Kind::kImage;
    p.Begin();
    if (parts.headers) {
        if (image && m.hasHeader)
            p.ImageHeaders();
        if (!image && m.hasObjectHeader)
            p.ObjectHeader();
        if (m.kind == Kind::kObject)
            p.Descriptor();
        if (m.placed || m.kind == Kind::kObject) {
            p.Vars();
            p.Procedures();
            p.Dependencies();
        }
        if (m.kind == Kind::kObject)
            p.EntryList();
    }
    if (parts.code && m.hasCode) {
        p.CodeBegin();
        for (std::size_t b = 0; b < m.blocks.size(); ++b) {
            p.BlockBegin(b);
            // Blocks store only their first row, so the next block's first row, or the row count,
            // ends this one.
            const std::size_t end = b + 1 < m.blocks.size() ? m.blocks[b + 1].row : m.rows.size();
            for (std::size_t i = m.blocks[b].row; i < end; ++i)
                p.Instruction(i);
            p.BlockEnd();
        }
        p.CodeEnd();
    }
    p.Findings();
}

}  // namespace yavu::dump
