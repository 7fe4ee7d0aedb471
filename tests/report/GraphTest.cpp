#include <QFontMetrics>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <cstring>

#include "TestFiles.h"
#include "core/qvVars.h"
#include "report/DischargeGraph.h"

namespace {

constexpr int W = 640;
constexpr int H = 420;
// Colours are written without an alpha part, so compare them with At, which removes it from the
// pixel.
const QRgb Bg = 0x0066FF, GridC = 0x0033AA, White = 0xFFFFFF, Yellow = 0xFFFF00, Red = 0xFF0000;

// QImage::pixel returns an opaque alpha of 0xFF for this format, and without the mask no
// comparison would match.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Measures for the bitmap as the paint device, so that its resolution applies and not the
// screen's.
QFontMetrics Metrics(const TQVgraph& g) { return QFontMetrics(TQVgraph::LabelFont(), &g.Bitmap); }

// The cell of the percent label i (top-left at (0, 20i)).
QRect PercentLabelCell(const QFontMetrics& fm, int i)
{
    // Label i reads 100 - 5i, so i = 3 is "85" with its top at y = 60.
    const QString t = QString::number(100 - 5 * i);
    return QRect(0, 20 * i, fm.horizontalAdvance(t) + 2, fm.height());
}

QRect MinutesLabelCell(const QFontMetrics& fm, uint32_t m)
{
    const QString t = QString::number(m) + QStringLiteral("min");
    const int w = fm.horizontalAdvance(t);
    // The text ends 5 pixels before the right edge: with a width of 40 it starts at x = 595. The
    // cell is 2 pixels wider than the text and may reach below the picture.
    return QRect(W - w - 5, 405, w + 2, fm.height());
}

std::vector<QRect> PercentLabelCells(const QFontMetrics& fm)
{
    std::vector<QRect> cells;
    // Both ends count, which makes 21 labels from 100 down to 0.
    for (int i = 0; i <= 20; ++i)
        cells.push_back(PercentLabelCell(fm, i));
    return cells;
}

bool InAny(const std::vector<QRect>& cells, int x, int y)
{
    for (const QRect& r : cells)
        if (r.contains(x, y))
            return true;
    return false;
}

// Tight box of the pixels of a colour inside a rectangle.
QRect InkBox(const QImage& img, const QRect& r, QRgb colour)
{
    // Starts as a null rectangle, which the union ignores. It stays null if the colour is not
    // found, so callers test isEmpty().
    QRect box;
    // Clamped to the picture, because a label's rectangle may stick out and pixel() needs valid
    // coordinates.
    for (int y = std::max(0, r.top()); y <= std::min(H - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(W - 1, r.right()); ++x)
            if (At(img, x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

int CountColour(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            n += At(img, x, y) == colour;
    return n;
}

bool IsGridPixel(int x, int y)
{
    // Gives 21 rows at y = 9, 29 to 409 and 32 columns at x = 9, 29 to 629. Rows start at x = 10
    // and columns at y = 10, so the corner (9, 9) is background.
    const bool row = y >= 9 && y <= 409 && (y - 9) % 20 == 0 && x >= 10 && x <= 629;
    const bool col = x >= 9 && x <= 629 && (x - 9) % 20 == 0 && y >= 10 && y <= 409;
    return row || col;
}

TEST(Graph, PictureIs640x420With24Bits)
{
    TQVgraph g;
    EXPECT_EQ(g.Bitmap.size(), QSize(W, H));
    EXPECT_EQ(g.Bitmap.format(), QImage::Format_RGB888);
    EXPECT_EQ(g.Count1(), 0);
    EXPECT_EQ(g.Count2(), 0);
}

TEST(Graph, GridRowsAndColumnsOutsideTheLabels)
{
    TQVgraph g;
    g.DrawGrid();
    const std::vector<QRect> labels = PercentLabelCells(Metrics(g));
    int gridPixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Glyph pixels depend on the font, so label cells are left out here and tested
            // separately.
            if (InAny(labels, x, y))
                continue;
            const QRgb want = IsGridPixel(x, y) ? GridC : Bg;
            ASSERT_EQ(At(g.Bitmap, x, y), want) << "pixel " << x << "," << y;
            gridPixels += want == GridC;
        }
    // Makes sure that the skipped cells did not hide most of the grid. The rows alone have 21 *
    // 620 pixels, less what the labels cover.
    EXPECT_GT(gridPixels, 21 * 600);
    // Row 9 and row 409 run from x = 10 to 629, column 629 from y = 10 to 409.
    EXPECT_EQ(At(g.Bitmap, 629, 9), GridC);
    EXPECT_EQ(At(g.Bitmap, 630, 9), Bg);
    EXPECT_EQ(At(g.Bitmap, 629, 409), GridC);
    EXPECT_EQ(At(g.Bitmap, 629, 410), Bg);
    EXPECT_EQ(At(g.Bitmap, 629, 10), GridC);
    EXPECT_EQ(At(g.Bitmap, 300, 8), Bg);
}

TEST(Graph, PercentLabelsStandAtTheirGridRows)
{
    TQVgraph g;
    g.DrawGrid();
    const QFontMetrics fm = Metrics(g);
    for (int i = 0; i <= 20; ++i) {
        const QString text = QString::number(100 - 5 * i);
        // The glyphs' ink, as the font says, below a cell whose top is 20i.
        const QRect expected = fm.tightBoundingRect(text).translated(0, 20 * i + fm.ascent());
        // Labels are 20 pixels apart, so a box of that height holds one label and not its
        // neighbours.
        const QRect ink = InkBox(g.Bitmap, QRect(0, 20 * i, 40, 20), White);
        ASSERT_FALSE(ink.isEmpty()) << text.toStdString();
        EXPECT_NEAR(ink.top(), expected.top(), 1) << text.toStdString();
        EXPECT_NEAR(ink.bottom(), expected.bottom(), 1) << text.toStdString();
        EXPECT_NEAR(ink.left(), expected.left(), 1) << text.toStdString();
        EXPECT_NEAR(ink.right(), expected.right(), 1) << text.toStdString();
        // The label's cell crosses its grid row 20i + 9.
        EXPECT_LE(ink.top(), 20 * i + 9);
        // Digits may end up to 2 pixels above the grid row, depending on the font.
        EXPECT_GE(ink.bottom(), 20 * i + 9 - 2);
    }
    // Labels are aliased: no other colour than white appears inside them
    // apart from the background and grid.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 40; ++x) {
            const QRgb c = At(g.Bitmap, x, y);
            ASSERT_TRUE(c == White || c == Bg || c == GridC) << x << "," << y;
        }
}

struct EndPointCase {
    uint16_t minute;
    uint8_t percent;
    // The run's length M in whole minutes. For minute 30 and 50 % with M = 60, x = 620 * 30 div 60
    // + 10 = 320 and y = 410 - 200 = 210.
    uint32_t m;
    int x, y; // worked out by hand from x = 620 * minute div M + 10, y = 410 - 4 * percent
};

std::string CaseName(const EndPointCase& c)
{
    return "minute" + std::to_string(c.minute) + "_percent" + std::to_string(c.percent) + "_M" + std::to_string(c.m);
}

void PrintTo(const EndPointCase& c, std::ostream* os) { *os << CaseName(c); }

class GraphEndPoint : public ::testing::TestWithParam<EndPointCase> {};

TEST_P(GraphEndPoint, SingleSampleLineEndsAtItsPoint)
{
    const EndPointCase c = GetParam();
    for (int curve = 0; curve < 2; ++curve) {
        TQVgraph g;
        // From 620 minutes on a sample stands at its whole minute (the rest
        // is cut off); a shorter run places it at its own time, so there
        // the sample is taken on the minute and the run lasts M minutes.
        const bool wholeMinutes = c.m >= TQVgraph::PlotWidth;
        const uint32_t sampleMs = uint32_t(c.minute) * 60000u + (wholeMinutes ? 59999u : 0u);
        const uint32_t runMs = c.m * 60000u + (wholeMinutes ? 30000u : 0u);
        const QRgb colour = curve == 0 ? Yellow : Red;
        if (curve == 0)
            g.AddSample1(sampleMs, c.percent);
        else
            g.AddSample2(sampleMs, c.percent);
        ASSERT_EQ((curve == 0 ? g.Samples1 : g.Samples2)[0].Minute, c.minute);
        EXPECT_EQ(GraphX(c.minute, c.m), c.x);
        EXPECT_EQ(GraphY(c.percent), c.y);

        if (!wholeMinutes) {
            EXPECT_EQ(GraphTimeX(sampleMs, runMs), c.x);
        }
        g.DrawGraph(runMs);
        if (c.x == 10 && c.y == 10) {
            // A line of no length draws nothing.
            EXPECT_EQ(CountColour(g.Bitmap, colour), 0);
            continue;
        }
        const QFontMetrics fm = Metrics(g);
        const QRect label = MinutesLabelCell(fm, c.m);
        EXPECT_EQ(At(g.Bitmap, 10, 10), colour) << "start at 100 % minute 0";
        if (!label.contains(c.x, c.y)) {
            EXPECT_EQ(At(g.Bitmap, c.x, c.y), colour) << "end " << c.x << "," << c.y;
        }
        // An aliased line has one pixel per step along its longer axis,
        // within a pixel of the ideal line, and nothing beyond its ends.
        const int dx = c.x - 10, dy = c.y - 10;
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int steps = std::max(std::abs(dx), std::abs(dy));
        int total = 0;
        for (int k = 0; k <= steps; ++k) {
            const int major = 10 + k;
            const double ideal = steps == 0 ? 10.0 : 10.0 + (xMajor ? double(dy) : double(dx)) * k / steps;
            int hits = 0;
            bool nearIdeal = true;
            bool covered = false;
            for (int minor = 0; minor < (xMajor ? H : W); ++minor) {
                const int x = xMajor ? major : minor, y = xMajor ? minor : major;
                if (std::abs(minor - ideal) <= 1.5 && label.contains(x, y))
                    covered = true;
                if (At(g.Bitmap, x, y) == colour) {
                    ++hits;
                    nearIdeal = nearIdeal && std::abs(minor - ideal) <= 1.0;
                }
            }
            if (covered) {
                EXPECT_LE(hits, 1) << "step " << k;
            } else {
                EXPECT_EQ(hits, 1) << "step " << k;
            }
            EXPECT_TRUE(nearIdeal) << "step " << k;
            total += hits;
        }
        EXPECT_EQ(CountColour(g.Bitmap, colour), total) << "pixels outside the line";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphEndPoint,
                         ::testing::Values(EndPointCase{0, 100, 1, 10, 10}, EndPointCase{1, 0, 1, 630, 410},
                                           EndPointCase{30, 50, 60, 320, 210}, EndPointCase{59, 37, 60, 619, 262},
                                           EndPointCase{7, 99, 13, 343, 14}, EndPointCase{1, 1, 3, 216, 406},
                                           EndPointCase{100, 80, 100, 630, 90},
                                           EndPointCase{0, 0, 65535, 10, 410}, EndPointCase{2, 75, 7, 187, 110}),
                         [](const ::testing::TestParamInfo<EndPointCase>& info) { return CaseName(info.param); });

TEST(Graph, PercentAboveTheTopIsClipped)
{
    TQVgraph g;
    g.AddSample1(5 * 60000, 255);  // y = 410 - 1020 = -610
    g.AddSample1(10 * 60000, 50);  // back to (630, 210)
    ASSERT_EQ(GraphY(255), -610);
    g.DrawGraph(10 * 60000);
    // (10,10) -> (320,-610) leaves the picture near x = 15 at the top row,
    // (320,-610) -> (630,210) comes back in near x = 550.
    const QRect top = InkBox(g.Bitmap, QRect(0, 0, W, 1), Yellow);
    ASSERT_FALSE(top.isEmpty());
    EXPECT_NEAR(top.left(), 15, 1);
    EXPECT_NEAR(top.right(), 551, 1);
    EXPECT_EQ(At(g.Bitmap, 630, 210), Yellow);
    // No yellow in x = 100 to 499 gives a null rectangle. A y value clamped to the top edge would
    // draw a line here.
    EXPECT_EQ(InkBox(g.Bitmap, QRect(100, 0, 400, 1), Yellow), QRect()) << "nothing between the two crossings";
}

TEST(Graph, LessThanAMinuteShowsOnlyGridAndLabels)
{
    TQVgraph grid;
    grid.DrawGrid();
    for (int curve = 0; curve < 2; ++curve) {
        TQVgraph g;
        if (curve == 0)
            g.AddSample1(0, 100);
        else
            g.AddSample2(0, 100);
        // 59999 ms is 0 whole minutes, and with M = 0 the formula for x would divide by zero. The
        // result must equal the bare grid.
        g.DrawGraph(59999);
        EXPECT_EQ(g.Bitmap, grid.Bitmap) << "curve " << curve + 1;
    }
    // An empty first curve leaves the decision to the second one.
    TQVgraph g;
    g.AddSample2(30000, 90);
    g.DrawGraph(0);
    EXPECT_EQ(g.Bitmap, grid.Bitmap);
}

TEST(Graph, MinutesLabelAtTheBottomRight)
{
    // No samples: the label shows 0 whatever the run's length.
    struct Case {
        bool samples;
        uint32_t elapsed;
        uint32_t m;
    } cases[] = {{false, 5 * 60000, 0}, {false, 0, 0}, {true, 123 * 60000 + 5, 123}, {true, 7 * 60000, 7}};
    for (const Case& c : cases) {
        TQVgraph g;
        if (c.samples)
            g.AddSample1(0, 100);
        g.DrawGraph(c.elapsed);
        const QFontMetrics fm = Metrics(g);
        const QString text = QString::number(c.m) + QStringLiteral("min");
        const int left = W - fm.horizontalAdvance(text) - 5;
        // Cut to the picture, because text that starts at y = 405 can reach past the last row,
        // 419.
        const QRect expected = fm.tightBoundingRect(text).translated(left, 405 + fm.ascent()) & QRect(0, 0, W, H);
        const QRect ink = InkBox(g.Bitmap, QRect(560, 395, 80, 25), White);
        ASSERT_FALSE(ink.isEmpty()) << text.toStdString();
        EXPECT_NEAR(ink.left(), expected.left(), 1) << text.toStdString();
        EXPECT_NEAR(ink.right(), expected.right(), 1) << text.toStdString();
        EXPECT_NEAR(ink.top(), expected.top(), 1) << text.toStdString();
        EXPECT_LE(ink.right(), W - 5);
    }
}

TEST(Graph, ElapsedTotalDrivesDrawGraph)
{
    TQVgraph a, b;
    a.AddSample1(60000, 50);
    b.AddSample1(60000, 50);
    // The call without an argument takes its length from this global. It is set back to 0 before b
    // is drawn, so b can depend only on its argument, and later tests find it at 0.
    ElapsedTotal = 4 * 60000;
    a.DrawGraph();
    ElapsedTotal = 0;
    b.DrawGraph(4 * 60000);
    EXPECT_EQ(a.Bitmap, b.Bitmap);
    EXPECT_EQ(At(a.Bitmap, 165, 210), Yellow); // 620 * 1 div 4 + 10
}

TEST(Graph, SecondRunRetracesOldSamplesThenJumpsBack)
{
    TQVgraph g;
    // 601 samples, 10 seconds apart. The last, s = 600, is minute 100 with 40 %.
    for (uint32_t s = 0; s <= 600; ++s) // first run: 100 minutes, 100 % -> 40 %
        g.AddSample1(s * 10000, uint8_t(100 - s / 10));
    // Nothing clears the curve in between, so these 61 samples follow the old ones in the same
    // list.
    for (uint32_t s = 0; s <= 60; ++s) // second run: 10 minutes, 90 % -> 84 %
        g.AddSample1(s * 10000, uint8_t(90 - s / 10));
    // With M = 10, one minute is 62 pixels wide, which puts the old minute 100 far outside the
    // picture at x = 6210.
    g.DrawGraph(10 * 60000);
    // Old minutes 0 .. 10 lie on the picture: minute 5 at x = 320, 97 %.
    EXPECT_EQ(At(g.Bitmap, 320, GraphY(97)), Yellow);
    // At the right edge: the old curve leaving near 94 % (y = 34) and the
    // jump back from old minute 100 (6210, 250) to the new first sample
    // (10, 50) coming in near y = 70.
    const QRect exit = InkBox(g.Bitmap, QRect(639, 25, 1, 20), Yellow);
    const QRect back = InkBox(g.Bitmap, QRect(639, 60, 1, 20), Yellow);
    ASSERT_FALSE(exit.isEmpty());
    ASSERT_FALSE(back.isEmpty());
    EXPECT_NEAR(exit.center().y(), 34, 1);
    // On the way from (6210, 250) to (10, 50), the line is at 50 + 200 * 629 / 6200 when x = 639,
    // which is about 70.3.
    EXPECT_NEAR(back.center().y(), 70, 1);
    EXPECT_EQ(At(g.Bitmap, 10, GraphY(90)), Yellow);
    // The new run's last sample at minute 10 = M sits at x = 630.
    EXPECT_EQ(At(g.Bitmap, 630, GraphY(84)), Yellow);
}

TEST(Graph, ShortRunPlacesEachSampleAtItsTime)
{
    // A run of 3 min 20 s, a sample every 10 s falling from 87 % to 8 %:
    // the curve goes through each sample's own time, so its end stands at
    // the last sample's percent near the right edge, and no column holds
    // a step of several samples.
    TQVgraph g;
    const uint8_t percents[] = {87, 84, 80, 76, 72, 68, 64, 60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8};
    const uint32_t runMs = 200000;
    for (size_t i = 0; i < std::size(percents); ++i)
        g.AddSample1(uint32_t(i) * 10000u, percents[i]);
    ASSERT_EQ(g.SampleMs1.size(), g.Samples1.size());
    EXPECT_EQ(g.SampleMs1.back(), 200000u);
    EXPECT_EQ(g.Samples1.back().Minute, 3);
    g.DrawGraph(runMs);

    // Every sample's point is on the curve.
    for (size_t i = 0; i < std::size(percents); ++i) {
        const int x = GraphTimeX(uint32_t(i) * 10000u, runMs);
        EXPECT_EQ(At(g.Bitmap, x, GraphY(percents[i])), Yellow) << "sample " << i;
    }
    // The end: the last sample at x = 630, 8 % (y = 378); nothing right of it.
    EXPECT_EQ(GraphTimeX(200000, runMs), 630);
    EXPECT_EQ(At(g.Bitmap, 630, GraphY(8)), Yellow);
    EXPECT_EQ(InkBox(g.Bitmap, QRect(631, 0, W - 631, H), Yellow), QRect());
    // The lowest point of the curve is the last sample's.
    const QRect ink = InkBox(g.Bitmap, QRect(0, 0, W, H), Yellow);
    EXPECT_EQ(ink.bottom(), GraphY(8));
    EXPECT_EQ(ink.top(), 10);
    // A steady fall over 620 columns: no column (after the first line from
    // 100 % at minute 0) carries more than a few pixels of the curve; whole
    // minutes would put a drop of 24 points (96 pixels) into each of the
    // columns 10, 196, 382 and 630.
    const int firstSampleX = GraphTimeX(0, runMs);
    for (int x = firstSampleX + 1; x <= 630; ++x) {
        const QRect column = InkBox(g.Bitmap, QRect(x, 0, 1, H), Yellow);
        ASSERT_FALSE(column.isEmpty()) << "column " << x;
        EXPECT_LE(column.height(), 3) << "column " << x;
    }
    // The minutes label still gives the run's whole minutes.
    const QFontMetrics fm = Metrics(g);
    EXPECT_FALSE(InkBox(g.Bitmap, MinutesLabelCell(fm, 3), White).isEmpty());
}

TEST(Graph, SampleTimesOrMinutesByTheRunsLength)
{
    // The same two samples, 10:30 and 619:59 into the run, in a run of
    // 619 min 59 s (its own times) and of 620 min (whole minutes).
    struct Case {
        uint32_t runMs;
        int x1, x2; // worked out by hand
    } const cases[] = {
        {619u * 60000u + 59000u, 620 * 630000 / 37199000 + 10, 630},   // (620 * ms) div run ms + 10
        {620u * 60000u, 620 * 10 / 620 + 10, 620 * 619 / 620 + 10},      // (620 * minute) div M + 10
    };
    for (const Case& c : cases) {
        TQVgraph g;
        g.AddSample1(630000, 50);
        g.AddSample1(619u * 60000u + 59000u, 40);
        g.DrawGraph(c.runMs);
        EXPECT_EQ(At(g.Bitmap, c.x1, GraphY(50)), Yellow) << c.runMs;
        EXPECT_EQ(At(g.Bitmap, c.x2, GraphY(40)), Yellow) << c.runMs;
        EXPECT_EQ(InkBox(g.Bitmap, QRect(c.x2 + 1, 0, W - c.x2 - 1, 395), Yellow), QRect()) << c.runMs;
    }
}

TEST(Graph, CurveHoldsAtMost65535SamplesNewOnesDropped)
{
    TQVgraph g;
    for (uint32_t i = 0; i < 70000; ++i)
        g.AddSample1(i * 10000u, uint8_t(i % 101));
    g.AddSample2(0, 1);
    EXPECT_EQ(g.Count1(), 65535);
    EXPECT_EQ(g.Samples1.size(), 65535u);
    EXPECT_EQ(g.Samples1.front().Minute, 0);
    EXPECT_EQ(g.Samples1.front().Percent, 0);
    const uint32_t last = 65534;
    EXPECT_EQ(g.Samples1.back().Minute, uint16_t(last * 10000u / 60000u));
    EXPECT_EQ(g.Samples1.back().Percent, last % 101);
    EXPECT_EQ(g.Count2(), 1);
    EXPECT_EQ(g.SampleMs1.size(), 65535u);
    EXPECT_EQ(g.SampleMs1.back(), last * 10000u);
    g.DrawGraph(65534u * 10000u); // draws all of them
    EXPECT_EQ(At(g.Bitmap, 630, GraphY(last % 101)), Yellow);
}

TEST(Graph, SaveWritesA24BitUncompressedBmp)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    TQVgraph g;
    g.AddSample1(0, 100);
    g.AddSample1(30 * 60000, 20);
    g.AddSample2(15 * 60000, 60);
    g.DrawGraph(30 * 60000);
    const QString file = dir.filePath("Discharge.bmp");
    g.SaveGraph(file);
    const QByteArray b = ReadAll(file);
    // BMP numbers have the low byte first. The cast to uint8_t keeps bytes of 0x80 and above from
    // turning negative and spoiling the sum.
    auto u16 = [&](int o) { return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8; };
    auto u32 = [&](int o) { return u16(o) | u16(o + 2) << 16; };
    // A row is 640 * 3 = 1920 bytes, already a multiple of four, so no padding is added. Two
    // headers of 14 and 40 bytes make up the 54.
    ASSERT_EQ(b.size(), 54 + 640 * 3 * 420);
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(u32(2), uint32_t(b.size()));
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 640u);
    EXPECT_EQ(u32(22), 420u) << "positive height: bottom-up rows";
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 24u);
    EXPECT_EQ(u32(30), 0u) << "no compression";
    EXPECT_EQ(u32(34), 640u * 3u * 420u);
    // Pixels: B G R, the file's first row is the picture's bottom row.
    const struct {
        int x, y;
    } probes[] = {{0, 419}, {10, 10}, {639, 0}, {320, 9}, {630, GraphY(20)}, {300, 300}};
    for (const auto& p : probes) {
        const QRgb c = At(g.Bitmap, p.x, p.y);
        // Rows are stored from the bottom up, hence 419 - y. The point (10, 10) is at 54 + 409 *
        // 1920 + 30 = 785364.
        const int o = 54 + (419 - p.y) * 1920 + 3 * p.x;
        EXPECT_EQ(uint8_t(b[o + 0]), qBlue(c)) << p.x << "," << p.y;
        EXPECT_EQ(uint8_t(b[o + 1]), qGreen(c)) << p.x << "," << p.y;
        EXPECT_EQ(uint8_t(b[o + 2]), qRed(c)) << p.x << "," << p.y;
    }
    // A reader sees the same picture.
    const QImage back = QImage::fromData(b, "BMP");
    ASSERT_FALSE(back.isNull());
    // Converted first because the reader may choose another pixel format, and images of different
    // formats do not compare equal.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888), g.Bitmap);

    // Saving again replaces the file; a missing folder is an error.
    g.SaveGraph(file);
    EXPECT_EQ(ReadAll(file).size(), b.size());
    EXPECT_THROW(g.SaveGraph(dir.filePath("missing/Discharge.bmp")), QVError);
}

TEST(Graph, BmpRowsArePaddedToFourBytes)
{
    // Three pixels take 9 bytes, which need 3 more to reach a multiple of four. The 640 pixel
    // picture cannot test this.
    QImage img(3, 2, QImage::Format_RGB888);
    img.setPixel(0, 0, 0x010203);
    img.setPixel(1, 0, 0x040506);
    img.setPixel(2, 0, 0x070809);
    img.setPixel(0, 1, 0x0A0B0C);
    img.setPixel(1, 1, 0x0D0E0F);
    img.setPixel(2, 1, 0x101112);
    const QByteArray b = EncodeBmp24(img);
    ASSERT_EQ(b.size(), 54 + 2 * 12);
    const QByteArray rows = b.mid(54);
    // The lower row comes first and each pixel is turned round: 0x0A0B0C is stored as 0C 0B 0A.
    // The length of 24 is given explicitly because the padding zeros would otherwise end the
    // string early.
    EXPECT_EQ(rows, QByteArray("\x0C\x0B\x0A\x0F\x0E\x0D\x12\x11\x10\0\0\0"
                               "\x03\x02\x01\x06\x05\x04\x09\x08\x07\0\0\0",
                               24));
}

} // namespace
