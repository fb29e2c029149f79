// How zeqasm shows a located message: first the one line that scripts read
// ("NAME:LINE:COLUMN: [warning: ]MESSAGE"), then, when asked for, the text's line and a caret
// under the column, as compilers show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Text.hpp"

namespace zeqasm {

struct Style {
    bool colour = false;  // location, kind and caret coloured; removing the colour leaves the plain lines
    bool caret = false;   // the text's line and a caret under the column follow the message
};

class Messages {
public:
    // text is what was assembled, shown its name in each message; both outlive this.
    Messages(std::string_view text, std::string_view shown, Style style) : text_(text), shown_(shown), style_(style) {}

    // An error, or a warning: "warning: " in front of the message.
    void Show(const yavu::Located& e, bool warning);

private:
    // Line n of the text (from 1, without its line end); nothing past the last one.
    bool Find(std::uint32_t n, std::string_view& line);

    std::string_view text_, shown_;
    Style style_;
    // Where the last line found starts, so that messages in text order cost one pass.
    std::uint32_t lastLine_ = 1;
    std::size_t lastAt_ = 0;
};

// The line as it is shown under a message and the caret line beneath it, without line
// ends: a long line is cut to a window around the column, marked "..." where it is cut;
// tabs stay tabs, and the caret line has a tab wherever the line does, so that the caret
// stands under the column at any tab width; a control byte, a byte of no UTF-8 character,
// a C1 control or a character that reorders the text is shown as \xHH, and the caret line
// has a blank for each character shown. A column past the line's end puts the caret just
// after it; a line end of CR LF is shown without the CR.
struct Shown {
    std::string text, caret;
};
Shown ShowLine(std::string_view line, std::uint32_t column, bool colour);

}  // namespace zeqasm
