// The shared painting routines and the paint boxes' drawing, pixel by pixel.
#include "UiTestSupport.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "ui/GaugeBox.h"
#include "ui/OptionBox.h"
#include "ui/ProgressBox.h"
#include "ui/Painting.h"

#include "FixtureTree.h"
#include "QVbattery.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Draws with the shared paint routines into images first filled with the Sentinel colour and reads
// single pixels back, so that both the painted pixels and those that must stay untouched can be
// asserted. Several groups pair a table of cases with a parameterised test, and the bar tests
// share BarEnd, which turns a painted row into the column where the bar stops. Text positions are
// worked out from font metrics instead of stored pictures, so they depend on the font
// substitutions that WindowEnvironment installs before the tests run. One test goes through a
// TGaugeBox and the battery library instead of a bare painter.
const QColor White(0xFF, 0xFF, 0xFF);
const QColor BarColour(0x00, 0x99, 0xFF);

// --- Fonts -------------------------------------------------------------------

TEST(Fonts, WindowAndLabelFacesResolveToTheMetricCompatibleFace)
{
    // "MS Sans Serif" would otherwise fall to a wider face and push the
    // texts out of their places.
    const QFontInfo window(WindowDefaultFont());
    // QFontInfo reports the face that was really resolved, while QFont would only echo the
    // requested name, so a missing substitution shows up here.
    EXPECT_EQ(window.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(window.pixelSize(), 11);
    const QFontInfo label(LabelFont(13));
    EXPECT_EQ(label.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(label.pixelSize(), 13);
}

// --- PaintPanelFrame ------------------------------------------------------

} // namespace

// Beside its type, where gtest looks for it.
void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }

namespace {

class PanelFrame : public ::testing::TestWithParam<QSize> {};

TEST_P(PanelFrame, WhiteOutlineOnlyOnItsPixels)
{
    const QSize box = GetParam();
    QColor penAfter;
    const QImage img = Render(box, [&](QPainter& p) {
        // A red pen goes in first, so a white outline and a white pen afterwards can only come
        // from the routine. The pen is read inside the callback because Render owns the painter
        // and ends it before returning.
        p.setPen(Qt::red);
        PaintPanelFrame(p, box);
        penAfter = p.pen().color();
    });
    EXPECT_EQ(Hex(penAfter), Hex(White)) << "the option box relies on the white pen";
    // Every pixel is compared, so a stray dot inside the panel fails just like a gap in the
    // outline. The assertion is fatal, which stops at the first wrong pixel instead of reporting
    // thousands.
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const QColor expected = OnFrame(x, y, box.width(), box.height()) ? White : Sentinel;
            ASSERT_EQ(Hex(At(img, x, y)), Hex(expected)) << "pixel " << x << "," << y;
        }
}

// 7 x 7 is the smallest square whose sides still have a straight part: OnFrame takes rows 3 to h -
// 4 = 3, one pixel per side, plus the corner pixels at 2 and w - 3 = 4.
INSTANTIATE_TEST_SUITE_P(Boxes, PanelFrame,
                         ::testing::Values(QSize(20, 20), QSize(401, 25), QSize(400, 57), QSize(401, 121),
                                           QSize(417, 225), QSize(7, 7)));

// Uses literal coordinates, so a mistake in OnFrame cannot hide a mistake in the routine. The
// parameterised suite runs under the name Boxes/PanelFrame, which keeps this plain test apart from
// it.
TEST(PanelFrame, TwentyByTwentyHasTheDocumentedPixels)
{
    const QImage img = Render(QSize(20, 20), [](QPainter& p) { PaintPanelFrame(p, QSize(20, 20)); });
    for (int i = 3; i <= 16; ++i) {
        EXPECT_EQ(Hex(At(img, 1, i)), Hex(White));
        EXPECT_EQ(Hex(At(img, 18, i)), Hex(White));
        EXPECT_EQ(Hex(At(img, i, 1)), Hex(White));
        EXPECT_EQ(Hex(At(img, i, 18)), Hex(White));
    }
    for (const QPoint c : {QPoint(2, 2), QPoint(17, 2), QPoint(2, 17), QPoint(17, 17)})
        EXPECT_EQ(Hex(At(img, c.x(), c.y())), Hex(White)) << c.x() << "," << c.y();
    // The corners themselves are cut.
    for (const QPoint c : {QPoint(1, 1), QPoint(1, 2), QPoint(2, 1), QPoint(18, 18), QPoint(0, 0), QPoint(19, 19)})
        EXPECT_EQ(Hex(At(img, c.x(), c.y())), Hex(Sentinel)) << c.x() << "," << c.y();
}

