// The program's command line.
#pragma once

#include "SimOptions.h"
#include "core/LoadProfile.h"
#include "core/RunRules.h"

#include <string>
#include <vector>

struct CommandLineOptions {
    // --simulate and the simulated battery's behaviour (--drain-minutes,
    // --unplug-after, --replug-after, --batteries).
    bool Simulate = false;
    qvsim::SimOptions Simulation;
    // --time-scale N: for tests only, with --simulate: the program's time
    // runs N times as fast as the machine's (SetTimeScale, core/qvVars.h);
    // not in the help.
    unsigned TimeScale = 1;

    bool BeginOnUnplug = false; // --begin-on-unplug
    std::string Language;       // --language NAME (empty: the configured one)

    std::string WriteReport;       // --write-report PATH
    double RenderTestSeconds = -1; // --render-test SECONDS, -1 none
    std::string LoadFile;          // --load-file PATH

    // --load, --brightness, --fullscreen / --windowed, --gpu; unset: the
    // configuration file's profile and the profile's defaults.
    LoadRequest Load;

    // --stop-at, --stop-after, --require-checklist.
    RunRules Rules;

    bool ExitAfterRun = false; // --exit-after-run: leave with a summary when a run ends
    bool LastResult = false;   // --last-result: print the latest run's result and exit
    bool Runs = false;         // --runs: list the runs of the history and exit
    bool Json = false;         // --json (with --last-result: print its Result.json; with --runs: a JSON array)
    // --compare RUN RUN [RUN...]: the runs to compare (folders, Result.json
    // paths or @N), at least two when given; --output PATH: the page.
    std::vector<std::string> Compare;
    std::string Output;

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

// Whether the command runs unattended, with nobody there to answer a
// message box: --write-report, --render-test and --exit-after-run.  Its
// start-up warnings and the load's messages (the render window's, the
// texture loader's) go to stderr instead.
bool RunsUnattended(const CommandLineOptions& options);

// The --help text and the --version line.
std::string UsageText();
std::string VersionText();

// The exit status for a command line that cannot be used.
constexpr int CommandLineErrorStatus = 2;
