// The checklist's readers on fixture trees: /proc's load average and
// processes (two snapshots), a net class folder, UPower.conf.
#include "sysinfo/ChecklistProc.h"

#include "FixtureTree.h"

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using qvtest::Entry;
using qvtest::FixtureTree;

namespace {

// A stat line as the kernel writes it: utime and stime in fields 14 and 15,
// starttime in 22.
std::string Stat(int pid, const std::string& name, uint64_t utime, uint64_t stime, uint64_t start = 1000)
{
    // After the name, S is field 3 and the ten fixed numbers are fields 4 to 13, which puts utime
    // at 14. Six more follow stime, so start lands at 22. Adding or dropping one number here
    // shifts every later field.
    return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194560 100 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 1000000 100 18446744073709551615";
}

// Writes the same name to stat and comm; a test that wants to tell the two sources apart changes
// one of them afterwards.
Entry Process(int pid, const std::string& comm, uint64_t utime, uint64_t stime, uint64_t start = 1000)
{
    return {std::to_string(pid), {{"stat", Stat(pid, comm, utime, stime, start)}, {"comm", comm}}};
}

// A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    ASSERT_TRUE(f.good()) << path;
}

} // namespace

TEST(ChecklistProc, LoadAverage)
{
    const FixtureTree proc({});
    // The tree is still empty, so this is the case of a missing file.
    EXPECT_EQ(ReadLoadAverage(proc.Root()), std::nullopt);
    const struct {
        const char* Text;
        std::optional<double> Load;
    } cases[] = {
        {"0.52 0.58 0.59 2/1234 5678\n", 0.52},
        {"3.00 1.00 0.50 1/99 1", 3.0},
        {"abc 0.58 0.59 2/1234 5678\n", std::nullopt},
        {"-1.0 0.58 0.59 2/1234 5678\n", std::nullopt},
        {"", std::nullopt},
    };
    // Each round overwrites the same file. Only the first figure counts; a word, a negative number
    // or an empty file gives no value, and a missing final newline does no harm.
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(WriteFile(proc.Root() + "/loadavg", c.Text));
        EXPECT_EQ(ReadLoadAverage(proc.Root()), c.Load) << c.Text;
    }
    // A FIFO at the name reads as missing, without blocking.
    std::filesystem::remove(proc.Root() + "/loadavg");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo((proc.Root() + "/loadavg").c_str(), 0600), 0);
    EXPECT_EQ(ReadLoadAverage(proc.Root()), std::nullopt);
}

TEST(ChecklistProc, ParseStat)
{
    // A name with blanks and parentheses of its own ends at the last ")".
    const auto p = ParseProcessStat(42, Stat(42, "a) (b c", 7, 5, 31337));
    // Stops before the dereferences below. Cutting at the first ")" would give the name "a" and
    // shift the fields; Ticks is utime plus stime, 7 + 5 = 12.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Pid, 42);
    EXPECT_EQ(p->Name, "a) (b c");
    EXPECT_EQ(p->Ticks, 12u);
    EXPECT_EQ(p->StartTime, 31337u);
    // Control characters in the name are dropped.
    EXPECT_EQ(ParseProcessStat(1, Stat(1, "ev\x1b[31mil", 1, 1))->Name, "ev[31mil");
    EXPECT_EQ(ParseProcessStat(1, "1 (short) S 1 1 1"), std::nullopt);
    // This line has plenty of fields, so it is the missing parentheses that make it fail, not its
    // length as in the check above.
    EXPECT_EQ(ParseProcessStat(1, "1 no parentheses S 1 1 1 0 -1 4194560 100 0 0 0 1 1 0 0 20 0 1 0 5 1 1"),
              std::nullopt);
    EXPECT_EQ(ParseProcessStat(1, Stat(1, "x", 1, 1) + "\n").value().Ticks, 2u);
}

