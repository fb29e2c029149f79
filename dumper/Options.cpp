// The one translation unit that includes CLI11.
#include "Options.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

#include <CLI/CLI.hpp>

#include "Colour.hpp"
#include "Console.hpp"

namespace yavu::dump {

namespace {

const char* const kUsage =
    "usage: zeqdump [--headers] [--code] [--findings] [--json] [--file-offsets] [--fatal-warnings] [--asm] [--dot] [--visualize-jumps] [--color[=WHEN]] FILE...";

// The first option before -- written with a value (--json=3), by its name; "" when none is.
// --color alone takes one.
std::string ValuedFlag(const CLI::App& app, int argc, char** argv)
{
    for (int k = 1; k < argc; ++k) {
        std::string_view a = argv[k];
        if (a == "--")
            break;
        std::size_t eq = a.find('=');
        if (a.substr(0, 2) == "--" && eq != std::string_view::npos && a.substr(0, eq) != "--color" &&
            app.get_option_no_throw(std::string(a.substr(0, eq))))
            return std::string(a.substr(0, eq));
    }
    return "";
}

}  // namespace

Command Parse(int argc, char** argv)
{
    CLI::App app("Describes and checks yavu object files (.ZEB) and module images (.ZEQ).", "zeqdump");
    Command c;
    bool headers = false, code = false;
    app.add_flag("--headers", headers, "Headers and tables, without the code listing");
    app.add_flag("--code", code, "The code listing, without headers and tables");
    app.add_flag("--findings", c.findings, "Findings only, one line each led by the file's name");
    app.add_flag("--json", c.json, "One JSON document per file, each on one line");
    app.add_flag("--file-offsets", c.options.fileOffsets, "Offsets counted from the start of the file");
    app.add_flag("--fatal-warnings", c.fatalWarnings, "A warning fails the run as an error does");
    CLI::Option* text = app.add_flag("--asm", c.text, "The text form, which zeqasm assembles back into the same bytes");
    // The text form is the whole of its output: a view or form beside it is refused.
    for (const char* other : {"--headers", "--code", "--findings", "--json"})
        text->excludes(app.get_option(other));
    app.set_version_flag("-V,--version", "zeqdump (yavu tools) " YAVU_VERSION);
    app.add_option("FILE", c.files, "Files to describe; - reads standard input")->required();
    app.add_flag("--dot", c.dot, "Each file's control flow as a Graphviz graph")
        ->excludes("--json")->excludes("--asm")->excludes("--findings");
    app.add_flag("--visualize-jumps", c.view.jumps, "Arrows for the jumps beside the code listing");
    // A flag, so that a value comes only after =, and the next word stays a FILE; CLI11
    // cannot tell --color from --color=true, so the words themselves say what was asked.
    std::string given;
    app.add_flag("--color", given,
                 "Colour the listing and the findings: auto (the default: on a terminal, unless NO_COLOR is set), always (what --color alone asks for) or never")
        ->option_text("[=WHEN]");
    std::string why;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        c.stop = Command::Stop::kDone;
        return c;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << "\n";
        c.stop = Command::Stop::kDone;
        return c;
    } catch (const CLI::ParseError& e) {
        why = dynamic_cast<const CLI::RequiredError*>(&e) ? "missing FILE (- reads standard input)" : e.what();
    }
    // An option it does not know is named before any other fault, since the others (such
    // as a missing FILE) may follow from it; then an option given a value, which CLI11
    // would take as true or false, though every option here is a plain flag. A -- that
    // ends the command line is left over too, and is no option.
    std::vector<std::string> left = app.remaining();
    auto unknown = std::find_if(left.begin(), left.end(), [](const std::string& a) { return a != "--"; });
    std::string when = "auto";  // the last --color before --
    for (int k = 1; k < argc && std::string_view(argv[k]) != "--"; ++k) {
        std::string_view a = argv[k];
        if (a == "--color" || a.starts_with("--color="))
            when = a == "--color" ? "always" : a.substr(8);
    }
    std::optional<Colour::When> colour = Colour::Named(when);
    if (unknown != left.end())
        why = "unknown option " + Console::EscapedText(*unknown);
    else if (std::string flag = ValuedFlag(app, argc, argv); !flag.empty())
        why = "option " + flag + " takes no value";
    else if (!colour)
        why = "option --color " + std::string(Colour::kValues) + ", not " + (when.empty() ? "an empty value" : Console::EscapedText(when));
    if (!why.empty()) {
        std::cerr << "zeqdump: " << why << "\n" << kUsage << "\n";
        c.stop = Command::Stop::kBad;
        return c;
    }
    if (headers || code)
        c.view = {headers, code, c.view.jumps, false};
    c.options.listing = !c.findings || c.json;
    c.view.colour = Colour::On(*colour, 1);
    return c;
}

}  // namespace yavu::dump
