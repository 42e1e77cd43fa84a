#pragma once
// Reports written to a PDF from the command line, without a window:
//   ostrelin --report detail|summary --order 1..7 [--filter EXPR] --pdf OUT.pdf [DATABASE]
namespace ostrelin {

// Whether the arguments ask for the command line (a report, --help or --version).
bool wantsCommandLine(int argc, char* argv[]);
// Runs it and returns the exit status; makes its own application object.
int runCommandLine(int argc, char* argv[]);

}  // namespace ostrelin