TEST(ChecklistProc, TopProcessesOverTwoSnapshots)
{
    // Half a second apart; no time passes, the tree changes in between.
    const FixtureTree proc({Process(100, "firefox", 1000, 200), Process(200, "quorvel", 5000, 100),
                            Process(300, "Xorg", 300, 300), Process(400, "idle-daemon", 10, 10),
                            Process(500, "reused", 10, 10, 1000), Process(600, "gone", 10, 10),
                            {"self", {{"stat", Stat(1, "not-a-pid", 0, 0)}}}});
    ASSERT_NO_FATAL_FAILURE(WriteFile(proc.Root() + "/loadavg", "2.00 1.00 1.00 3/300 600\n"));
    // 0.5 is the interval in seconds, 200 the own pid and 3 the most entries wanted. The callback
    // runs between the two snapshots, so its edits are what the second one sees.
    const auto measured = MeasureTopProcesses(proc.Root(), 0.5, 200, 3, [&] {
        proc.Set("100", "stat", Stat(100, "firefox", 1030, 210)); // 40 ticks
        proc.Set("200", "stat", Stat(200, "quorvel", 5500, 100)); // ours, left out
        proc.Set("300", "stat", Stat(300, "Xorg", 310, 310));     // 20 ticks
        proc.Set("300", "comm", "Xorg-comm");
        // Would lead the list with 890 more ticks, but the start time went from 1000 to 2000, so
        // the difference belongs to no single process.
        proc.Set("500", "stat", Stat(500, "reused", 900, 10, 2000)); // another process
        proc.RemoveEntry("600");
        // Has no first snapshot to subtract, so its 900 ticks do not count.
        proc.AddEntry(Process(700, "new", 900, 0));
    });
    const auto& top = measured.Top;
    // The tick rate comes from the system, so the expected values are worked out with it rather
    // than with a fixed number.
    const double ticks = SampleProcessCpu(proc.Root()).TicksPerSecond;
    ASSERT_TRUE(measured.OwnCores);
    // The own process is left out of Top but measured here: 5600 - 5100 = 500 ticks. At 100 ticks
    // per second over half a second that would be 10 cores.
    EXPECT_DOUBLE_EQ(*measured.OwnCores, 500 / ticks / 0.5);
    // Two, though three were allowed: idle-daemon used no ticks, and the reused, gone and new pids
    // drop out, as does "self", which is no pid.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].Pid, 100);
    EXPECT_EQ(top[0].Name, "firefox");
    // 1240 - 1200 = 40 ticks, which at 100 ticks per second is 0.8 cores.
    EXPECT_DOUBLE_EQ(top[0].Cores, 40 / ticks / 0.5);
    EXPECT_EQ(top[1].Pid, 300);
    EXPECT_EQ(top[1].Name, "Xorg-comm"); // the name from comm
    EXPECT_DOUBLE_EQ(top[1].Cores, 20 / ticks / 0.5);
}

TEST(ChecklistProc, TopProcessesOfSamples)
{
    // The leading 100 is the tick rate; each process is pid, ticks, start time and name. Over one
    // second the four use 50, 100, 50 and 10 ticks, so 0.5, 1.0, 0.5 and 0.1 cores, and the limit
    // of three cuts off pid 4.
    ProcessCpuSample before{100, {{1, 100, 5, "a"}, {2, 100, 5, "b"}, {3, 100, 5, "c"}, {4, 100, 5, "d"}}};
    ProcessCpuSample after{100, {{1, 150, 5, "a"}, {2, 200, 5, "b"}, {3, 150, 5, "c"}, {4, 110, 5, "d"}}};
    const auto top = TopProcesses(before, after, 1.0, 0, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].Pid, 2);
    EXPECT_DOUBLE_EQ(top[0].Cores, 1.0);
    EXPECT_EQ(top[1].Pid, 1); // ties by pid
    EXPECT_EQ(top[2].Pid, 3);
    EXPECT_DOUBLE_EQ(top[2].Cores, 0.5);
    // An interval of zero gives an empty list instead of a division by zero.
    EXPECT_TRUE(TopProcesses(before, after, 0, 0, 3).empty());
    EXPECT_EQ(TopProcesses(before, after, 1.0, 2, 1).front().Pid, 1); // the own pid left out

    // 50 ticks at 100 per second over 2 seconds: 0.5 / 2 = 0.25 cores.
    EXPECT_EQ(ProcessCores(before, after, 2.0, 3), 0.25);
    // Pid 9 is in neither sample.
    EXPECT_EQ(ProcessCores(before, after, 2.0, 9), std::nullopt);
    EXPECT_EQ(ProcessCores(before, after, 0, 3), std::nullopt);
    // Index 2 is pid 3, whose start time was 5 in both samples until now.
    after.Processes[2].StartTime = 6; // another process under the pid
    EXPECT_EQ(ProcessCores(before, after, 2.0, 3), std::nullopt);
}

TEST(ChecklistProc, ThisMachinesProc)
{
    // The kernel's own files parse: this process is among them, under its
    // comm, and the load average reads.
    EXPECT_TRUE(ReadLoadAverage("/proc"));
    const int64_t self = getpid();
    // -1 matches no pid, so no process is taken for the own one. The callback does nothing, so
    // 0.01 is just the divisor and not a wait.
    const auto measured = MeasureTopProcesses("/proc", 0.01, -1, 4096, [] {});
    const auto sample = SampleProcessCpu("/proc");
    const auto it = std::find_if(sample.Processes.begin(), sample.Processes.end(),
                                 [&](const ProcessTicks& p) { return p.Pid == self; });
    // Must be an ASSERT: the next line dereferences the iterator.
    ASSERT_NE(it, sample.Processes.end());
    EXPECT_FALSE(it->Name.empty());
    EXPECT_LE(measured.Top.size(), sample.Processes.size());
}

TEST(ChecklistProc, AtMost4096Pids)
{
    std::vector<Entry> many;
    // 104 more than the limit, each with a valid stat line, so only the limit can lower the count.
    for (int pid = 1; pid <= 4200; ++pid)
        many.push_back({std::to_string(pid), {{"stat", Stat(pid, "p", 1, 1)}}});
    const FixtureTree proc(many);
    EXPECT_EQ(SampleProcessCpu(proc.Root()).Processes.size(), 4096u);
}

