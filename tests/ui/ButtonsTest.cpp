// The skinned button bar: frame, looks, caption placement, hit test, press
// and release.
#include "UiTestSupport.h"

#include "ui/Painting.h"
#include "ui/ButtonBar.h"
#include "lang/LanguageTexts.h"

#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace uitest;

namespace {

const QColor White(0xFF, 0xFF, 0xFF);

// GoogleTest builds a new fixture for each test, so a test starts with an empty bar and Item(0) is
// the first button it adds. The canvas is declared before the bar because the bar is constructed
// with its address.
class ButtonBar : public ::testing::Test {
protected:
    ButtonBar() : canvas_(), bar_(&canvas_) { canvas_.setFont(WindowDefaultFont()); }

    // Draws the bar by itself, with no window shown. The looks come from the pointer position and
    // press state at the moment of the call, so MoveTo and MouseDown have to come first.
    QImage Paint(const QSize& size = QSize(417, 252))
    {
        return Render(size, [&](QPainter& p) { bar_.Paint(p); });
    }
    // Just stores the position: no mouse event is sent, and a held button stays held until
    // MouseUp.
    void MoveTo(int x, int y)
    {
        bar_.MouseX = x;
        bar_.MouseY = y;
    }

    QWidget canvas_;
    TXKButtons bar_;
};

TEST_F(ButtonBar, FrameGapAndFillPixels)
{
    // The caption is empty because its white ink would break the pixel-by-pixel comparison below.
    bar_.AddButton(8, 219, 77, 26, QString());
    MoveTo(-100, -100);
    const QImage img = Paint();
    const int x = 8, y = 219, w = 77, h = 26;
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            // Coordinates from the button's own corner. For 77 by 26 the fill covers columns 3 to
            // 73 and rows 3 to 22; a pixel in neither frame nor fill belongs to the gap and has to
            // keep the Sentinel colour.
            const int lx = xx - x, ly = yy - y;
            QColor expected = Sentinel;
            if (OnFrame(lx, ly, w, h))
                expected = White;
            else if (lx >= 3 && lx <= w - 4 && ly >= 3 && ly <= h - 4)
                expected = qvbutton::NormalFill;
            ASSERT_EQ(Hex(At(img, xx, yy)), Hex(expected)) << lx << "," << ly;
        }
    // Nothing outside the button.
    EXPECT_EQ(Hex(At(img, x - 1, y + 10)), Hex(Sentinel));
    EXPECT_EQ(Hex(At(img, x + w, y + 10)), Hex(Sentinel));
}

TEST_F(ButtonBar, LooksFollowPointerAndPress)
{
    bar_.AddButton(8, 219, 77, 26, QStringLiteral("Info"));
    // The fill's first pixel, (11, 222): the centred caption does not reach it, so it shows the
    // plain fill colour.
    const QPoint fillCorner(8 + 3, 219 + 3);

    MoveTo(300, 100);
    EXPECT_EQ(Hex(At(Paint(), fillCorner.x(), fillCorner.y())), Hex(qvbutton::NormalFill));

    MoveTo(40, 230);
    EXPECT_EQ(bar_.LookOf(bar_.Item(0)), ButtonLook::Hover);
    EXPECT_EQ(Hex(At(Paint(), fillCorner.x(), fillCorner.y())), Hex(qvbutton::HoverFill));

    bar_.MouseDown();
    EXPECT_TRUE(bar_.Item(0).Pressed);
    EXPECT_EQ(Hex(At(Paint(), fillCorner.x(), fillCorner.y())), Hex(qvbutton::PressedFill));

    // Dragged off, it still looks pressed until the release.
    MoveTo(300, 100);
    EXPECT_EQ(Hex(At(Paint(), fillCorner.x(), fillCorner.y())), Hex(qvbutton::PressedFill));
}

struct EdgeCase {
    int x, y;
    bool inside;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.x << "," << c.y << (c.inside ? " inside" : " outside"); }

class ButtonEdges : public ButtonBar, public ::testing::WithParamInterface<EdgeCase> {};

