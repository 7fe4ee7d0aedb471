// libQVbattery.so shows its fifteen exports in the dynamic symbol table and
// nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Inspects the built library from outside by running nm and readelf on it through popen. The first
// test compares the whole set of exported names, so a missing export fails as well as an extra
// one; the second looks for the soname in the dynamic section.
std::set<std::string> DefinedDynamicSymbols(const std::string& library)
{
    const std::string cmd = std::string(QV_NM) + " -D --defined-only --format=posix '" + library + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        // The posix format puts the name first on each line. Error output is merged in by 2>&1, so
        // a complaint from nm lands in the set and shows in the failed comparison.
        names.insert(name);
    }
    EXPECT_EQ(pclose(p), 0) << cmd;
    return names;
}

TEST(Symbols, ExactlyTheFifteenExports)
{
    const std::set<std::string> expected = {
        "QV_CalculateResultTime", "QV_GetBatteryLifePercent", "QV_GetBatteryDesCapacity",
        "QV_GetBatteryDesVoltage", "QV_GetBatteryCellCount",  "QV_GetBatteryManDate",
        "QV_GetBatteryStatus",    "QV_SetBatteryCharge",      "QV_SetBatteryDischarge",
        "QV_GetBatteryTemperature", "QV_GetBatteryUID",       "QV_GetBatteryInfo",
        "QV_GetBatteryPresence",  "QV_GetDllInfo",            "QV_GetErrorCode",
    };
    EXPECT_EQ(DefinedDynamicSymbols(QV_LIBRARY), expected);
}

TEST(Symbols, LibraryHasItsSoname)
{
    const std::string cmd = std::string(QV_READELF) + " -d '" + QV_LIBRARY + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    // Changing the soname's version number means changing this text as well.
    EXPECT_NE(out.find("Library soname: [libQVbattery.so.1]"), std::string::npos) << out;
}

} // namespace
