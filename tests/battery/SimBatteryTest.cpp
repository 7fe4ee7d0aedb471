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

// Gives each test its own power supply folder and points the library at it through
// QVBATTERY_POWER_SUPPLY_DIR, so the simulator writes and the library reads the same files.
class SimBattery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/qvsim-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        // Two levels that do not exist yet, so Create has to make the parent folder as well.
        dir_ = base_ + "/nested/power_supply"; // created by Create
        setenv("QVBATTERY_POWER_SUPPLY_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
        qvtest::RemoveTree(base_);
    }
    std::string base_, dir_;
};

// One snapshot taken through the library. infoResult belongs to the QV_GetBatteryInfo call alone;
// the result of the percent call is not kept.
struct Reading {
    uint8_t percent;
    BatteryStatus status;
    int32_t infoResult;
};

Reading Read(uint32_t n)
{
    // Zeroed first, so a value that a failing call leaves unwritten reads as 0 and not as garbage.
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
    // Seconds on the same clock as Update: unplugged at 10, empty at 3610, mains back at 4210.
    o.replugAfter = 10 + 3600 + 600; // ten minutes after it ran empty
    o.chargeMinutes = 72;            // below 80 % as fast as the drain: 1 % in 36 s
    qvsim::SimulatedBattery sim(o);
    std::string error;
    ASSERT_TRUE(sim.Create(dir_, &error)) << error;
    EXPECT_EQ(sim.Dir(), dir_);

    Reading r = Read(0);
    EXPECT_EQ(r.infoResult, QV_OK);
    EXPECT_EQ(r.percent, 95);
    // The unary plus passes a value instead of the field itself, because the gtest comparison
    // macros take their arguments by reference.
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
    // Rate is in mW and capacity in mWh. The drain lasts exactly one hour, so the two numbers
    // match without a conversion; another drainMinutes would need one.
    EXPECT_NEAR(-r.status.Rate * 1.0, 0.95 * info.FullChargedCapacity, 2.0);
    int32_t total = 0;
    EXPECT_EQ(QV_CalculateResultTime(1800000, &total), QV_OK);
    EXPECT_GT(total, 0);

    // Nearly empty: critical.
    ASSERT_TRUE(sim.Update(10 + 3500));
    // 100 of the 3600 seconds are left: 95 % x 100 / 3600 is about 2.6 %.
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_DISCHARGING | QV_POWER_CRITICAL);
    EXPECT_LT(r.percent, 5);

    // Mains back: charging from empty.
    ASSERT_TRUE(sim.Update(o.replugAfter + 60));
    // 60 s at 36 s for each percent is 1.67 %, which reads as 2. Charging does not clear the
    // critical flag while the charge is this low.
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE | QV_POWER_CHARGING | QV_POWER_CRITICAL);
    EXPECT_GT(+r.status.Rate, 0);
    EXPECT_EQ(r.percent, 2);
    ASSERT_TRUE(sim.Update(o.replugAfter + 600));
    // 600 / 36 = 16.7 %, read as 17, and the critical flag is gone.
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE | QV_POWER_CHARGING);
    EXPECT_EQ(r.percent, 17);

    // Long after (72 minutes): full.
    ASSERT_TRUE(sim.Update(o.replugAfter + 4400));
    // 72 minutes are 4320 s, so this is 80 s past the end of the charge.
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE);
    EXPECT_EQ(r.percent, 100);
    EXPECT_EQ(+r.status.Rate, 0);
}

TEST_F(SimBattery, ChargingRateAsTheLibraryReadsIt)
{
    qvsim::SimOptions o;
    o.drainMinutes = 60;
    o.unplugAfter = 0;
    o.replugAfter = 1800; // at 47.5 %
    qvsim::SimulatedBattery sim(o);
    ASSERT_TRUE(sim.Create(dir_, nullptr));
    BatteryInfo info{};
    ASSERT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    const double full = info.FullChargedCapacity; // mWh
    // Below 80 %: 80 % of the full charge an hour; above it half.
    ASSERT_TRUE(sim.Update(1800 + 600));
    // 600 s at 80 % an hour adds 13.33 %, giving 60.83 %. The rate in mW is 0.8 x the capacity in
    // mWh.
    Reading r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE | QV_POWER_CHARGING);
    EXPECT_NEAR(r.status.Rate, 0.8 * full, 2.0);
    EXPECT_EQ(r.percent, 61); // 47.5 + 13.33
    ASSERT_TRUE(sim.Update(1800 + 3000));
    // 80 % is reached 1462.5 s after the replug. The other 1537.5 s at 40 % an hour add about 17
    // %, so the battery is near 97 % and still on the slow rate.
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE | QV_POWER_CHARGING);
    EXPECT_NEAR(r.status.Rate, 0.4 * full, 2.0);
    // Full after 32.5 / (80 / 60) + 20 / (40 / 60) = 54.4 minutes.
    ASSERT_TRUE(sim.Update(1800 + 3300));
    r = Read(0);
    EXPECT_EQ(+r.status.PowerState, QV_POWER_ONLINE);
    EXPECT_EQ(r.percent, 100);
    EXPECT_EQ(+r.status.Rate, 0);
}