// --- BackgroundTile and PaintBackground ------------------------------------

TEST(BackgroundTile, FiveHundredByFourRowsOfOneColour)
{
    // Built afresh instead of read from the shared BackgroundTile, so the check does not rest on
    // the environment's set-up.
    const QImage tile = BuildBackgroundTile();
    ASSERT_EQ(tile.size(), QSize(500, 4));
    EXPECT_EQ(tile.depth(), 24);
    const char* rows[4] = {"#0057d9", "#005eec", "#0066ff", "#1472ff"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 500; ++x)
            ASSERT_EQ(Hex(At(tile, x, y)), rows[y]) << x << "," << y;
}

class Background : public ::testing::TestWithParam<int> {};

// Row y must show tile row y % 4; at height 386 the last row, 385, shows tile row 1. A few columns
// are enough, both edges among them, because a tile row has one colour and the 500 wide tile spans
// the 417 wide box without a seam.
TEST_P(Background, StripesRepeatEveryFourRowsDownToTheLastRow)
{
    const QSize box(417, GetParam());
    const QImage img = Render(box, [&](QPainter& p) { PaintBackground(p, box); });
    for (int y = 0; y < box.height(); ++y)
        for (int x : {0, 1, 200, 416})
            ASSERT_EQ(Hex(At(img, x, y)), Hex(BackgroundTileRow(y % 4))) << x << "," << y;
}

// The window heights: 252 ends on a whole tile, 386 shows two rows of the
// last copy, 145 one row.
INSTANTIATE_TEST_SUITE_P(WindowHeights, Background, ::testing::Values(252, 386, 145, 225, 3));

// A null image takes the place of the tile, and the sentinel must still show instead of some
// fallback colour.
TEST(Background, WithoutATileNothingIsPainted)
{
    const QImage img = Render(QSize(20, 8), [](QPainter& p) { PaintBackgroundWith(p, QSize(20, 8), QImage()); });
    EXPECT_EQ(Hex(At(img, 5, 5)), Hex(Sentinel));
}

// --- Bars --------------------------------------------------------------------

struct BarCase {
    int width;
    int percent;
    // The column just past the bar, not its last one: 199 means that columns 3 to 198 are filled.
    int right;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.width << " at " << c.percent << "%"; }

class BarEdge : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarEdge, RoundsHalfToEven)
{
    const BarCase c = GetParam();
    EXPECT_EQ(BarRight(c.width, c.percent), c.right) << c.width << " at " << c.percent << "%";
}

// The rows fit (width - 3) * percent / 100 with halves going to the even number. For width 401 the
// factor is 398: 25 % gives 99.5 and becomes 100, 75 % gives 298.5 and becomes 298, where rounding
// halves up would give 299. Nothing is clamped at 100 %: 103 % gives 409.94, so 410.
INSTANTIATE_TEST_SUITE_P(Cases, BarEdge,
                         ::testing::Values(BarCase{401, 50, 199}, BarCase{401, 25, 100}, BarCase{401, 75, 298},
                                           BarCase{401, 10, 40}, BarCase{401, 35, 139}, BarCase{401, 100, 398},
                                           BarCase{401, 0, 0}, BarCase{401, 1, 4}, BarCase{401, 103, 410},
                                           BarCase{401, 255, 1015}));

// The first column past the bar, or -1 when no bar pixel shows on row y.
int BarEnd(const QImage& img, int y)
{
    // Scans the whole row and keeps the last match, so pixels of another colour in between do not
    // end the bar early.
    int last = -1;
    for (int x = 0; x < img.width(); ++x)
        if (At(img, x, y) == BarColour)
            last = x;
    return last < 0 ? -1 : last + 1;
}

struct GaugeCase {
    bool present;
    int percent;
    int barEnd; // first column after the bar on rows 3 and 21, -1 none
    const char* textKey; // nullptr: "<percent>%"
};

void PrintTo(const GaugeCase& c, std::ostream* os)
{
    *os << (c.present ? "present" : "absent") << " at " << c.percent << "%";
}