// The painted button covers x 100 to 176 and y 50 to 75, but the hit area is x 101 to 176 and y 51
// to 75: column 100 and row 50 do not count, column 176 and row 75 do. Hit test, look, painted
// colour, press and click have to agree at each point.
TEST_P(ButtonEdges, OutermostRowsAndColumnsAreOutside)
{
    const EdgeCase c = GetParam();
    bar_.AddButton(100, 50, 77, 26, QStringLiteral("Ok"));
    int clicks = 0;
    bar_.Item(0).OnClick = [&] { ++clicks; };
    EXPECT_EQ(TXKButtons::Contains(bar_.Item(0), c.x, c.y), c.inside);

    MoveTo(c.x, c.y);
    EXPECT_EQ(bar_.LookOf(bar_.Item(0)), c.inside ? ButtonLook::Hover : ButtonLook::Normal);
    EXPECT_EQ(Hex(At(Paint(QSize(300, 120)), 103, 53)),
              Hex(c.inside ? qvbutton::HoverFill : qvbutton::NormalFill));
    bar_.MouseDown();
    EXPECT_EQ(bar_.Item(0).Pressed, c.inside);
    EXPECT_EQ(bar_.Down(), c.inside);
    bar_.MouseUp();
    EXPECT_EQ(clicks, c.inside ? 1 : 0);
    EXPECT_FALSE(bar_.Item(0).Pressed);
}

INSTANTIATE_TEST_SUITE_P(Edges, ButtonEdges,
                         ::testing::Values(EdgeCase{100, 60, false}, EdgeCase{101, 60, true},
                                           EdgeCase{176, 60, true}, EdgeCase{177, 60, false},
                                           EdgeCase{130, 50, false}, EdgeCase{130, 51, true},
                                           EdgeCase{130, 75, true}, EdgeCase{130, 76, false},
                                           EdgeCase{101, 51, true}, EdgeCase{100, 50, false}));

// A click needs both press and release on the button. The button ends at x = 84, so the release at
// x = 200 clears the press without running OnClick.
TEST_F(ButtonBar, ReleaseOffTheButtonRunsNothing)
{
    bar_.AddButton(8, 219, 77, 26, QStringLiteral("Exit"));
    int clicks = 0;
    bar_.Item(0).OnClick = [&] { ++clicks; };
    MoveTo(20, 230);
    bar_.MouseDown();
    MoveTo(200, 230);
    bar_.MouseUp();
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(bar_.Down());
    EXPECT_EQ(bar_.PressedIndex(), -1);
    // The look is back to normal at once.
    EXPECT_FALSE(bar_.Item(0).Pressed);

    // A release without a press does nothing either.
    MoveTo(20, 230);
    bar_.MouseUp();
    EXPECT_EQ(clicks, 0);
}

// OnClick is left unset, so the release has no action to run and must still clear the press.
TEST_F(ButtonBar, ButtonWithoutActionPressesAndReleases)
{
    bar_.AddButton(8, 219, 77, 26, QStringLiteral("Info"));
    MoveTo(20, 230);
    bar_.MouseDown();
    EXPECT_TRUE(bar_.Item(0).Pressed);
    bar_.MouseUp();
    EXPECT_FALSE(bar_.Down());
}

