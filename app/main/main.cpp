// quorvel: the program entry.  It reads the command line and answers
// --help and --version itself; everything else is the program proper.
#include "core/CommandLine.h"
#include "main/Program.h"
#include "platform/Diag.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLineResult cl = ParseCommandLine(args);
    if (!cl.Ok) {
        Diag("%s\nTry 'quorvel --help' for more information.", cl.Error.c_str());
        return CommandLineErrorStatus;
    }
    const CommandLineOptions& opts = cl.Options;
    if (opts.Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (opts.Version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    return RunProgram(argc, argv, opts);
}
