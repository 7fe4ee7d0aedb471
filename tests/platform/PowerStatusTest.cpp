#include "platform/PowerStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

struct Supply {
    const char* name;
    Attrs attrs;
};

// Power supplies as the kernel lists them, built under a temporary folder.
class FakeTree {
public:
    explicit FakeTree(const std::vector<Supply>& supplies)
    {
        for (const Supply& s : supplies) {
            const QString dir = tmp_.filePath(QString::fromLatin1(s.name));
            QDir().mkpath(dir);
            for (const auto& [name, value] : s.attrs) {
                QFile f(dir + QLatin1Char('/') + QLatin1String(name));
                if (f.open(QIODevice::WriteOnly))
                    f.write(QByteArray(value) + "\n");
            }
        }
    }
    std::string Root() const { return QFile::encodeName(tmp_.path()).toStdString(); }

private:
    QTemporaryDir tmp_;
};

const Supply kMainsOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply kMainsOff{"AC", {{"type", "Mains"}, {"online", "0"}}};

Supply Battery(const char* name, const char* status, const char* now, const char* full,
               const char* power = nullptr)
{
    Supply s{name, {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"energy_now", now},
                    {"energy_full", full}}};
    if (power)
        s.attrs.push_back({"power_now", power});
    return s;
}

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct StatusCase {
    const char* name;
    std::vector<Supply> supplies;
    int ac, flag, percent;
    uint32_t life, fullLife;
};

std::vector<StatusCase> Cases()
{
    const Supply hid{"hid-00:11:22:33:44:55-battery",
                     {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "10"}}};
    return {
        {"mains online full", {kMainsOn, Battery("BAT0", "Full", "50000000", "50000000")}, 1, 1, 100, kNone, kNone},
        {"mains offline discharging", {kMainsOff, Battery("BAT0", "Discharging", "25000000", "50000000", "10000000")},
         0, 0, 50, 9000, 18000},
        {"no mains discharging", {Battery("BAT0", "Discharging", "10000000", "50000000", "10000000")}, 0, 2, 20,
         3600, 18000},
        {"no mains unknown status", {Battery("BAT0", "Unknown", "40000000", "50000000")}, 255, 1, 80, kNone, kNone},
        {"no supplies at all", {}, 255, 128, 255, kNone, kNone},
        {"USB online", {{"usb", {{"type", "USB"}, {"online", "1"}}}, kMainsOff,
                        Battery("BAT0", "Charging", "15000000", "50000000")}, 1, 2 | 8, 30, kNone, kNone},
        {"Wireless online", {{"wls", {{"type", "Wireless"}, {"online", "1"}}}}, 1, 128, 255, kNone, kNone},
        {"mains without online attribute", {{"AC", {{"type", "Mains"}}}}, 255, 128, 255, kNone, kNone},
        {"unreadable mains beside offline USB",
         {{"AC", {{"type", "Mains"}}}, {"usb", {{"type", "USB"}, {"online", "0"}}}}, 0, 128, 255, kNone, kNone},
        {"several supplies one online",
         {kMainsOff, {"usb", {{"type", "USB"}, {"online", "1"}}}, Battery("BAT0", "Charging", "1000000", "50000000")},
         1, 4 | 8, 2, kNone, kNone},
        {"peripheral battery ignored", {kMainsOff, hid}, 0, 128, 255, kNone, kNone},
        {"peripheral beside system battery",
         {hid, Battery("BAT0", "Discharging", "45000000", "50000000", "5000000")}, 0, 1, 90, 32400, 36000},
        {"empty bay", {kMainsOn, {"BAT0", {{"type", "Battery"}, {"present", "0"}}}}, 1, 128, 255, kNone, kNone},
        {"charging above 66", {kMainsOn, Battery("BAT0", "Charging", "45000000", "50000000")}, 1, 1 | 8, 90, kNone,
         kNone},
        {"charging between 33 and 66", {kMainsOn, Battery("BAT0", "Charging", "25000000", "50000000")}, 1, 8, 50,
         kNone, kNone},
        {"unknown charge", {kMainsOff, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}}, 0, 255, 255,
         kNone, kNone},
        {"two batteries summed",
         {kMainsOff, Battery("BAT0", "Discharging", "30000000", "50000000", "6000000"),
          Battery("BAT1", "Unknown", "10000000", "50000000")},
         0, 0, 40, 24000, 60000},
        {"charge units with design voltage",
         {kMainsOff, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "1000000"},
                               {"charge_full", "4000000"}, {"voltage_min_design", "10000000"},
                               {"current_now", "500000"}, {"voltage_now", "10000000"}}}},
         0, 2, 25, 7200, 28800},
        {"capacity attribute only",
         {kMainsOff, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "3"}}}}, 0, 4, 3, kNone,
         kNone},
        {"negative power while discharging",
         {kMainsOff, Battery("BAT0", "Discharging", "25000000", "50000000", "-10000000")}, 0, 0, 50, 9000, 18000},
        {"zero power gives unknown time",
         {kMainsOff, Battery("BAT0", "Discharging", "25000000", "50000000", "0")}, 0, 0, 50, kNone, kNone},
        {"discharging while mains online", {kMainsOn, Battery("BAT0", "Discharging", "25000000", "50000000", "1000")},
         1, 0, 50, kNone, kNone},
    };
}