class GaugePaint : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugePaint, BarEdgeAndText)
{
    const GaugeCase c = GetParam();
    const QSize box(401, 25);
    const QImage img = Render(box, [&](QPainter& p) {
        // The percent is narrowed to uint8_t here, so the table's values have to stay within 0 to
        // 255.
        PaintGauge(p, box, c.present, uint8_t(c.percent), WindowDefaultFont());
    });
    // Rows 3 and 21 are the bar's top and bottom rows, clear of the text.
    EXPECT_EQ(BarEnd(img, 3), c.barEnd);
    EXPECT_EQ(BarEnd(img, 21), c.barEnd);
    // Without a bar there is no edge to probe. Otherwise these pixels pin its top left corner to
    // (3, 3) and show that it does not spill into column 2 or rows 2 and 22.
    if (c.barEnd > 0) {
        EXPECT_EQ(Hex(At(img, 3, 3)), Hex(BarColour));
        EXPECT_NE(Hex(At(img, 3, 2)), Hex(BarColour));
        EXPECT_NE(Hex(At(img, 3, 22)), Hex(BarColour));
        EXPECT_NE(Hex(At(img, 2, 10)), Hex(BarColour));
    }
    // The frame is there (the bar may cover its right column when above 100 %).
    EXPECT_EQ(Hex(At(img, 1, 10)), Hex(White));
    EXPECT_EQ(Hex(At(img, 200, 1)), Hex(White));
    EXPECT_EQ(Hex(At(img, 200, 23)), Hex(White));

    const QString expected = c.textKey ? LT(c.textKey) : QString::number(c.percent) + QLatin1Char('%');
    EXPECT_EQ(GaugeText(c.present, uint8_t(c.percent)), expected);
    // Text placed by the font's metrics: centred on column 199, at y = 6.
    QFont bold = WindowDefaultFont();
    // The routines are handed the plain font, yet the expected width is that of the bold one, so
    // they have to switch to bold themselves.
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The half width is an integer division: a text 27 pixels wide starts at 199 - 13 = 186.
    const int x = 199 - fm.horizontalAdvance(expected) / 2;
    EXPECT_EQ(GaugeTextX(box, expected, WindowDefaultFont()), x);
    // Every white pixel inside the panel belongs to the text's cell.
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    // Collects the smallest rectangle around the white pixels. The limits leave out the frame,
    // which is white too and lies in columns 1, 2, 398 and 399 and rows 1, 2, 22 and 23.
    for (int yy = 3; yy <= 21; ++yy)
        for (int xx = 3; xx <= 397; ++xx)
            if (At(img, xx, yy) == White) {
                minX = std::min(minX, xx);
                maxX = std::max(maxX, xx);
                minY = std::min(minY, yy);
                maxY = std::max(maxY, yy);
            }
    // Fatal, because with no white pixel at all the start values 1000 and -1 would satisfy the
    // four checks below.
    ASSERT_GE(maxX, 0) << "no text drawn";
    EXPECT_GE(minX, x - 1);
    EXPECT_LE(maxX, x + fm.horizontalAdvance(expected) + 1);
    EXPECT_GE(minY, 6);
    EXPECT_LE(maxY, 6 + fm.height());
}

// The gauge box over the library: a battery the library reports with an
// error code (no serial number: -7) still shows its charge.
TEST(GaugeBox, ShowsTheLibrarysPercentWhateverTheResultCode)
{
    qvtest::FixtureTree tree({qvtest::Mains(false),
                              qvtest::With(qvtest::With(qvtest::LaptopBat0(), "serial_number", nullptr),
                                           "energy_now", "24000000")});
    // Read before tree.Use(), so that the value put back at the end is the one from before this
    // test.
    const QByteArray oldRoot = qgetenv("QVBATTERY_POWER_SUPPLY_DIR");
    tree.Use();
    uint8_t percent = 0;
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_E_SERIAL);
    EXPECT_EQ(TGaugeBox::LibraryPercent(0), 50);

    TGaugeBox box(nullptr, 0);
    // Only the presence is forced; the percent source stays as the box came, so the bar's width
    // shows what the library delivered.
    box.PresentSource = [](int) { return true; };
    box.resize(401, 25);
    const QImage img = Grab(&box);
    EXPECT_EQ(BarEnd(img, 3), 199);
    EXPECT_EQ(GaugeText(true, TGaugeBox::LibraryPercent(0)), QStringLiteral("50%"));
    // The checks above are non-fatal, so a failed one still reaches this line and later tests get
    // the old value back.
    qputenv("QVBATTERY_POWER_SUPPLY_DIR", oldRoot);
}

