// mkdict: prints the libFuzzer dictionary of the text form's grammar (Words.hpp), one
// quoted entry a line. Usage: mkdict > text.dict
#include <cstdio>
#include <set>
#include <string_view>

#include "Words.hpp"

int main()
{
    std::set<std::string_view> seen;
    std::printf("# The text form's words, written by mkdict.\n");
    yavu::fuzz::ForEachWord([&](std::string_view w) {
        if (!seen.insert(w).second)
            return;
        std::putchar('"');
        for (char c : w) {
            if (c == '"' || c == '\\')
                std::putchar('\\');
            std::putchar(c);
        }
        std::printf("\"\n");
    });
    return 0;
}
