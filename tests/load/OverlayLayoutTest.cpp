// The overlay's layout for a client size: the 800 x 600 window's exactly,
// and scaled by the height from the corners it keeps elsewhere.
#include "load/RenderThread.h"

#include "core/TimeText.h"
#include "lang/LanguageTexts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Half the view's height at the bars' depth under SetProjection's
// 45-degree field of view: the scene's unit of "one height".
double HalfHeightAtBars()
{
    return 2.42 * std::tan(22.5 * M_PI / 180.0);
}

// The gap between the bars' edge and the right edge of the view, in
// units of half the view's height.
double BarGapFromRightEdge(int width, int height)
{
    const OverlayLayout l = OverlayLayoutFor(width, height);
    return (HalfHeightAtBars() * double(width) / double(height) - double(l.BarX)) / HalfHeightAtBars();
}

TEST(OverlayLayout, TheFixedWindowKeepsItsLayoutExactly)
{
    const OverlayLayout l = OverlayLayoutFor(800, 600);
    EXPECT_EQ(l.FontPixels, 11);
    EXPECT_EQ(l.ElapsedX, 5);
    EXPECT_EQ(l.ElapsedY, 5);
    EXPECT_EQ(l.TotalX, 5);
    EXPECT_EQ(l.TotalY, 20);
    EXPECT_EQ(l.Percent0X, 774);
    EXPECT_EQ(l.Percent0Y, 585);
    EXPECT_EQ(l.Percent1X, 747);
    EXPECT_EQ(l.Percent1Y, 585);
    EXPECT_EQ(l.BarX, 1.25f);
}

TEST(OverlayLayout, ScalesWithTheHeightFromTheCornersItKeeps)
{
    struct Case {
        int width, height;
        int font, elapsedY, totalY, percent0X, percent1X, percentY;
    } cases[] = {
        {1600, 1200, 22, 10, 40, 1548, 1494, 1170}, // twice the window: everything doubles
        {1920, 1080, 20, 9, 36, 1873, 1825, 1053},  // 16:9, factor 1.8
        {1280, 1024, 19, 9, 34, 1236, 1190, 998},   // 5:4, factor 1.71
        {3840, 2160, 40, 18, 72, 3746, 3649, 2106}, // 4K, factor 3.6
        {1366, 768, 14, 6, 26, 1333, 1298, 749},    // factor 1.28
    };
    for (const Case& c : cases) {
        const OverlayLayout l = OverlayLayoutFor(c.width, c.height);
        const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(l.FontPixels, c.font) << at;
        EXPECT_EQ(l.ElapsedX, l.ElapsedY) << at;
        EXPECT_EQ(l.ElapsedY, c.elapsedY) << at;
        EXPECT_EQ(l.TotalY, c.totalY) << at;
        EXPECT_EQ(l.Percent0X, c.percent0X) << at;
        EXPECT_EQ(l.Percent1X, c.percent1X) << at;
        EXPECT_EQ(l.Percent0Y, c.percentY) << at;
        EXPECT_EQ(l.Percent1Y, c.percentY) << at;
        // The bars keep the 800 x 600 window's distance from the right edge.
        EXPECT_NEAR(BarGapFromRightEdge(c.width, c.height), BarGapFromRightEdge(800, 600), 1e-6) << at;
    }
}

TEST(OverlayLayout, NoSizeGivesTheFixedLayout)
{
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{800, 0}, std::pair{-1, 600}}) {
        const OverlayLayout l = OverlayLayoutFor(w, h);
        EXPECT_EQ(l.FontPixels, 11);
        EXPECT_EQ(l.Percent0X, 774);
        EXPECT_EQ(l.BarX, 1.25f);
    }
}

// The second line names an estimate for what it is, as the main window's
// total label does; the design's text before it stays as it is.
TEST(OverlayTotalLine, AnEstimateSaysWhatItIs)
{
    LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QStringLiteral("English"));
    const QString total = LT("TotalTime") + TimeText(2u * 60000u + 42000u);
    EXPECT_EQ(OverlayTotalLine(total, true), QStringLiteral("Total:0:02:42s. (estimate as if the run began at 100 %)"));
    // Unknown, and the empty line before the first estimate: as they are.
    EXPECT_EQ(OverlayTotalLine(QStringLiteral("Total:Unknown"), false), QStringLiteral("Total:Unknown"));
    EXPECT_EQ(OverlayTotalLine(QString(), false), QString());
    EXPECT_EQ(OverlayTotalLine(QString(), true), QString());
    // In the language in use.
    LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QStringLiteral("German"));
    EXPECT_EQ(OverlayTotalLine(QStringLiteral("Gesamt:0:02:42s."), true),
              QString::fromUtf8("Gesamt:0:02:42s. (Schätzung, als hätte der Lauf bei 100 % begonnen)"));
    LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QStringLiteral("Russian"));
    EXPECT_EQ(OverlayTotalLine(QString::fromUtf8("Всего:0:02:42s."), true),
              QString::fromUtf8("Всего:0:02:42s. (оценка, как если бы прогон начался со 100 %)"));
}

} // namespace
