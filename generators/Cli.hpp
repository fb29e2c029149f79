// The command line of a generator: without arguments it writes its image; --help and
// --version answer on standard output and write nothing; anything else is refused with the
// usage line.
#pragma once

namespace Cli {

// -1 when the image is to be written, else the exit status to stop with.
int Arguments(int argc, char** argv, const char* program, const char* summary);

}  // namespace Cli
