// The collection on this machine: its announcements in order, and the
// fields each stage fills.
#include "sysinfo/Collect.h"

#include "core/qvVars.h"
#include "platform/PowerStatus.h"
#include "sysinfo/Memory.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(Collect, AnnouncesTheStagesInOrderAndFillsTheRecord)
{
    SystemInfo.Display = {};
    SystemInfo.TotalMemory = 0;
    SystemInfo.PowerSnapshot[0] = SystemInfo.PowerSnapshot[1] = SystemInfo.PowerSnapshot[2] = 0xABABABAB;
    QStringList seen;
    CollectSystemInfo([&](const QString& message, int progress) {
        seen << message + QStringLiteral(" ") + QString::number(progress);
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("Extracting Video Info... 65"),
                                 QStringLiteral("Extracting Memory Info... 75"),
                                 QStringLiteral("Extracting CPU Info... 80"),
                                 QStringLiteral("Extracting HDD Info... 90")}));

    uint32_t expected[3];
    FillPowerSnapshot(PowerStatus, expected);
    EXPECT_EQ(SystemInfo.PowerSnapshot[0], expected[0]);
    EXPECT_EQ(SystemInfo.PowerSnapshot[1], expected[1]);
    EXPECT_EQ(SystemInfo.PowerSnapshot[2], expected[2]);

    // Without shaders (or without any OpenGL here) the fields say "0.0",
    // never empty.
    EXPECT_FALSE(SystemInfo.Display.PixelShader.isEmpty());
    EXPECT_EQ(SystemInfo.Display.PixelShader, SystemInfo.Display.VertexShader);

    const MemoryFigures m = ReadMemoryFigures();
    EXPECT_EQ(SystemInfo.TotalMemory, m.TotalBytes);
    EXPECT_GT(SystemInfo.TotalMemory, 0u);
#if defined(__x86_64__)
    EXPECT_EQ(SystemInfo.CpuVendor.size(), 12);
    EXPECT_GT(SystemInfo.CpuClock, 0);
#endif
}
