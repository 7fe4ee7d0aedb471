// The simulated battery, read back through the library, and the
// qvbattery-sim program.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FixtureTree.h"
#include "QVbattery.h"
#include "SimBattery.h"

namespace {

// Checks the simulated battery on three levels. The fixture points QVBATTERY_POWER_SUPPLY_DIR at a
// folder in a fresh temporary tree; a test then calls Create, moves the simulation to a chosen
// second with Update, and reads the result through the QV_ calls, so hours of battery time pass
// without waiting. The SimState test asks StateAt for the computed state and creates no folder.
// The SimProgram tests fork the real program, take the folder name from its first output line, and
// look at exit status and disk afterwards.
class SimBattery : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvsim-test.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and is
        // copied to base_ only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        dir_ = base_ + "/nested/power_supply"; // created by Create
        setenv("QVBATTERY_POWER_SUPPLY_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a leftover value would point later
        // tests at a folder that is gone.
        unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
        qvtest::RemoveTree(base_);
    }
    std::string base_, dir_;
};

struct Reading {
    uint8_t percent;
    BatteryStatus status;
    int32_t infoResult;
};

// Both structs start zeroed and infoResult keeps the return code, so a caller can tell a failed
// query from a battery that reports zeros.
Reading Read(uint32_t n)
{
    Reading r{};
    BatteryInfo info{};
    r.infoResult = QV_GetBatteryInfo(n, &info);
    r.status = info.Status;
    QV_GetBatteryLifePercent(n, &r.percent);
    return r;
}

TEST_F(SimBattery, UnplugDrainReplug)
{
    qvsim::SimOptions o;
    o.drainMinutes = 60;
    o.unplugAfter = 10;
    // Both times count from the start of the simulation, not from each other: unplugged at 10 s,
    // empty at 3610 s, mains back at 4210 s.
    o.replugAfter = 10 + 3600 + 600; // ten minutes after it ran empty
    qvsim::SimulatedBattery sim(o);
    std::string error;
    ASSERT_TRUE(sim.Create(dir_, &error)) << error;
    EXPECT_EQ(sim.Dir(), dir_);

    Reading r = Read(0);
    EXPECT_EQ(r.infoResult, QV_OK);
    EXPECT_EQ(r.percent, 95);
    // The unary plus yields a promoted temporary, so the macro binds to that instead of to the
    // struct field itself.
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE);
    uint8_t cells = 0;
    EXPECT_EQ(QV_GetBatteryCellCount(0, &cells), QV_OK);
    EXPECT_EQ(cells, 3);
    uint8_t present = 9;
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_E_HANDLE); // one battery by default

    // Half-way through the drain.
    ASSERT_TRUE(sim.Update(10 + 1800));
    r = Read(0);
    EXPECT_EQ(r.percent, 48); // 47.5, halves to even
    EXPECT_EQ(+r.status.PowerState, QV_POWER_DISCHARGING);
    // The rate empties the starting charge in drainMinutes.
    BatteryInfo info{};
    QV_GetBatteryInfo(0, &info);
    EXPECT_LT(+r.status.Rate, 0);
    // Draining 95 % of the full capacity in 60 minutes makes the hourly rate equal in number to
    // 0.95 times that capacity. The rate is negative while discharging, hence the minus sign; the
    // tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(-r.status.Rate * 1.0, 0.95 * info.FullChargedCapacity, 2.0);
    int32_t total = 0;
    EXPECT_EQ(QV_CalculateResultTime(1800000, &total), QV_OK);
    EXPECT_GT(total, 0);

    // Nearly empty: critical.
    ASSERT_TRUE(sim.Update(10 + 3500));
    r = Read(0);
    // At 3500 of 3600 seconds, 95 * 100 / 3600 = 2.6 % is left.
    EXPECT_EQ(+r.status.PowerState, QV_POWER_DISCHARGING | QV_POWER_CRITICAL);
    EXPECT_LT(r.percent, 5);

    // Mains back: charging from empty.
    ASSERT_TRUE(sim.Update(o.replugAfter + 60));
    r = Read(0);
    // The critical flag goes with the low charge and not with discharging, so it stays set beside
    // ONLINE and CHARGING until the level has risen.
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE | QV_POWER_CHARGING | QV_POWER_CRITICAL);
    EXPECT_GT(+r.status.Rate, 0);
    EXPECT_EQ(r.percent, 2);
    ASSERT_TRUE(sim.Update(o.replugAfter + 600));
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE | QV_POWER_CHARGING);
    // The expected levels fit a linear charge from 0 to 100 % in an hour: 60 s give 1.67, read as
    // 2, and 600 s give 16.7, read as 17. At 4000 s the hour is over, so the level stays at 100
    // and the rate is 0.
    EXPECT_EQ(r.percent, 17);

    // Long after: full.
    ASSERT_TRUE(sim.Update(o.replugAfter + 4000));
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE);
    EXPECT_EQ(r.percent, 100);
    EXPECT_EQ(+r.status.Rate, 0);
}

