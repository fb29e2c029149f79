// Colour on the console: when the tools that colour their messages do so, and the escape
// sequences they use. Every coloured span ends with kPlain, so that removing the sequences
// leaves exactly the text written without colour.
#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace Colour {

// What --color=WHEN asks for; --color alone asks for kAlways, as an explicit request for
// colour should get it.
enum class When { kAuto, kAlways, kNever };

// The value of --color=VALUE; nothing for a word it does not know.
inline std::optional<When> Named(std::string_view value)
{
    if (value == "auto")
        return When::kAuto;
    if (value == "always")
        return When::kAlways;
    if (value == "never")
        return When::kNever;
    return std::nullopt;
}

// The usage error for an unknown value, after "option --color".
inline constexpr std::string_view kValues = "takes auto, always or never";

// Whether lines written to fd are coloured: auto colours a terminal, unless NO_COLOR is set
// to anything but the empty text or TERM says the terminal is dumb.
inline bool On(When when, int fd)
{
    if (when != When::kAuto)
        return when == When::kAlways;
    const char* no = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return (no == nullptr || *no == '\0') && (term == nullptr || std::string_view(term) != "dumb") && ::isatty(fd) == 1;
}

// SGR sequences, as compilers colour their messages. Not inline: each file that uses them
// keeps its own, so that no symbol of them leaves an installed library.
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kError = "\x1b[1;31m";    // bold red
constexpr std::string_view kWarning = "\x1b[1;35m";  // bold magenta
constexpr std::string_view kCaret = "\x1b[1;32m";    // bold green
constexpr std::string_view kPlain = "\x1b[m";

}  // namespace Colour
