// The figures' texts (W, Wh, health) and the times of the results (ISO 8601
// with the UTC offset, the tables' compact local form).
// Runs with TZ=CET-1 (CMakeLists.txt): a time without an offset is CET.
#include "core/FigureText.h"
#include "core/TimeText.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Sizes in binary units: whole units without decimals, others with three
// significant digits, and a figure that rounds to 1024 in the next unit.
TEST(FigureText, SizesInBinaryUnits)
{
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1 KiB"},
        {1536, "1.5 KiB"},
        {32768, "32 KiB"},
        {1310720, "1.25 MiB"},            // a 1280 KiB cache
        {1048575, "1 MiB"},               // 1023.999 KiB rounds up to the next unit
        {1048576 + 5242, "1 MiB"},        // 1.004999 MiB: 1.00, trailing zeros dropped
        {1048576 + 5243, "1.01 MiB"},     // 1.005000 MiB: rounded half up
        {25270484992ull, "23.5 GiB"},     // 24100 MiB of memory
        {17179869184ull, "16 GiB"},
        {125628841984ull, "117 GiB"},     // 117.001 GiB
        {3207174553600ull, "2.92 TiB"},
        {uint64_t(1) << 60, "1 EiB"},
        {std::numeric_limits<uint64_t>::max(), "16 EiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes).toStdString(), c.text) << c.bytes;
    EXPECT_EQ(KibSizeText(32).toStdString(), "32 KiB");
    EXPECT_EQ(KibSizeText(1280).toStdString(), "1.25 MiB");
    EXPECT_EQ(KibSizeText(0).toStdString(), "0 B");
    EXPECT_EQ(SizeText(25270484992ull, QLocale(QLocale::German)).toStdString(), "23,5 GiB");
    FigureUnits russian;
    russian.GiB = QStringLiteral("ГиБ");
    russian.MHz = QStringLiteral("МГц");
    EXPECT_EQ(SizeText(17179869184ull, QLocale::c(), russian), QStringLiteral("16 ГиБ"));
    EXPECT_EQ(FrequencyText(2598).toStdString(), "2598 MHz");
    EXPECT_EQ(FrequencyText(2598, russian), QStringLiteral("2598 МГц"));
}

TEST(FigureText, PowerEnergyAndHealthHaveTheirOwnDecimals)
{
    const struct {
        int64_t thousandths;
        const char* watts;
        const char* wattHours;
    } cases[] = {
        {20000, "20.0 W", "20.00 Wh"},
        {2222, "2.2 W", "2.22 Wh"},
        {2225, "2.2 W", "2.23 Wh"},   // half away from zero, exactly
        {2250, "2.3 W", "2.25 Wh"},
        {49, "0.0 W", "0.05 Wh"},
        {4, "0.0 W", "0.00 Wh"},
        {0, "0.0 W", "0.00 Wh"},
        {-12, "0.0 W", "-0.01 Wh"},    // a battery that charges reports a negative power; no "-0.0"
        {-4, "0.0 W", "0.00 Wh"},      // no "-0.00"
        {-2250, "-2.3 W", "-2.25 Wh"},
        {4294967295, "4294967.3 W", "4294967.30 Wh"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775.8 W", "-9223372036854775.81 Wh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thousandths);
        EXPECT_EQ(WattsText(c.thousandths), QLatin1String(c.watts));
        EXPECT_EQ(WattHoursText(c.thousandths), QLatin1String(c.wattHours));
        // The table's cell is the same digits without the unit.
        EXPECT_EQ(WattsNumber(c.thousandths) + " W", WattsText(c.thousandths));
        EXPECT_EQ(WattHoursNumber(c.thousandths) + " Wh", WattHoursText(c.thousandths));
    }
}

TEST(FigureText, HealthHasOneDecimalAndASpaceBeforeThePercent)
{
    const struct {
        double percent;
        const char* text;
    } cases[] = {
        {111.111, "111.1 %"}, {95, "95.0 %"}, {91.228, "91.2 %"}, {0, "0.0 %"}, {5000, "5000.0 %"}, {99.96, "100.0 %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HealthText(c.percent), QLatin1String(c.text)) << c.percent;
        EXPECT_EQ(HealthNumber(c.percent) + " %", HealthText(c.percent)) << c.percent;
    }
}

TEST(FigureText, TheLocaleGivesOnlyTheDecimalSeparator)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(WattsText(20000, german), "20,0 W");
    EXPECT_EQ(WattHoursText(2222, german), "2,22 Wh");
    EXPECT_EQ(HealthText(111.111, german), "111,1 %");
}

TEST(IsoTime, CarriesMillisecondsAndTheOffset)
{
    const QDate day(2027, 1, 2);
    const QTime time(14, 27, 8, 483);
    const struct {
        QDateTime at;
        const char* text;
    } cases[] = {
        {QDateTime(day, time, QTimeZone(3600)), "2027-01-02T14:27:08.483+01:00"},
        {QDateTime(day, time, QTimeZone(-(5 * 3600 + 30 * 60))), "2027-01-02T14:27:08.483-05:30"},
        {QDateTime(day, time, QTimeZone::utc()), "2027-01-02T14:27:08.483+00:00"},
        {QDateTime(day, time), "2027-01-02T14:27:08.483+01:00"},                       // local: CET
        {QDateTime(QDate(2027, 7, 2), QTime(9, 0)), "2027-07-02T09:00:00.000+01:00"}, // CET-1 has no summer time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsoTimeText(c.at), QLatin1String(c.text));
        const QDateTime back = IsoTimeFromText(QLatin1String(c.text));
        EXPECT_EQ(back, c.at) << "the same instant";
        EXPECT_EQ(back.offsetFromUtc(), c.at.offsetFromUtc()) << "and the same offset";
        EXPECT_EQ(IsoTimeText(back), QLatin1String(c.text)) << "written again, the same text";
    }
    EXPECT_TRUE(IsoTimeText(QDateTime()).isEmpty());
}

TEST(IsoTime, ReadsEarlierFilesAndRefusesOtherTexts)
{
    // Written before the offset was: local time.
    const QDateTime old = IsoTimeFromText("2026-12-20T08:00:00.125");
    EXPECT_EQ(old, QDateTime(QDate(2026, 12, 20), QTime(8, 0, 0, 125)));
    EXPECT_EQ(IsoTimeText(old), "2026-12-20T08:00:00.125+01:00");
    EXPECT_EQ(IsoTimeFromText("2026-12-20T18:05:00Z"), QDateTime(QDate(2026, 12, 20), QTime(18, 5), QTimeZone::utc()));
    for (const char* bad : {"", "x", "2026-12-20", "2026-12-20 08:00:00", "2026-12-20T08:00", "2026-12-20T08:00:00.125+0100",
                            "2026-13-20T08:00:00", "2026-12-20T25:00:00", " 2026-12-20T08:00:00", "2026-12-20T08:00:00\n"})
        EXPECT_FALSE(IsoTimeFromText(QLatin1String(bad)).isValid()) << bad;
}

TEST(LocalMinute, IsTheTablesCompactLocalTime)
{
    EXPECT_EQ(LocalMinuteText(IsoTimeFromText("2026-12-20T18:05:59.999Z")), "2026-12-20 19:05");
    EXPECT_EQ(LocalMinuteText(IsoTimeFromText("2026-12-20T09:00:00.000+01:00")), "2026-12-20 09:00");
    EXPECT_EQ(LocalMinuteText(QDateTime()), "-");
}

TEST(TimeText, ALongDurationIsCapped)
{
    EXPECT_EQ(TimeText(uint64_t(3723000)), "1:02:03s.");
    EXPECT_EQ(TimeText(uint64_t(1) << 40), TimeText(uint32_t(4294967295u)));
}

} // namespace