TEST_F(SimBattery, TwoBatteriesAndNoTemporaryFilesLeft)
{
    qvsim::SimOptions o;
    o.batteries = 2;
    // Unplugged from second 0, so both batteries already discharge at Update(1).
    o.unplugAfter = 0;
    qvsim::SimulatedBattery sim(o);
    ASSERT_TRUE(sim.Create(dir_, nullptr));
    ASSERT_TRUE(sim.Update(1));
    for (uint32_t n : {0u, 1u}) {
        Reading r = Read(n);
        EXPECT_EQ(r.infoResult, QV_OK) << n;
        EXPECT_EQ(+r.status.PowerState, QV_POWER_DISCHARGING) << n;
        uint32_t temp = 0;
        EXPECT_EQ(QV_GetBatteryTemperature(n, &temp), QV_OK);
        BatteryManDate date{};
        EXPECT_EQ(QV_GetBatteryManDate(n, &date), QV_OK);
        EXPECT_GE(+date.Year, 2024);
    }
    // Looks through each supply folder after Create and Update have both run; a name containing
    // .tmp would be a file still waiting to be moved into place.
    for (const char* entry : {"AC", "BAT0", "BAT1"}) {
        DIR* d = opendir((dir_ + "/" + entry).c_str());
        ASSERT_NE(d, nullptr) << entry;
        while (dirent* e = readdir(d))
            EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
        closedir(d);
    }
}

TEST(SimState, DrainIsLinearAndEndsAtZero)
{
    qvsim::SimOptions o;
    o.drainMinutes = 90;
    o.unplugAfter = 100;
    qvsim::SimulatedBattery sim(o);
    // The unplug second itself already counts as on battery: 99 is online, 100 is not.
    EXPECT_TRUE(sim.StateAt(99).online);
    EXPECT_DOUBLE_EQ(sim.StateAt(99).fraction[0], 0.95);
    EXPECT_FALSE(sim.StateAt(100).online);
    EXPECT_NEAR(sim.StateAt(100 + 45 * 60).fraction[0], 0.475, 1e-9);
    EXPECT_DOUBLE_EQ(sim.StateAt(100 + 90 * 60).fraction[0], 0.0);
    // 110 minutes past empty the fraction is held at 0 and does not go negative, and the status
    // stays Discharging.
    EXPECT_DOUBLE_EQ(sim.StateAt(100 + 200 * 60).fraction[0], 0.0);
    EXPECT_STREQ(sim.StateAt(100 + 200 * 60).status[0], "Discharging");
    EXPECT_FALSE(sim.StateAt(1e9).online); // never replugged
}

// Runs qvbattery-sim, returns its pid and the first line it printed.
pid_t Start(const std::vector<std::string>& args, std::string* firstLine)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        std::string prog = QV_SIM_PROGRAM;
        argv.push_back(prog.data());
        // execv wants pointers to writable characters, so the strings are copied and must live
        // until the call.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and 127 differs from the 0 and 2 the tests expect.
        _exit(127);
    }
    // With the parent's write end closed, a program that exits without printing gives end of file
    // here; otherwise fgets would wait forever.
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    char buf[4096] = {};
    // Blocks until the program has printed a line or ended, which is what lets callers look at the
    // folder straight after Start returns.
    if (!std::fgets(buf, sizeof buf, f))
        buf[0] = 0;
    std::fclose(f);
    *firstLine = buf;
    if (!firstLine->empty() && firstLine->back() == '\n')
        firstLine->pop_back();
    return pid;
}

// A program killed by the signal gives 128 plus its number, 143 for SIGTERM, so a result of 0
// means it caught the signal and exited normally.
int StopAndWait(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(SimProgram, OwnFolderIsRemovedOnTerm)
{
    char pattern[] = "/tmp/qvsim-prog.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string tmp = pattern;
    // The child inherits TMPDIR at the fork, so it is set before Start and can be unset as soon as
    // Start returns.
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string dir;
    const pid_t pid = Start({"--batteries", "2", "--unplug-after", "0"}, &dir);
    unsetenv("TMPDIR");
    ASSERT_GT(pid, 0);
    // rfind with position 0 matches at the very start only, which makes this a prefix test.
    EXPECT_EQ(dir.rfind(tmp + "/", 0), 0u) << dir;
    EXPECT_TRUE(Exists(dir + "/BAT1/type"));
    EXPECT_TRUE(Exists(dir + "/AC/online"));
    // Waiting for the exit comes first, since the folder may still be there while the program is
    // shutting down.
    EXPECT_EQ(StopAndWait(pid), 0);
    EXPECT_FALSE(Exists(dir));
    qvtest::RemoveTree(tmp);
}

TEST(SimProgram, GivenExistingFolderIsKept)
{
    char pattern[] = "/tmp/qvsim-prog.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string printed;
    const pid_t pid = Start({"--dir", dir, "--drain-minutes", "60", "--unplug-after", "2"}, &printed);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(printed, dir);
    EXPECT_TRUE(Exists(dir + "/BAT0/energy_now"));
    EXPECT_EQ(StopAndWait(pid), 0);
    // The folder existed before the program started, so its contents must outlive it, unlike a
    // folder the program made for itself.
    EXPECT_TRUE(Exists(dir + "/BAT0/energy_now"));
    qvtest::RemoveTree(dir);
}

TEST(SimProgram, RejectsBadOptions)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--batteries", "3"}, {"--drain-minutes", "0"}, {"--drain-minutes", "x"}, {"--bogus"}}) {
        std::string out;
        const pid_t pid = Start(args, &out);
        int status = 0;
        // No signal is sent: the program has to end by itself with status 2 and nothing on stdout.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0];
        EXPECT_EQ(out, "") << args[0];
    }
}

} // namespace