TEST_F(SimBattery, TwoBatteriesAndNoTemporaryFilesLeft)
{
    qvsim::SimOptions o;
    o.batteries = 2;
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
    for (const char* entry : {"AC", "BAT0", "BAT1"}) {
        DIR* d = opendir((dir_ + "/" + entry).c_str());
        ASSERT_NE(d, nullptr) << entry;
        // Looks for ".tmp" anywhere in the name, after both Create and an Update have written the
        // entries.
        while (dirent* e = readdir(d))
            EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
        closedir(d);
    }
}

// StateAt is a function of the time alone, so these tests need neither Create nor a folder.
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
    // Past the end of the drain the charge stays at 0 instead of going negative, and the status
    // remains Discharging.
    EXPECT_DOUBLE_EQ(sim.StateAt(100 + 200 * 60).fraction[0], 0.0);
    EXPECT_STREQ(sim.StateAt(100 + 200 * 60).status[0], "Discharging");
    EXPECT_FALSE(sim.StateAt(1e9).online); // never replugged
}

TEST(SimState, ChargesInChargeMinutesSlowerAbove80)
{
    // Empty after 10 minutes, mains back at once; the default charge: 80 %
    // in 60 minutes, the rest in 30.
    qvsim::SimOptions o;
    o.drainMinutes = 10;
    o.unplugAfter = 0;
    o.replugAfter = 600;
    const qvsim::SimulatedBattery sim(o);
    // The table below is worked out for 90 minutes, so a changed default should fail here first.
    EXPECT_EQ(o.chargeMinutes, 90);
    const double full = double(qvsim::SimulatedBattery::kEnergyFull[0]); // µWh
    // Example: 61 minutes is the 60 to reach 80 % plus one at 0.4 / 60. Power is µWh x the hourly
    // rate, divided by 1e6 to give watts.
    struct Case {
        double minutes; // after the mains came back
        double fraction;
        const char* status;
        double powerW; // full x rate
    } cases[] = {
        {0, 0.0, "Charging", full * 0.8 / 1e6},
        {30, 0.4, "Charging", full * 0.8 / 1e6},
        {61, 0.8 + 0.4 / 60, "Charging", full * 0.4 / 1e6},
        {75, 0.9, "Charging", full * 0.4 / 1e6},
        {91, 1.0, "Full", 0},
        {300, 1.0, "Full", 0},
    };
    for (const Case& c : cases) {
        const qvsim::SimState s = sim.StateAt(600 + c.minutes * 60);
        EXPECT_TRUE(s.online) << c.minutes;
        EXPECT_NEAR(s.fraction[0], c.fraction, 1e-9) << c.minutes;
        EXPECT_STREQ(s.status[0], c.status) << c.minutes;
        EXPECT_NEAR(s.powerMicroW[0] / 1e6, c.powerW, 1e-6) << c.minutes;
        // The count stops when the mains return: 600 s for every case, however long the charge has
        // run.
        EXPECT_DOUBLE_EQ(s.dischargingSeconds, 600) << c.minutes;
    }

    // From a part drained pack (two packs at half their 95 % and 88 %): each
    // to 80 % at the fast rate, the rest at the slow one.
    o.drainMinutes = 90;
    o.replugAfter = 2700; // half-way through the drain
    o.chargeMinutes = 30; // fast: 4 % a minute for 20 minutes, slow: 2 % for 10
    o.batteries = 2;
    const qvsim::SimulatedBattery two(o);
    for (int i = 0; i < 2; ++i) {
        const double start = qvsim::SimulatedBattery::kStartFraction[i];
        // 2700 of 5400 s leaves half of each start: 0.475 and 0.44.
        const double atReplug = start - start * 2700 / (90 * 60);
        EXPECT_NEAR(two.StateAt(2700).fraction[i], atReplug, 1e-9) << i;
        // 8.125 minutes for the first pack and 9 for the second, so each one changes to the slow
        // rate at its own time.
        const double toKnee = (0.8 - atReplug) / 0.04; // minutes
        EXPECT_NEAR(two.StateAt(2700 + toKnee * 60).fraction[i], 0.8, 1e-9) << i;
        EXPECT_NEAR(two.StateAt(2700 + (toKnee + 5) * 60).fraction[i], 0.9, 1e-9) << i;
        // The slow part takes 10 minutes: after 9 the pack is at 98 %, after 11 it is full.
        EXPECT_STREQ(two.StateAt(2700 + (toKnee + 9) * 60).status[i], "Charging") << i;
        EXPECT_STREQ(two.StateAt(2700 + (toKnee + 11) * 60).status[i], "Full") << i;
    }
}

