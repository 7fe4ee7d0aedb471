// The simulated battery's options: one table of values, each accepted or
// refused alike by qvbattery-sim and by quorvel --simulate (run as
// programs), and the parser's help and defaults.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "SimOptions.h"

namespace {

// Runs real programs as child processes over one table of option values and judges their exit
// status and stderr, then calls the option parser directly for what a process run cannot show.
// Each row of the table becomes one test, which builds a command line per program, hands it to
// RunProgram and checks the ProgramRun that comes back. A row without a refusal text must end with
// status 0 and a silent stderr; a row with one must end with status 2 and a message naming the
// program, the option and the value. quorvel takes part only when the build defines
// QV_QUORVEL_PROGRAM.
struct ProgramRun {
    int status = -1; // exit status, or -1 when the program did not exit
    std::string err; // what it wrote on stderr
};

// Runs `program` with `args`, stdout to /dev/null, and collects stderr.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    // The status stays -1 after a failed pipe or a child ended by a signal, which matches neither
    // 0 nor 2, so such a run fails its row.
    ProgramRun r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // Once descriptor 2 refers to the pipe, both original ends are closed, so the new program
        // holds the pipe only as its stderr.
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        if (FILE* null = std::fopen("/dev/null", "w"))
            dup2(fileno(null), 1);
        // execv takes pointers to writable characters, which the const arguments cannot give. argv
        // only points into these copies, so they must live until the call.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        std::string prog = program;
        argv.push_back(prog.data());
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be flushed twice; 127 is neither
        // expected status.
        _exit(127);
    }
    // The parent has to give up its write end first: while it is open the pipe still has a writer,
    // and the read loop would never see the end.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // Read to the end before waitpid: a child with more to say than the pipe holds would block in
    // its write while the parent waited for its exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.err.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

struct LimitCase {
    const char* option;
    const char* value;
    const char* refusal; // part of the message; nullptr when the value is taken
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.option << "=" << c.value;
}

class SimOptionLimits : public ::testing::TestWithParam<LimitCase> {};

// Each program is asked to go no further than reading its command line:
// qvbattery-sim with --help after the option, quorvel with --version.
TEST_P(SimOptionLimits, BothProgramsTakeTheSameValues)
{
    const LimitCase& c = GetParam();
    struct Program {
        const char* path;
        std::vector<std::string> args;
        const char* name;
    };
    std::vector<Program> programs = {{QV_SIM_PROGRAM, {c.option, c.value, "--help"}, "qvbattery-sim"}};
#ifdef QV_QUORVEL_PROGRAM
    // --simulate is part of the line because quorvel refuses the simulation's options without it.
    programs.push_back({QV_QUORVEL_PROGRAM, {"--simulate", c.option, c.value, "--version"}, "quorvel"});
#endif
    for (const Program& p : programs) {
        const ProgramRun r = RunProgram(p.path, p.args);
        const std::string what = std::string(p.name) + " " + c.option + " " + c.value;
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "") << what;
            continue;
        }
        EXPECT_EQ(r.status, 2) << what;
        const std::string message = std::string(p.name) + ": option '" + c.option + "' ";
        // rfind from position 0 can match only at the start, so this is a "begins with" check:
        // "qvbattery-sim: option '--batteries' " must open the message.
        EXPECT_EQ(r.err.rfind(message, 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("'") + c.value + "'"), std::string::npos) << what << ": " << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimOptionLimits,
    ::testing::Values(LimitCase{"--drain-minutes", "10080", nullptr}, LimitCase{"--drain-minutes", "0.5", nullptr},
                      LimitCase{"--drain-minutes", "0.1", nullptr},
                      LimitCase{"--drain-minutes", "10081", "from 0.1 (6 s) to 10080 (a week)"},
                      LimitCase{"--drain-minutes", "1e9", "to 10080"},
                      LimitCase{"--drain-minutes", "0", "from 0.1"}, LimitCase{"--drain-minutes", "-5", "from 0.1"},
                      LimitCase{"--drain-minutes", "1e-300", "from 0.1 (6 s) to 10080 (a week), not '1e-300'"},
                      LimitCase{"--drain-minutes", "0.09", "from 0.1"},
                      LimitCase{"--drain-minutes", "x", "needs a number"},
                      LimitCase{"--drain-minutes", "nan", "needs a number"},
                      LimitCase{"--charge-minutes", "0.1", nullptr}, LimitCase{"--charge-minutes", "10080", nullptr},
                      LimitCase{"--charge-minutes", "0", "from 0.1 (6 s) to 10080 (a week)"},
                      LimitCase{"--charge-minutes", "fast", "needs a number"},
                      LimitCase{"--unplug-after", "0", nullptr}, LimitCase{"--unplug-after", "604800", nullptr},
                      LimitCase{"--unplug-after", "604800.5", "at most 604800 (a week)"},
                      LimitCase{"--unplug-after", "-1", "of 0 or more"},
                      LimitCase{"--replug-after", "2.5", nullptr},
                      LimitCase{"--replug-after", "1e300", "at most 604800"},
                      LimitCase{"--replug-after", "5s", "needs a number"},
                      LimitCase{"--batteries", "2", nullptr}, LimitCase{"--batteries", "1", nullptr},
                      LimitCase{"--batteries", "3", "needs 1 or 2"}, LimitCase{"--batteries", "1.5", "needs 1 or 2"},
                      LimitCase{"--batteries", "0", "needs 1 or 2"}));

TEST(SimOptionParser, SetsOnlyItsOptionAndLeavesTheRestOnARefusal)
{
    qvsim::SimOptions o;
    std::string error;
    ASSERT_TRUE(qvsim::SetSimOption(&o, *qvsim::FindSimOption("--replug-after"), "30", &error)) << error;
    EXPECT_EQ(o.replugAfter, 30);
    EXPECT_EQ(o.unplugAfter, -1);
    // The value is a number but out of range, so the 30 set above must survive: a refusal may not
    // write to the options first.
    EXPECT_FALSE(qvsim::SetSimOption(&o, *qvsim::FindSimOption("--replug-after"), "-3", &error));
    EXPECT_EQ(o.replugAfter, 30);
    EXPECT_EQ(qvsim::FindSimOption("--simulate"), nullptr);
    // The start of a name is not enough, although "--drain" would fit only --drain-minutes.
    EXPECT_EQ(qvsim::FindSimOption("--drain"), nullptr);
}

TEST(SimOptionParser, HelpStatesTheDefaultsOfTheStruct)
{
    EXPECT_EQ(qvsim::SimOptionHelp(*qvsim::FindSimOption("--drain-minutes")),
              "minutes on battery from the starting charge to\nempty (default 90)");
    EXPECT_EQ(qvsim::SimOptionHelp(*qvsim::FindSimOption("--batteries")), "number of simulated batteries (default 1)");
    EXPECT_EQ(qvsim::SimOptionHelp(*qvsim::FindSimOption("--charge-minutes")),
              "minutes on mains from empty to full, the last\n20 % at half the rate (default 90)");
    // Compares addresses, so the lookup has to return the table's own entry and not a copy. Two
    // entries with one name would fail too, since a name can lead to only one of them.
    for (const qvsim::SimOptionDef& d : qvsim::SimOptionDefs())
        EXPECT_EQ(qvsim::FindSimOption(d.name), &d) << d.name;
}

} // namespace
