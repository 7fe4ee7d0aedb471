// qvbattery-sim: a simulated power_supply class directory for trying the
// battery library and the program on a machine without (or with an
// unplugged) battery.  Prints the folder, then updates it once a second.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SimBattery.h"
#include "SimOptions.h"

namespace {

// Written by the signal handler and read by the main loop. volatile makes the loop read it afresh,
// and sig_atomic_t lets the handler store it in one piece.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

void Usage(FILE* out)
{
    std::fputs("Usage: qvbattery-sim [options]\n"
               "Creates a simulated power_supply class directory (AC, BAT0, BAT1) and\n"
               "updates it once a second until SIGTERM or SIGINT.  Point the battery\n"
               "library at it with QVBATTERY_POWER_SUPPLY_DIR=<folder>.\n"
               "\n"
               "  --dir DIR              folder to use (default: a new folder under $TMPDIR)\n",
               out);
    for (const qvsim::SimOptionDef& d : qvsim::SimOptionDefs()) {
        const std::string head = std::string(d.name) + " " + d.argument;
        std::string help = qvsim::SimOptionHelp(d);
        // The 25 spaces match the format below: 2 of indent, 22 for the option and 1 between. The
        // search resumes behind the newline just handled, so each one is indented once.
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, 25, ' '); // continuation lines under the help column
        std::fprintf(out, "  %-22s %s\n", head.c_str(), help.c_str());
    }
    std::fprintf(out,
                 "  --help                 this text\n"
                 "\n"
                 "Seconds and minutes go up to a week (%lld s, %lld min); other values are\n"
                 "refused with exit status 2.\n"
                 "The folder is printed on standard output.  A folder the program created\n"
                 "itself is removed when it ends.\n",
                 static_cast<long long>(qvsim::kMaxSeconds), static_cast<long long>(qvsim::kMaxDrainMinutes));
}

// Callback for nftw; a nonzero return ends the walk, so the first entry that cannot be removed
// leaves the rest in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path) == 0 ? 0 : -1;
}

// The nanosecond difference may be negative and still adds up: from 1.9 s to 3.1 s is 2 + (-0.8) =
// 1.2.
double Seconds(const timespec& a, const timespec& b)
{
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    qvsim::SimOptions options;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--dir") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qvbattery-sim: --dir needs a folder\n");
                return 2;
            }
            dir = argv[++i];
        } else if (const qvsim::SimOptionDef* d = qvsim::FindSimOption(a)) {
            // Prepared before the test because a missing value stops the condition before
            // SetSimOption can supply a message of its own.
            std::string error = "option '" + a + "' needs a value";
            if (i + 1 >= argc || !qvsim::SetSimOption(&options, *d, argv[++i], &error)) {
                std::fprintf(stderr, "qvbattery-sim: %s\n", error.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "qvbattery-sim: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }

    bool created = false;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbattery-sim.XXXXXX";
        // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real folder
        // name afterwards.
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "qvbattery-sim: cannot create a folder: %s\n", std::strerror(errno));
            return 1;
        }
        dir = pattern;
        created = true;
    } else {
        struct stat st;
        created = stat(dir.c_str(), &st) != 0;
    }

    // The handlers are in place before the files are written, so a signal during Create only sets
    // the flag; the loop is then skipped and the cleanup at the end still runs.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    qvsim::SimulatedBattery sim(options);
    std::string error;
    if (!sim.Create(dir, &error)) {
        std::fprintf(stderr, "qvbattery-sim: %s\n", error.c_str());
        // FTW_DEPTH visits the contents before their folder, which must be empty to be removed,
        // and FTW_PHYS keeps the walk from following symbolic links out of the tree.
        if (created)
            nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        return 1;
    }
    // Printed only after Create has succeeded, so whoever waits for this line can use the folder
    // at once. The flush is needed because a pipe is buffered and the program keeps running.
    std::printf("%s\n", dir.c_str());
    std::fflush(stdout);

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long tick = 0;
    int status = 0;
    while (!gStop) {
        ++tick;
        // Each deadline is counted from start, not from the last wake-up, so the time an update
        // takes does not add up: tick 3 is due at start + 3 s even if the earlier updates were
        // slow.
        timespec next = start;
        next.tv_sec += tick;
        // A signal that does not set gStop just resumes the wait for the same absolute deadline.
        while (!gStop && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        if (gStop)
            break;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Update gets the measured time instead of the tick count, so a late wake-up is passed on
        // as the longer time it was. On failure the loop is left with break, not return, to reach
        // the removal below.
        if (!sim.Update(Seconds(start, now))) {
            std::fprintf(stderr, "qvbattery-sim: cannot update %s\n", dir.c_str());
            status = 1;
            break;
        }
    }
    if (created)
        nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return status;
}
