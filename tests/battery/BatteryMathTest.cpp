// The arithmetic of the derived values, case by case.
#include <gtest/gtest.h>

#include <cstring>

#include "BatteryMath.h"
#include "ShortString.h"

using namespace qvbat;

namespace {

// Compares the pure arithmetic behind the battery values with results worked out by hand, without
// touching a battery or a folder. The tests follow the order in which the values build on each
// other: rounding, charge percent, chemistry family, cell count, then the design voltage and
// capacity that start from the cell count, and last the estimated total time. Expected values
// depend on float and extended precision and on narrowing to 8 or 16 bits, so a change of type or
// of the order of operations in the arithmetic shows up here. The Short helpers build the
// chemistry texts that FamilyOf takes.
QVShortString Short(const char* text, size_t n)
{
    QVShortString s;
    // Filled with a non-zero pattern first, so that a byte the writer leaves alone holds 0x5A and
    // cannot pass for a terminating zero.
    std::memset(&s, 0x5A, sizeof s);
    WriteShortString(&s, std::string_view(text, n));
    return s;
}

QVShortString Short(const char* text)
{
    // strlen stops at the first zero byte, so a text that contains zeros has to use the form with
    // a length.
    return Short(text, std::strlen(text));
}

TEST(RoundHalfEven, Table)
{
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. The last row needs the long
    // double type: 1e18 + 0.5 is not representable in a double, which would lose the half before
    // the rounding saw it.
    struct Case {
        long double x, r;
    } const cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2},
        {2.4999999L, 2}, {2.5000001L, 3}, {7.0L, 7}, {0.0L, 0}, {1e18L + 0.5L, 1e18L},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.x), c.r) << static_cast<double>(c.x);
}

TEST(RoundToInt64, RefusesWhatHasNoIntegerValue)
{
    // An int64_t ends near 9.223e18, so infinity and 9.3e18 are refused while -9.2e18 still fits.
    // Just the return value is checked, not what is left in v after a refusal.
    int64_t v = 7;
    EXPECT_FALSE(RoundToInt64(1.0L / 0.0L, &v));
    EXPECT_FALSE(RoundToInt64(9.3e18L, &v));
    EXPECT_TRUE(RoundToInt64(-9.2e18L, &v));
}

TEST(ChargePercent, ExtendedPrecisionAndHalvesToEven)
{
    // The quotient is formed before it is multiplied by 100. For 59 of 200, multiplying first
    // would give exactly 29.5 and round to 30; dividing first leaves a little less than 29.5 and
    // gives 29. The percent is not capped at 100, and the last row needs the 64-bit result.
    struct Case {
        uint32_t capacity, full;
        bool ok;
        int64_t percent;
    } const cases[] = {
        {43200, 48000, true, 90},
        {1, 8, true, 12},      // 12.5 -> 12
        {3, 8, true, 38},      // 37.5 -> 38
        {23, 40, true, 58},    // 57.5 exactly in extended (double would give 57.4999...)
        {109, 200, true, 54},  // 54.5 -> 54 (double would give 54.5000...1 -> 55)
        {59, 200, true, 29},   // 29.4999... in extended, though 59/200 is 29.5
        {60000, 20000, true, 300},
        {0, 48000, true, 0},
        {48000, 0, false, 0},
        {QV_UNKNOWN_CAPACITY, 48000, false, 0}, // the unknown marker is no charge
        {0xFFFFFFFEu, 1, true, 429496729400LL},
    };
    for (const auto& c : cases) {
        int64_t p = -1;
        EXPECT_EQ(ChargePercent(c.capacity, c.full, &p), c.ok) << c.capacity << "/" << c.full;
        // After a refusal the test makes no demand on p.
        if (c.ok) {
            EXPECT_EQ(p, c.percent) << c.capacity << "/" << c.full;
        }
    }
}

TEST(FamilyOf, ComparesTheWholeText)
{
    // Length and case both count: one letter missing, a trailing blank or a small first letter
    // already makes the family Other.
    EXPECT_EQ(FamilyOf(Short("Lithium Ion")), ChemistryFamily::LithiumIon);
    EXPECT_EQ(FamilyOf(Short("Nickel Cadmium")), ChemistryFamily::Nickel);
    EXPECT_EQ(FamilyOf(Short("Nickel Metal Hydride")), ChemistryFamily::Nickel);
    EXPECT_EQ(FamilyOf(Short("Nickel Zinc")), ChemistryFamily::Nickel);
    EXPECT_EQ(FamilyOf(Short("Lead Acid")), ChemistryFamily::Other);
    EXPECT_EQ(FamilyOf(Short("Rechargeable Alkaline-Manganese")), ChemistryFamily::Other);
    EXPECT_EQ(FamilyOf(Short("Lithium Io")), ChemistryFamily::Other);
    EXPECT_EQ(FamilyOf(Short("Lithium Ion ")), ChemistryFamily::Other);
    EXPECT_EQ(FamilyOf(Short("lithium ion")), ChemistryFamily::Other);
    // Needs the explicit length, since strlen would turn the four zero bytes into an empty text.
    EXPECT_EQ(FamilyOf(Short("\0\0\0\0", 4)), ChemistryFamily::Other);
}