// The bar ends are BarRight's results as seen in a 401 wide image: 103 % would end at 410, but the
// last column is 400, so BarEnd gives 401. At 0 % the right edge lies left of the bar's first
// column 3, hence -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GaugePaint,
    ::testing::Values(GaugeCase{true, 50, 199, nullptr}, GaugeCase{true, 25, 100, nullptr},
                      GaugeCase{true, 75, 298, nullptr}, GaugeCase{true, 100, 398, nullptr},
                      GaugeCase{true, 0, -1, nullptr},
                      // Above 100 % the bar runs past the box and is cut at its edge.
                      GaugeCase{true, 103, 401, nullptr},
                      // An absent slot: a full bar and the Unavailable text, whatever the percent.
                      GaugeCase{false, 40, 398, "Unavailable"},
                      GaugeCase{false, QV_UNKNOWN_PERCENT, 398, "Unavailable"},
                      // ... except at 0 %, which draws no bar.
                      GaugeCase{false, 0, -1, "Unavailable"},
                      // A failed query: full bar, UnknownStatus.
                      GaugeCase{true, QV_UNKNOWN_PERCENT, 398, "UnknownStatus"}));

// --- Splash progress ----------------------------------------------------------

class ProgressPaint : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ProgressPaint, BarWidth)
{
    const auto [progress, end] = GetParam();
    const QSize box(401, 25);
    const QImage img = Render(box, [&](QPainter& p) {
        PaintProgress(p, box, progress, QStringLiteral("Loading configuration..."), WindowDefaultFont());
    });
    EXPECT_EQ(BarEnd(img, 3), end);
    EXPECT_EQ(BarEnd(img, 21), end);
}

// The same rounding as for the gauge: 398 * 45 / 100 = 179.1 ends at 179, and 10 % gives 39.8 and
// ends at 40.
INSTANTIATE_TEST_SUITE_P(Steps, ProgressPaint,
                         ::testing::Values(std::pair{0, -1}, std::pair{10, 40}, std::pair{35, 139},
                                           std::pair{75, 298}, std::pair{100, 398}, std::pair{45, 179}));

// At 100 % the bar fills columns 3 to 397 and rows 3 to 21, so one pixel of another colour in that
// area means that some text was drawn.
TEST(ProgressPaint, EmptyMessageDrawsNothingOverTheBar)
{
    const QSize box(401, 25);
    const QImage img = Render(box, [&](QPainter& p) { PaintProgress(p, box, 100, QString(), WindowDefaultFont()); });
    for (int y = 3; y <= 21; ++y)
        for (int x = 3; x <= 397; ++x)
            ASSERT_EQ(Hex(At(img, x, y)), Hex(BarColour)) << x << "," << y;
}

TEST(ProgressPaint, MessageIsCentredOnColumn199)
{
    const QString msg = QStringLiteral("Extracting Batteries Info...");
    QFont bold = WindowDefaultFont();
    bold.setBold(true);
    const int w = QFontMetrics(bold).horizontalAdvance(msg);
    EXPECT_EQ(GaugeTextX(QSize(401, 25), msg, WindowDefaultFont()), 199 - w / 2);
}

// --- Option box -----------------------------------------------------------------

TEST(OptionBox, CheckedShowsWhiteSquareAroundFillAndATick)
{
    const QSize box(20, 20);
    const QImage on = Render(box, [&](QPainter& p) { PaintOptionBox(p, box, true); });
    const QImage off = Render(box, [&](QPainter& p) { PaintOptionBox(p, box, false); });
    // The tick's pixels: what it paints alone.
    const QImage tick = Render(box, [&](QPainter& p) {
        BeginAliased(p);
        PaintOptionTick(p, box);
    });
    int tickPixels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool onTick = At(tick, x, y) != Sentinel;
            if (onTick) {
                ++tickPixels;
                ASSERT_EQ(Hex(At(tick, x, y)), Hex(White)) << x << "," << y;
                // Inside the fill, clear of the square outline.
                ASSERT_TRUE(x >= 5 && x <= 14 && y >= 5 && y <= 14) << x << "," << y;
            }
            QColor expectOn = Sentinel;
            if (OnFrame(x, y, 20, 20))
                expectOn = White;
            else if (x >= 3 && x <= 16 && y >= 3 && y <= 16)
                expectOn = (x == 3 || x == 16 || y == 3 || y == 16 || onTick) ? White : BarColour;
            ASSERT_EQ(Hex(At(on, x, y)), Hex(expectOn)) << "checked " << x << "," << y;
            const QColor expectOff = OnFrame(x, y, 20, 20) ? White : Sentinel;
            ASSERT_EQ(Hex(At(off, x, y)), Hex(expectOff)) << "unchecked " << x << "," << y;
        }
    // Two arms, two pixels thick: plainly more than a line of dots.
    EXPECT_GE(tickPixels, 24);
    // Not a filled block either: most of the fill stays the bar colour.
    EXPECT_LE(tickPixels, 60);
}

} // namespace
