// zeqdump's command line.
#pragma once

#include <string>
#include <vector>

#include "Views.hpp"

namespace yavu::dump {

struct Command {
    enum class Stop { kNone, kDone, kBad };
    Stop stop = Stop::kNone;  // kDone: help or version printed; kBad: not understood
    View view;
    bool findings = false;
    bool json = false;
    bool fatalWarnings = false;
    bool text = false;  // the text form that zeqasm assembles
    bool dot = false;   // a Graphviz graph of the control flow
    Options options;
    std::vector<std::string> files;
};

// Parses argv; help and version go to standard output, a command line it does not
// understand gets its reason and the usage line on standard error.
Command Parse(int argc, char** argv);

}  // namespace yavu::dump