TEST(EstimateCellCount, Table)
{
    // The voltage is divided by the voltage one cell has at that percent, and the quotient is
    // rounded: 16500 mV at 100 % is 16500 / 4150 = 3.98, so 4 cells. A family without a cell model
    // gives 255, which is a marker and not a count.
    struct Case {
        uint32_t voltage;
        int32_t percent;
        ChemistryFamily family;
        uint8_t cells;
    } const cases[] = {
        // 90 %: v is the float nearest 4.095, 4.094999790...; 12285 / 4094.9998 -> 3
        {12285, 90, ChemistryFamily::LithiumIon, 3},
        {12300, 90, ChemistryFamily::LithiumIon, 3},
        // 50 %: v = 3.875 exactly; a little below 3 x 3875 still rounds to 3
        {11600, 50, ChemistryFamily::LithiumIon, 3},
        {16500, 100, ChemistryFamily::LithiumIon, 4},
        // nickel metal hydride at 0 %: v = 1.2f, 7200 / 1200.00005 -> 6
        {7200, 0, ChemistryFamily::Nickel, 6},
        {0, 80, ChemistryFamily::LithiumIon, 0},
        // only the low 8 bits: 1000000 / 3599.9999 = 277.78 -> 278 -> 22
        {1000000, 0, ChemistryFamily::LithiumIon, 22},
        {12285, 90, ChemistryFamily::Other, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EstimateCellCount(c.voltage, c.percent, c.family), c.cells)
            << c.voltage << " mV at " << c.percent << " %";
}

TEST(DesignVoltageFromCells, Table)
{
    // Cells times the nominal cell voltage, 3600 mV for lithium ion and 1200 mV for nickel. 254 is
    // the largest real count; 255 means no estimate and gives -1, while 0 cells gives a plain 0.
    EXPECT_EQ(DesignVoltageFromCells(3, ChemistryFamily::LithiumIon), 10800);
    EXPECT_EQ(DesignVoltageFromCells(6, ChemistryFamily::Nickel), 7200);
    EXPECT_EQ(DesignVoltageFromCells(254, ChemistryFamily::LithiumIon), 914400);
    EXPECT_EQ(DesignVoltageFromCells(0, ChemistryFamily::LithiumIon), 0);
    EXPECT_EQ(DesignVoltageFromCells(255, ChemistryFamily::LithiumIon), -1);
    EXPECT_EQ(DesignVoltageFromCells(3, ChemistryFamily::Other), -1);
}

TEST(DesignCapacityFromCells, Table)
{
    // mWh divided by volts gives mAh. The first two rows lie on a half where rounding to even
    // would give 2 and 12; the float product is slightly below 10.8, which lifts the quotient past
    // the half.
    struct Case {
        uint32_t designed;
        uint8_t cells;
        ChemistryFamily family;
        uint16_t mAh;
    } const cases[] = {
        // divided by 3 x 3.6f = 10.7999997..., not by 10.8
        {27, 3, ChemistryFamily::LithiumIon, 3},    // 2.50000007 -> 3 (27 / 10.8 = 2.5 -> 2)
        {135, 3, ChemistryFamily::LithiumIon, 13},  // 12.5000003 -> 13
        {48000, 3, ChemistryFamily::LithiumIon, 4444},
        {7200, 6, ChemistryFamily::Nickel, 1000},   // 999.99996 -> 1000
        {1000000, 1, ChemistryFamily::LithiumIon, 15634}, // 277778 keeps its low 16 bits
        {48000, 0, ChemistryFamily::LithiumIon, 0}, // no cells: not available, no division
        {48000, 255, ChemistryFamily::LithiumIon, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesignCapacityFromCells(c.designed, c.cells, c.family), c.mAh)
            << c.designed << " mWh, " << int(c.cells) << " cells";
}

TEST(ResultTime, Table)
{
    // s is the 8-bit sum of the percents of the present batteries, d is 100 less their
    // whole-number average, and the total is R(elapsed / d) x 100. With 90 and 70: s = 160,
    // average 80, d = 20, 1800000 / 20 x 100 = 9000000. A d of 0 or less is an error, and the
    // percent of an absent battery is ignored.
    struct Case {
        uint32_t elapsed;
        bool p0, p1;
        uint8_t l0, l1;
        int32_t result, total;
    } const cases[] = {
        {1800000, true, false, 90, 255, QV_OK, 18000000},  // d = 10: 5 hours
        {1800000, false, true, 255, 90, QV_OK, 18000000},
        {1800000, true, true, 90, 70, QV_OK, 9000000},     // s = 160, d = 20
        {780000, true, true, 200, 100, QV_OK, 1000000},    // s = 300 mod 256 = 44, d = 78
        {25, true, false, 90, 0, QV_OK, 200},              // R(2.5) = 2
        {35, true, false, 90, 0, QV_OK, 400},              // R(3.5) = 4
        {0, true, false, 50, 0, QV_OK, 0},
        {1800000, false, false, 90, 90, QV_E_TOTAL_TIME, -1},
        {1800000, true, false, 100, 0, QV_E_TOTAL_TIME, -1},  // d = 0
        {1800000, true, true, 100, 100, QV_E_TOTAL_TIME, -1}, // d = 0
        {1800000, true, true, 101, 100, QV_E_TOTAL_TIME, -1}, // d = 0 (201 div 2)
        {1800000, true, false, 255, 0, QV_E_TOTAL_TIME, -1},  // unknown percent: d = -155
        {1800000, true, false, 120, 0, QV_E_TOTAL_TIME, -1},  // above 100 %
        {2147483600, true, false, 99, 0, QV_E_TOTAL_TIME, -1}, // total beyond 32 bits
        {21474836, true, false, 99, 0, QV_OK, 2147483600},
    };
    for (const auto& c : cases) {
        // A value that no row expects, so a total left unwritten is noticed.
        int32_t total = 12345;
        EXPECT_EQ(ResultTime(c.elapsed, c.p0, c.p1, c.l0, c.l1, &total), c.result)
            << c.elapsed << " " << int(c.l0) << " " << int(c.l1);
        // Checked on failure too: the total must then be -1.
        EXPECT_EQ(total, c.total) << c.elapsed << " " << int(c.l0) << " " << int(c.l1);
    }
}

} // namespace