TEST(PowerStatus, Table)
{
    for (const StatusCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        FakeTree tree(c.supplies);
        const QVPowerStatus s = ReadPowerStatusFrom(tree.Root());
        EXPECT_EQ(s.ACLineStatus, c.ac);
        EXPECT_EQ(s.BatteryFlag, c.flag);
        EXPECT_EQ(s.BatteryLifePercent, c.percent);
        EXPECT_EQ(s.Reserved1, 0);
        EXPECT_EQ(s.BatteryLifeTime, c.life);
        EXPECT_EQ(s.BatteryFullLifeTime, c.fullLife);
    }
}

TEST(PowerStatus, Bands)
{
    const std::pair<int, int> bands[] = {{0, 4},   {4, 4},   {5, 2},  {20, 2}, {33, 2}, {34, 0},
                                         {50, 0},  {66, 0},  {67, 1}, {100, 1}};
    for (auto [percent, flag] : bands) {
        SCOPED_TRACE(percent);
        EXPECT_EQ(BatteryFlagBand(percent), flag);
        const std::string now = std::to_string(percent * 1000000);
        FakeTree tree({kMainsOff, Battery("BAT0", "Discharging", now.c_str(), "100000000")});
        const QVPowerStatus s = ReadPowerStatusFrom(tree.Root());
        EXPECT_EQ(s.BatteryLifePercent, percent);
        EXPECT_EQ(s.BatteryFlag, flag);
    }
}

TEST(PowerStatus, MissingRoot)
{
    const QVPowerStatus s = ReadPowerStatusFrom("/nonexistent/power_supply");
    EXPECT_EQ(s.ACLineStatus, 255);
    EXPECT_EQ(s.BatteryFlag, 128);
    EXPECT_EQ(s.BatteryLifePercent, 255);
    EXPECT_EQ(s.BatteryLifeTime, kNone);
}

TEST(PowerStatus, ReadsTheLibrarysFolder)
{
    FakeTree tree({kMainsOff, Battery("BAT0", "Discharging", "10000000", "50000000")});
    setenv("QVBATTERY_POWER_SUPPLY_DIR", tree.Root().c_str(), 1);
    const QVPowerStatus s = ReadPowerStatus();
    unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
    EXPECT_EQ(s.ACLineStatus, 0);
    EXPECT_EQ(s.BatteryLifePercent, 20);
}

TEST(PowerSnapshot, FirstFourBytesLittleEndian)
{
    QVPowerStatus s;
    s.ACLineStatus = 1;
    s.BatteryFlag = 8;
    s.BatteryLifePercent = 55;
    s.Reserved1 = 0;
    s.BatteryLifeTime = 1234;
    s.BatteryFullLifeTime = kNone;
    EXPECT_EQ(PowerSnapshotWord(s), 0x00370801u);
    uint32_t out[3] = {};
    FillPowerSnapshot(s, out);
    EXPECT_EQ(out[0], 0x00370801u);
    EXPECT_EQ(out[1], 1234u);
    EXPECT_EQ(out[2], kNone);
    static_assert(sizeof(QVPowerStatus) == 12);
    unsigned char bytes[4];
    std::memcpy(bytes, &s, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 8);
    EXPECT_EQ(bytes[2], 55);
}

} // namespace