// A covers x 10 to 86 and B x 50 to 126, so they share x 50 to 86. The press goes to the lower
// index alone although B is painted over A, and the release runs the action of the pressed button,
// not of the one seen under the pointer.
TEST_F(ButtonBar, OverlapPressGoesToFirstAddedPaintShowsLastOnTop)
{
    bar_.AddButton(10, 10, 77, 26, QStringLiteral("A"));
    bar_.AddButton(50, 10, 77, 26, QStringLiteral("B"));
    int a = 0, b = 0;
    bar_.Item(0).OnClick = [&] { ++a; };
    bar_.Item(1).OnClick = [&] { ++b; };
    MoveTo(70, 14); // inside both
    bar_.MouseDown();
    EXPECT_TRUE(bar_.Item(0).Pressed);
    EXPECT_FALSE(bar_.Item(1).Pressed);
    const QImage img = Paint(QSize(200, 60));
    // Inside the overlap the second button (hovered) covers the first
    // (pressed); left of the overlap the first shows its pressed look.
    EXPECT_EQ(Hex(At(img, 60, 14)), Hex(qvbutton::HoverFill));
    EXPECT_EQ(Hex(At(img, 14, 14)), Hex(qvbutton::PressedFill));
    bar_.MouseUp();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(ButtonBar, InvisibleButtonIsNeitherPaintedNorPressed)
{
    bar_.AddButton(8, 8, 77, 26, QStringLiteral("Hidden"));
    bar_.Item(0).Visible = false;
    MoveTo(20, 20);
    bar_.MouseDown();
    EXPECT_FALSE(bar_.Down());
    // (12, 12) would lie in the fill, which starts at (11, 11), so Sentinel there shows that
    // nothing was painted.
    EXPECT_EQ(Hex(At(Paint(QSize(100, 50)), 12, 12)), Hex(Sentinel));
}

// The expected values fit halving the two widths separately and then subtracting: 77 / 2 - 31 / 2
// = 38 - 15 = 23, and 38 - 50 = -12 for a caption of 100. Halving the difference in integers would
// give (77 - 100) / 2 = -11 instead.
TEST(ButtonCaption, OffsetTruncatesTowardZero)
{
    EXPECT_EQ(TXKButtons::CaptionOffset(77, 30), 23);
    EXPECT_EQ(TXKButtons::CaptionOffset(77, 31), 23);
    EXPECT_EQ(TXKButtons::CaptionOffset(77, 0), 38);
    // A caption wider than the button starts left of it.
    EXPECT_EQ(TXKButtons::CaptionOffset(77, 100), -12);
    EXPECT_EQ(TXKButtons::CaptionOffset(77, 101), -12);
}

// Leftmost column inside the fill of the button at (8, 219) on rows
// [y0, y1] that has the colour, -1 for none.
int LeftmostOf(const QImage& img, const QColor& c, int y0, int y1)
{
    // Columns are the outer loop, so the first match is the leftmost one. The search covers x 11
    // to 81 and leaves out the frame, which is as white as the caption.
    for (int x = 8 + 3; x <= 8 + 77 - 4; ++x)
        for (int y = y0; y <= y1; ++y)
            if (At(img, x, y) == c)
                return x;
    return -1;
}

TEST_F(ButtonBar, CaptionAndShadowSitWhereTheMetricsPutThem)
{
    bar_.AddButton(8, 219, 77, 26, QStringLiteral("Options"));
    // Measuring with the bar's own font keeps the expected position right for whatever face the
    // machine provides.
    const QFontMetrics fm(bar_.CaptionFont());
    EXPECT_TRUE(bar_.CaptionFont().bold());
    EXPECT_EQ(bar_.CaptionFont().pointSize(), 10);
    const int offset = TXKButtons::CaptionOffset(77, fm.horizontalAdvance(QStringLiteral("Options")));

    MoveTo(-1, -1);
    const QImage normal = Paint();
    // The white caption starts at left + offset (plus the glyph's bearing),
    // its shadow one pixel right and down.
    const int captionLeft = LeftmostOf(normal, White, 219 + 3, 219 + 22 - 0);
    const int shadowLeft = LeftmostOf(normal, qvbutton::Shadow, 219 + 3, 219 + 22 - 0);
    ASSERT_GE(captionLeft, 0);
    ASSERT_GE(shadowLeft, 0);
    EXPECT_GE(captionLeft, 8 + offset);
    EXPECT_LE(captionLeft, 8 + offset + 3);
    EXPECT_GE(shadowLeft, captionLeft);

    // Pressed: no shadow, the caption one pixel to the right.
    MoveTo(40, 230);
    bar_.MouseDown();
    const QImage pressed = Paint();
    EXPECT_EQ(LeftmostOf(pressed, qvbutton::Shadow, 219 + 3, 219 + 22 - 0), -1);
    // Compared with the measured normal position, not a computed one, so the glyph's bearing
    // cancels out.
    EXPECT_EQ(LeftmostOf(pressed, White, 219 + 3, 219 + 22 - 0), captionLeft + 1);
}

// Every language's captions stay inside their 77-pixel buttons (a long
// one in a smaller font); short ones keep the 10-point font.
TEST_F(ButtonBar, EveryCaptionFitsInsideItsButton)
{
    const char* const captions[] = {"Info",    "Options", "About",       "Exit",  "Report", "Optionen", "Über",
                                    "Beenden", "Bericht", "Настройки", "О программе", "Выход", "Отчёт"};
    for (const char* text : captions) {
        const QString caption = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        // A new bar for each caption, as buttons added to a shared one would pile up at the same
        // place.
        TXKButtons bar(&canvas_);
        bar.AddButton(184, 219, 77, 26, caption);
        const QImage img = Render(QSize(417, 252), [&](QPainter& p) { bar.Paint(p); });
        // The white caption inside the fill (the frame is white too): it
        // never reaches the fill's first or last column.
        const int fillLeft = 184 + 3, fillRight = 184 + 77 - 4;
        // The extent of the white ink: left ends as the smallest column, right as the largest. If
        // no pixel is pure white, left stays -1 and the ASSERT below fails, so a missing caption
        // cannot pass as one that fits.
        int left = -1, right = -1;
        for (int y = 219 + 3; y < 219 + 26 - 3; ++y)
            for (int x = fillLeft; x <= fillRight; ++x)
                if (At(img, x, y) == White) {
                    if (left < 0 || x < left)
                        left = x;
                    right = std::max(right, x);
                }
        ASSERT_GE(left, 0);
        EXPECT_GT(left, fillLeft);
        EXPECT_LT(right, fillRight);
    }
    EXPECT_EQ(bar_.CaptionFontFor(QStringLiteral("Options"), 77).pointSize(), 10);
}

// The rows of the white caption inside the fill of a button at (x, y):
// its first and last, -1 for none.
std::pair<int, int> CaptionRows(const QImage& img, int x, int y, int w, int h)
{
    int top = -1, bottom = -1;
    for (int yy = y + 3; yy < y + h - 3; ++yy)
        for (int xx = x + 3; xx < x + w - 3; ++xx)
            if (At(img, xx, yy) == White) {
                if (top < 0)
                    top = yy;
                bottom = yy;
                break;
            }
    return {top, bottom};
}

// Every button caption of the shipped languages is centred in its button
// as the full-size ones are: a caption drawn smaller keeps the middle of
// the full-size caption's cell, and the middle of its letters is near the
// middle of the fill.
TEST_F(ButtonBar, EveryCaptionIsCentredInItsButton)
{
    const int x = 184, y = 219, w = 77, h = 26;
    const int fullHeight = QFontMetrics(bar_.CaptionFont()).height();
    const double fullMiddle = y + 4 + fullHeight / 2.0;
    bool shrunk = false;
    for (const char* language : {"English", "German", "Russian"}) {
        LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(language));
        for (const char* key : {"ButtonInfo", "ButtonOptions", "ButtonAbout", "ButtonExit", "ButtonOk", "ButtonReport"}) {
            const QString caption = LT(key);
            SCOPED_TRACE(std::string(language) + " " + caption.toStdString());
            TXKButtons bar(&canvas_);
            bar.AddButton(x, y, w, h, caption);
            const QRect cell = bar.CaptionRect(bar.Item(0));
            const QFont font = bar.CaptionFontFor(caption, w);
            shrunk = shrunk || font.pointSize() < 10;
            EXPECT_EQ(cell.size(), QSize(QFontMetrics(font).horizontalAdvance(caption), QFontMetrics(font).height()));
            EXPECT_TRUE(QRect(x + 3, y + 3, w - 6, h - 6).contains(cell)) << cell.x() << "," << cell.y();
            EXPECT_LE(std::abs((cell.left() + cell.right() + 1) / 2.0 - (x + w / 2.0)), 1.0);
            EXPECT_LE(std::abs((cell.top() + cell.bottom() + 1) / 2.0 - fullMiddle), 0.5);

            const QImage img = Render(QSize(417, 252), [&](QPainter& p) { bar.Paint(p); });
            const auto [top, bottom] = CaptionRows(img, x, y, w, h);
            ASSERT_GE(top, 0);
            // The fill's rows are y + 3 to y + h - 4: the letters' middle
            // within 2 pixels of the fill's (the descenders vary it).
            const double inkMiddle = (top + bottom) / 2.0, fillMiddle = y + (h - 1) / 2.0;
            EXPECT_LE(std::abs(inkMiddle - fillMiddle), 2.0) << "letters from row " << top - y << " to " << bottom - y;
        }
    }
    EXPECT_TRUE(shrunk) << "no caption of the shipped languages is drawn smaller";
    LoadDefaultTexts();
}

TEST_F(ButtonBar, CaptionsCanBeReplacedByIndex)
{
    bar_.AddButton(8, 219, 77, 26, QStringLiteral("Info"));
    bar_.AddButton(96, 219, 77, 26, QStringLiteral("Options"));
    EXPECT_EQ(bar_.Count(), 2);
    bar_.Item(1).Caption = QStringLiteral("Optionen");
    EXPECT_EQ(bar_.Item(1).Caption, QStringLiteral("Optionen"));
    EXPECT_EQ(bar_.Item(0).Caption, QStringLiteral("Info"));
}

} // namespace