TEST(SimCharge, FractionAndRate)
{
    // 90 minutes: 0.8 / 3600 s below the knee, half of it above.
    const double fast = 0.8 / 3600;
    EXPECT_DOUBLE_EQ(qvsim::ChargedFraction(0, 0, 90), 0);
    EXPECT_NEAR(qvsim::ChargedFraction(0, 3600, 90), 0.8, 1e-12);
    EXPECT_NEAR(qvsim::ChargedFraction(0, 5400, 90), 1.0, 1e-12);
    // However long the charge runs, the result is capped at 1.
    EXPECT_DOUBLE_EQ(qvsim::ChargedFraction(0, 1e9, 90), 1.0);
    // Starting above 80 %, only the slow rate applies: 900 s x 0.4 / 3600 adds 0.1.
    EXPECT_NEAR(qvsim::ChargedFraction(0.85, 900, 90), 0.95, 1e-12);
    EXPECT_DOUBLE_EQ(qvsim::ChargedFraction(1.0, 60, 90), 1.0);
    // A negative elapsed time leaves the starting fraction as it is.
    EXPECT_DOUBLE_EQ(qvsim::ChargedFraction(0.5, -5, 90), 0.5);
    EXPECT_DOUBLE_EQ(qvsim::ChargeRatePerSecond(0.2, 90), fast);
    // Exactly 0.8 already belongs to the slow part.
    EXPECT_DOUBLE_EQ(qvsim::ChargeRatePerSecond(0.8, 90), fast / 2);
    EXPECT_DOUBLE_EQ(qvsim::ChargeRatePerSecond(1.0, 90), 0);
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
        std::vector<std::string> copy = args;
        // By reference, so that argv points into the strings of copy, which live until execv.
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // The parent must drop its own write end, or fgets would never see end of file when the
    // program prints nothing.
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    char buf[4096] = {};
    // Blocks until a whole line, a full buffer or end of file, so the caller continues only once
    // the program has printed or closed its output.
    if (!std::fgets(buf, sizeof buf, f))
        buf[0] = 0;
    std::fclose(f);
    *firstLine = buf;
    if (!firstLine->empty() && firstLine->back() == '\n')
        firstLine->pop_back();
    return pid;
}

// Returns the exit code, or 128 plus the signal number if a signal ended the process. A program
// that did not handle SIGTERM would give 143, so the 0 the tests expect means it shut down by
// itself. The pid must be positive, since kill gives 0 and negative values a wider meaning;
// callers assert that first.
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
    // Set in the test process because the child inherits its environment; removed again once the
    // program has started.
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string dir;
    const pid_t pid = Start({"--batteries", "2", "--unplug-after", "0"}, &dir);
    unsetenv("TMPDIR");
    ASSERT_GT(pid, 0);
    // rfind from position 0 is a prefix test: the printed folder must lie inside tmp.
    EXPECT_EQ(dir.rfind(tmp + "/", 0), 0u) << dir;
    EXPECT_TRUE(Exists(dir + "/BAT1/type"));
    EXPECT_TRUE(Exists(dir + "/AC/online"));
    EXPECT_EQ(StopAndWait(pid), 0);
    // Valid only after StopAndWait, which returns once the program has ended and its clean-up is
    // over.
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
    // The folder existed before the program started, so its files must outlive it.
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
        // No signal is sent: the program has to end by itself, and code 2 also tells a rejected
        // option from the 127 of a failed execv.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0];
        EXPECT_EQ(out, "") << args[0];
    }
}

} // namespace
