// The program's command line.
#pragma once

#include <string>
#include <vector>

struct CommandLineOptions {
    // --simulate and the simulated battery's behaviour.
    bool Simulate = false;
    double DrainMinutes = 90;  // --drain-minutes N: full to empty
    double UnplugAfter = -1;   // --unplug-after SECONDS, -1 never
    double ReplugAfter = -1;   // --replug-after SECONDS, -1 never
    int Batteries = 1;         // --batteries 1|2

    bool BeginOnUnplug = false; // --begin-on-unplug
    std::string Language;       // --language NAME (empty: the configured one)

    std::string WriteReport;       // --write-report PATH
    double RenderTestSeconds = -1; // --render-test SECONDS, -1 none
    std::string LoadFile;          // --load-file PATH

    bool ExitAfterRun = false; // --exit-after-run: leave with a summary when a run ends
    bool LastResult = false;   // --last-result: print the latest run's result and exit
    bool Json = false;         // --json (with --last-result): print its Result.json

    bool Help = false;
    bool Version = false;
};

struct CommandLineResult {
    bool Ok = false;
    CommandLineOptions Options;
    std::string Error; // one line, without the program name
};

// Parse the arguments after the program name.  Options take their value as
// the next argument or after "=" ("--language=Deutsch").
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

// The --help text and the --version line.
std::string UsageText();
std::string VersionText();

// The ranges of the numeric options.
constexpr double MaxOptionSeconds = 7 * 24 * 3600; // --unplug-after, --replug-after, --render-test
constexpr double MaxDrainMinutes = 7 * 24 * 60;    // --drain-minutes

// The exit status for a command line that cannot be used.
constexpr int CommandLineErrorStatus = 2;