TEST(ChecklistProc, NetworkUp)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    namespace fs = std::filesystem;
    const std::string root = base.path().toStdString();
    const std::string net = root + "/class/net";
    fs::create_directories(net);
    // Each interface a link to its device, as in sysfs.
    const auto add = [&](const std::string& name, const std::string& device, const char* type, const char* state) {
        const std::string dir = root + "/devices/" + device + "/net/" + name;
        fs::create_directories(dir);
        WriteFile(dir + "/type", std::string(type) + "\n");
        WriteFile(dir + "/operstate", std::string(state) + "\n");
        // The target is resolved from class/net, so two steps up lead to the root that also holds
        // devices.
        fs::create_directory_symlink("../../devices/" + device + "/net/" + name, net + "/" + name);
    };
    // An empty folder and a missing one both mean no network.
    EXPECT_FALSE(NetworkUp(net));
    EXPECT_FALSE(NetworkUp(root + "/nonexistent"));
    ASSERT_NO_FATAL_FAILURE(add("lo", "virtual", "772", "unknown"));
    ASSERT_NO_FATAL_FAILURE(add("virbr0", "virtual", "1", "up"));
    ASSERT_NO_FATAL_FAILURE(add("wlan0", "pci0000:00/0000:00:14.3", "1", "dormant"));
    // Each interface fails for a reason of its own: lo is a loopback (type 772), virbr0 is up but
    // sits under devices/virtual, and wlan0 has a real device but is dormant.
    EXPECT_FALSE(NetworkUp(net));
    // Only the state changes, written at the device and read through the link, so it alone turns
    // the answer.
    WriteFile(root + "/devices/pci0000:00/0000:00:14.3/net/wlan0/operstate", "up\n");
    EXPECT_TRUE(NetworkUp(net));
    // A loopback that calls itself up does not count.
    const FixtureTree plain({{"lo0", {{"type", "772"}, {"operstate", "up"}}}, {"eth0", {{"type", "1"}}}});
    // These entries are plain directories, not links. eth0 has no operstate yet, so neither
    // interface counts.
    EXPECT_FALSE(NetworkUp(plain.Root()));
    plain.MakeFifo("eth0", "operstate");
    EXPECT_FALSE(NetworkUp(plain.Root()));
}

TEST(ChecklistProc, UPowerConf)
{
    const struct {
        const char* Text;
        std::optional<bool> UsePercentage;
        std::optional<double> Percentage;
        std::optional<int> Time;
    } cases[] = {
        {"[UPower]\nEnableWattsUpPro=false\nUsePercentageForPolicy=true\nPercentageLow=20\nPercentageAction=2\n"
         "TimeAction=120\nCriticalPowerAction=HybridSleep\n",
         true, 2.0, 120},
        {"# comment\n[UPower]\n  UsePercentageForPolicy = false \r\n; PercentageAction=9\nPercentageAction=3.5\n", false,
         3.5, std::nullopt},
        {"[Other]\nPercentageAction=9\n[UPower]\nTimeAction=300\n[Later]\nTimeAction=5\n", std::nullopt, std::nullopt,
         300},
        {"[UPower]\nUsePercentageForPolicy=maybe\nPercentageAction=150\nTimeAction=-5\n", std::nullopt, std::nullopt,
         std::nullopt},
        {"PercentageAction=2\n", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    // The cases cover, in order: a full file; blanks, a CR and commented-out keys; the same keys
    // in other sections; values out of range or not understood; a key before any section; and an
    // empty text. A rejected value leaves its field unset and is not clamped: 150 percent does not
    // become 100.
    for (const auto& c : cases) {
        const UPowerConf conf = ParseUPowerConf(c.Text);
        EXPECT_EQ(conf.UsePercentageForPolicy, c.UsePercentage) << c.Text;
        EXPECT_EQ(conf.PercentageAction, c.Percentage) << c.Text;
        EXPECT_EQ(conf.TimeAction, c.Time) << c.Text;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("UPower.conf").toStdString();
    // The file does not exist yet, which reads as a configuration without values.
    EXPECT_EQ(ReadUPowerConf(path).PercentageAction, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(WriteFile(path, "[UPower]\nPercentageAction=4\n"));
    EXPECT_EQ(ReadUPowerConf(path).PercentageAction, 4.0);
    // A FIFO at the name reads as missing, without blocking.
    const std::string fifo = dir.filePath("fifo.conf").toStdString();
    // No writer opens this FIFO, so a plain blocking open would hang the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadUPowerConf(fifo).PercentageAction, std::nullopt);
    // Only the first 4096 lines are read.
    std::string longText = "[UPower]\n";
    for (int i = 0; i < 5000; ++i)
        longText += "#\n";
    EXPECT_EQ(ParseUPowerConf(longText + "PercentageAction=4\n").PercentageAction, std::nullopt);
}
