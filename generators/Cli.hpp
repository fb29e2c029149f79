// The command line of a generator: without arguments (or with -- alone) it writes its
// image; --help (-h) and --version (-V) answer on standard output and write nothing;
// anything else is refused with the usage line and exit status 1. An answer that cannot be
// written to standard output ends in exit status 1, as Console::Finish says.
#pragma once

namespace Cli {

// -1 when the image is to be written, else the exit status to stop with.
int Arguments(int argc, char** argv, const char* program, const char* summary);

}  // namespace Cli
