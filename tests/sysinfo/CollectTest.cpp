// The collection on this machine (and a fixture power-supply tree): its
// announcements in order, and the fields each stage fills.
#include "sysinfo/Collect.h"

#include "sysinfo/ClockMeasurement.h"

#include "FixtureTree.h"
#include "Guards.h"
#include "core/qvVars.h"
#include "platform/PowerStatus.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

TEST(Collect, AnnouncesTheStagesInOrderAndFillsTheRecord)
{
    // Mains offline, one battery at 90 % (43.2 of 48 Wh) drawing 9.876 W.
    const RestoresProcessState restored{"QVBATTERY_POWER_SUPPLY_DIR"};
    const qvtest::FixtureTree tree({qvtest::Mains(false), qvtest::LaptopBat0()});
    tree.Use();
    PowerStatus = QVPowerStatus{};
    SystemInfo.Display = {};
    SystemInfo.TotalMemory = 0;
    SystemInfo.PowerSnapshot[0] = SystemInfo.PowerSnapshot[1] = SystemInfo.PowerSnapshot[2] = 0xABABABAB;
    QStringList seen;
    ClockMeasurement clock; // beside the stages, as the start-up measures it
    CollectSystemInfo([&](const QString& message, int progress, const std::function<void()>& work) {
        seen << message + QStringLiteral(" ") + QString::number(progress);
        work();
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("Extracting Video Info... 65"),
                                 QStringLiteral("Extracting Memory Info... 75"),
                                 QStringLiteral("Extracting CPU Info... 80"),
                                 QStringLiteral("Extracting HDD Info... 90")}));

    // The power status is read afresh and the snapshot holds it.
    EXPECT_EQ(PowerStatus.ACLineStatus, 0);
    EXPECT_EQ(PowerStatus.BatteryLifePercent, 90);
    EXPECT_EQ(SystemInfo.PowerSnapshot[0] & 0xFFu, 0u) << "mains offline";
    EXPECT_EQ((SystemInfo.PowerSnapshot[0] >> 16) & 0xFFu, 90u) << "the percent";
    EXPECT_EQ(SystemInfo.PowerSnapshot[1], PowerStatus.BatteryLifeTime);
    EXPECT_NEAR(double(SystemInfo.PowerSnapshot[1]), 43.2 / 9.876 * 3600, 2) << "seconds left";

    // Without shaders (or without any OpenGL here) the fields say "0.0",
    // never empty.
    EXPECT_FALSE(SystemInfo.Display.PixelShader.isEmpty());
    EXPECT_EQ(SystemInfo.Display.PixelShader, SystemInfo.Display.VertexShader);

    // The machine's memory, as the kernel counts it.
    struct sysinfo kernel {};
    ASSERT_EQ(sysinfo(&kernel), 0);
    EXPECT_EQ(SystemInfo.TotalMemory, uint64_t(kernel.totalram) * kernel.mem_unit);
    SystemInfo.CpuClock = 0;
    StoreCpuClock(SystemInfo, clock.Mhz());
#if defined(__x86_64__)
    EXPECT_EQ(SystemInfo.CpuVendor.size(), 12);
    EXPECT_GT(SystemInfo.CpuClock, 0);
#endif
}

// Each stage's work is handed to its own announcement, to run within its
// pause: an announcer that never runs the work leaves the record as it
// was, and one that does finds each stage's figures there when the work
// returned, before the next stage is announced.
TEST(Collect, EachStagesWorkRunsWithinItsOwnAnnouncement)
{
    const RestoresProcessState restored{"QVBATTERY_POWER_SUPPLY_DIR"};
    const qvtest::FixtureTree tree({qvtest::Mains(false), qvtest::LaptopBat0()});
    tree.Use();
    const auto reset = [] {
        PowerStatus = QVPowerStatus{};
        SystemInfo.Display = {};
        SystemInfo.TotalMemory = 0;
        SystemInfo.CpuVendor.clear();
        SystemInfo.PowerSnapshot[0] = 0xABABABAB;
    };
    const auto videoIn = [] { return !SystemInfo.Display.PixelShader.isEmpty(); };
    const auto powerIn = [] { return SystemInfo.PowerSnapshot[0] != 0xABABABABu; };
    const auto memoryIn = [] { return SystemInfo.TotalMemory != 0; };

    reset();
    int announced = 0;
    CollectSystemInfo([&](const QString&, int, const std::function<void()>& work) {
        ++announced;
        EXPECT_TRUE(bool(work)) << "every stage has work";
    });
    EXPECT_EQ(announced, 4);
    EXPECT_FALSE(videoIn()) << "nothing is collected outside the stages' work";
    EXPECT_FALSE(powerIn());
    EXPECT_FALSE(memoryIn());
    EXPECT_TRUE(SystemInfo.CpuVendor.isEmpty());

    reset();
    QStringList order;
    CollectSystemInfo([&](const QString& message, int, const std::function<void()>& work) {
        order << message;
        work();
        if (message == QStringLiteral("Extracting Video Info...")) {
            EXPECT_TRUE(videoIn()) << "the display's figures, once its work returned";
            EXPECT_TRUE(powerIn()) << "the power snapshot goes with the video stage";
            EXPECT_FALSE(memoryIn()) << "the next stage waits for its own announcement";
        }
        if (message == QStringLiteral("Extracting Memory Info...")) {
            EXPECT_TRUE(memoryIn());
        }
    });
    EXPECT_EQ(order.size(), 4);
    EXPECT_TRUE(videoIn());
    EXPECT_TRUE(memoryIn());
}
