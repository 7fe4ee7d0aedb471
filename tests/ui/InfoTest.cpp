// The system information window: page texts and number formats, the page
// dispatch, the tree, the Report and Ok actions, and where each page's
// first heading and value land in pixels.
#include "UiTestSupport.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "ui/PaintBox.h"
#include "ui/PanelBox.h"
#include "ui/Painting.h"
#include "ui/InfoPages.h"
#include "ui/InfoWindow.h"
#include "ui/ButtonBar.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace uitest;

namespace {

// Writes straight into the shared LanguageTexts table, so the change outlives the test unless the
// texts are loaded again, which the fixtures do in TearDown. The index is used unchecked: the key
// must be one the table has.
void SetText(const char* key, const QString& text)
{
    LanguageTexts.Texts[size_t(LanguageKeyIndex(key))] = text;
}

// The described machine with one battery, in slot 0 (the second bay
// empty), and 16 GiB of memory: above 4 GiB.
QVSystemInfo& Machine()
{
    // One static object is handed out by reference, so all tests change the same machine, and a
    // reference taken earlier also sees what a later call or another test sets.
    static QVSystemInfo s;
    qvtest::SetFixedMachine(s, true, false);
    // 16 * 2^30 bytes needs more than 32 bits: cut to a uint32_t it would be 0, so the "16 GiB
    // RAM" rows fail if the size is narrowed on its way to the page.
    s.TotalMemory = 17179869184ull;
    s.Display.Server = QStringLiteral("Wayland (KDE)");
    return s;
}

// Looks a row up by its y, the first one winning. A missing row gives a text that names the y, so
// a failed comparison tells a row that moved from a row with the wrong text.
QString RowText(const std::vector<InfoRow>& rows, int y)
{
    for (const InfoRow& r : rows)
        if (r.Y == y)
            return r.Text;
    return QStringLiteral("<no row at %1>").arg(y);
}

// The language table is global and some of these tests load another language or overwrite single
// texts, so the default texts are loaded both before and after each test.
class InfoTexts : public ::testing::Test {
protected:
    void SetUp() override { LoadDefaultTexts(); }
    void TearDown() override { LoadDefaultTexts(); }
};

} // namespace

// --- Number formats and rows ----------------------------------------------

TEST_F(InfoTexts, CapacityRows)
{
    // The mAh figure is mWh * 1000 / mV: 47520 * 1000 / 10800 = 4400. A relative capacity has no
    // unit, so its row ends after the number whatever the voltage is. The voltage is signed, so
    // that -1 can stand for unknown.
    struct Case {
        uint32_t value;
        bool relative;
        int32_t voltage;
        const char* text;
    } cases[] = {
        {47520, false, 10800, "Design capacity : 47520mWh  (4400mAh)"},
        {47520, true, 10800, "Design capacity : 47520"},
        {45, false, 10000, "Design capacity : 45mWh  (4mAh)"}, // 4.5 to the even 4
        {55, false, 10000, "Design capacity : 55mWh  (6mAh)"}, // 5.5 to the even 6
        {0, false, 11100, "Design capacity : 0mWh  (0mAh)"},
        // An unknown design voltage: no mAh figure (no division by zero,
        // no figure of 0 from 2^32 - 1 mV).
        {47520, false, -1, "Design capacity : 47520mWh"},
        {47520, false, 0, "Design capacity : 47520mWh"},
        {47520, true, 0, "Design capacity : 47520"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfoCapacityRow(LT("_PS_DCAPACITY"), c.value, c.relative, c.voltage), QString::fromUtf8(c.text))
            << c.text;
}

// No design capacity (0 in mWh) is not supported, not "0mWh  (0mAh)"; in
// relative units the figure stays.
TEST_F(InfoTexts, DesignCapacityRow)
{
    EXPECT_EQ(InfoDesignCapacityRow(47520, false, 10800), QStringLiteral("Design capacity : 47520mWh  (4400mAh)"));
    // Only the design row treats 0 as missing: InfoCapacityRow, given the same 0 mWh and 11100 mV
    // in the test above, still prints "0mWh  (0mAh)".
    EXPECT_EQ(InfoDesignCapacityRow(0, false, 11100), QStringLiteral("Design capacity : Not Supported"));
    EXPECT_EQ(InfoDesignCapacityRow(100, true, -1), QStringLiteral("Design capacity : 100"));
}

TEST_F(InfoTexts, DesignVoltageRow)
{
    // Millivolts become volts without trailing zeros: 11100 gives 11.1 and 12000 gives 12. The
    // locale is passed in, so the expected decimal point does not depend on the settings of the
    // machine that runs the tests.
    const QLocale c(QLocale::C);
    EXPECT_EQ(InfoDesignVoltageRow(11100, c), QStringLiteral("Designed voltage : 11.1V"));
    EXPECT_EQ(InfoDesignVoltageRow(12000, c), QStringLiteral("Designed voltage : 12V"));
    EXPECT_EQ(InfoDesignVoltageRow(-1, c), QStringLiteral("Designed voltage : Not Supported"));
    // The current voltage has an unknown marker of its own, QV_UNKNOWN_VOLTAGE, while the design
    // voltage counts as unknown at both -1 and 0.
    EXPECT_EQ(InfoCurrentVoltageRow(QV_UNKNOWN_VOLTAGE, c), LT("_PS_VOLTAGE") + QStringLiteral(" : Not Supported"));
    EXPECT_EQ(InfoCurrentVoltageRow(12285, c), LT("_PS_VOLTAGE") + QStringLiteral(" : 12.285V"));
    EXPECT_EQ(InfoDesignVoltageRow(0, c), QStringLiteral("Designed voltage : Not Supported"));
    // The locale decides the decimal separator and nothing else; the label still comes from the
    // loaded language, here the default English.
    EXPECT_EQ(InfoDesignVoltageRow(11100, QLocale(QLocale::German)), QStringLiteral("Designed voltage : 11,1V"));
}

TEST_F(InfoTexts, Temperatures)
{
    const QLocale c(QLocale::C);
    struct Case {
        // Tenths of a kelvin, with 2730 taken as 0 degrees: 3032 - 2730 = 302 gives 30.2. The
        // difference must be signed, as 2725 gives -0.5, and wide, as 0xFFFFFFFE gives 4294964564
        // tenths. Only 0xFFFFFFFF means that there is no reading.
        uint32_t tenths;
        const char* text;
    } cases[] = {
        {3032, "30.2C"}, {2731, "0.1C"}, {2730, "0C"}, {2725, "-0.5C"}, {0, "-273C"},
        {0xFFFFFFFFu, "Termal control not present"}, {0xFFFFFFFEu, "429496456.4C"},
    };
    for (const Case& t : cases)
        EXPECT_EQ(InfoTemperatureText(t.tenths, c), QString::fromUtf8(t.text)) << t.tenths;
    EXPECT_EQ(InfoTemperatureText(3032, QLocale(QLocale::German)), QStringLiteral("30,2C"));
}

TEST_F(InfoTexts, ShaderTexts)
{
    // Only the exact text "0.0" means no shaders. The version is compared as text and not as a
    // number, which is why "0.00" comes back unchanged.
    EXPECT_EQ(InfoShaderText(QStringLiteral("0.0"), LT("_DD_NOPS")), QStringLiteral("Pixel shaders not supported"));
    EXPECT_EQ(InfoShaderText(QStringLiteral("1.1"), LT("_DD_NOPS")), QStringLiteral("1.1"));
    EXPECT_EQ(InfoShaderText(QStringLiteral("0.00"), LT("_DD_NOPS")), QStringLiteral("0.00"));
}

TEST_F(InfoTexts, PageRows)
{
    QVSystemInfo& s = Machine();
    const QLocale c(QLocale::C);
    // The machine is captured by reference but the returned rows are a copy of its state at the
    // call. After a field of s is changed the page has to be built again, as is done below for the
    // vertex shader, the cycle count and the cell count.
    auto rows = [&](InfoPageKind k, int slot = 0) { return InfoPageRows({k, slot}, s, c); };

    auto cpu = rows(InfoPageKind::Cpu);
    EXPECT_EQ(RowText(cpu, 73), QStringLiteral("2496 MHz"));
    // The extensions are wider than the page: two rows, the rest 16 lower.
    EXPECT_EQ(RowText(cpu, 105), QStringLiteral("MMX, SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2,"));
    EXPECT_EQ(RowText(cpu, 121), QStringLiteral("AVX, AVX2"));
    EXPECT_EQ(RowText(cpu, 153), QStringLiteral("Family: 6     Model: 154     Stepping: 3"));
    EXPECT_EQ(RowText(cpu, 185), QStringLiteral("Level 1 Instructions: 32 KiB"));
    EXPECT_EQ(RowText(cpu, 217), QStringLiteral("Level 2 Data: 1.25 MiB"));

    auto ram = rows(InfoPageKind::Ram);
    EXPECT_EQ(RowText(ram, 25), QStringLiteral("16 GiB RAM")); // above 4 GiB
    EXPECT_EQ(RowText(ram, 57), QStringLiteral("37%"));

    auto dd = rows(InfoPageKind::Display);
    EXPECT_EQ(RowText(dd, 153), QStringLiteral("Pixel shaders not supported"));
    EXPECT_EQ(RowText(dd, 185), QStringLiteral("Vertex shaders not supported"));
    s.Display.VertexShader = QStringLiteral("1.1");
    EXPECT_EQ(RowText(rows(InfoPageKind::Display), 185), QStringLiteral("1.1"));
    EXPECT_EQ(RowText(dd, 201), QStringLiteral("Display server"));
    EXPECT_EQ(RowText(dd, 217), QStringLiteral("Wayland (KDE)"));

    EXPECT_EQ(RowText(rows(InfoPageKind::PowerSupply), 25), QStringLiteral("1 battery available"));

    auto basic = rows(InfoPageKind::BatteryBasic);
    // 57720 mWh * 1000 / 11100 mV = 5200 mAh, with the same 11100 mV that the designed voltage row
    // shows as 11.1V.
    EXPECT_EQ(RowText(basic, 153), QStringLiteral("Design capacity : 57720mWh  (5200mAh)"));
    EXPECT_EQ(RowText(basic, 201), QStringLiteral("Current voltage : 12.345V"));
    EXPECT_EQ(RowText(basic, 217), QStringLiteral("Designed voltage : 11.1V"));

    auto adv = rows(InfoPageKind::BatteryAdvanced);
    EXPECT_EQ(RowText(adv, 25), QStringLiteral("25.5C"));
    EXPECT_EQ(RowText(adv, 89), QStringLiteral("7/3/2024"));
    EXPECT_EQ(RowText(adv, 121), QStringLiteral("153"));
    EXPECT_EQ(RowText(adv, 153), QStringLiteral("Supported"));
    EXPECT_EQ(RowText(adv, 185), QStringLiteral("Not Supported"));
    EXPECT_EQ(RowText(adv, 217), QStringLiteral("6"));
    s.BatterySlot[0].CycleCount = 0;   // keeps no cycle count
    s.BatterySlot[0].CellCount = 255;  // not known
    adv = rows(InfoPageKind::BatteryAdvanced);
    EXPECT_EQ(RowText(adv, 121), QStringLiteral("No support fo Cycles count"));
    EXPECT_EQ(RowText(adv, 217), QStringLiteral("Not Supported"));
    // Each slot's page shows its own battery.
    s.BatterySlot[1].ManufactureDate = {1, 12, 2021};
    // Slot 1 is absent in this machine, yet its page is still built from the slot's data: the rows
    // do not depend on presence. Whether a battery's page is reached at all is decided earlier, by
    // InfoPagesFor and the tree.
    EXPECT_EQ(RowText(rows(InfoPageKind::BatteryAdvanced, 1), 89), QStringLiteral("1/12/2021"));

    EXPECT_EQ(RowText(rows(InfoPageKind::Disk), 25), QStringLiteral("Supported and Enabled"));
    s.SmartEnabled = 0;
    EXPECT_EQ(RowText(rows(InfoPageKind::Disk), 25), QStringLiteral("Don't Supported or not Enabled"));
    EXPECT_EQ(RowText(rows(InfoPageKind::Library), 89), QStringLiteral("Linux power_supply"));
    EXPECT_EQ(RowText(rows(InfoPageKind::NotAvailable), 9), QStringLiteral("Battery not available"));
}

TEST_F(InfoTexts, ExtensionLinesBreakBetweenEntries)
{
    // A character a pixel: lines of at most 24.
    const auto chars = [](const QString& t) { return int(t.size()); };
    const QString text = QStringLiteral("| MMX | Ext. MMX | SSE | SSE2 | AVX2 | AVX-512F, CD, BW, DQ, VL, IFMA ");
    // "| MMX | Ext. MMX | SSE" has 22 characters and " | SSE2" would make it 29, so the line ends
    // there. The AVX-512F entry has 32 and fits no line by itself, so it is broken after a comma:
    // 23 characters up to "DQ,", and the rest goes below.
    EXPECT_EQ(InfoExtensionLines(text, 24, chars),
              QStringList({"| MMX | Ext. MMX | SSE", "| SSE2 | AVX2", "| AVX-512F, CD, BW, DQ,", "VL, IFMA"}));
    // Text that fits is returned with its trailing blank, whereas wrapped lines have theirs cut,
    // as the 5-character case below shows.
    EXPECT_EQ(InfoExtensionLines(text, 200, chars), QStringList({text})) << "a text that fits stays as it is";
    // An empty list still gives one empty line, not zero lines, so a caller can count on at least
    // one.
    EXPECT_EQ(InfoExtensionLines(QString(), 24, chars), QStringList({QString()}));
    // An entry with no place to break is kept whole on a line that is too long; nothing is cut
    // off.
    EXPECT_EQ(InfoExtensionLines(QStringLiteral("| VERYLONGNAME "), 5, chars), QStringList({"| VERYLONGNAME"}));
}

TEST_F(InfoTexts, ALongExtensionListStaysInsideTheCpuPageInEveryLanguage)
{
    QVSystemInfo& s = Machine();
    // The machine is the shared static one, so its own extension list is kept here and put back
    // after the loop.
    const QString described = s.CpuExtensions;
    s.CpuExtensions = QStringLiteral("| MMX | Ext. MMX | SSE | SSE2 | SSE3 | SSSE3 | SSE4.1 | SSE4.2 | SSE4a | AVX | AVX2 "
                                     "| FMA | AVX-VNNI | AVX-512F, CD, BW, DQ, VL, IFMA, VBMI, VBMI2, VNNI, BITALG, "
                                     "VPOPCNTDQ, BF16, VP2INTERSECT ");
    const QFontMetrics heading(LabelFont(InfoHeadingPixels)), value(LabelFont(InfoValuePixelsNow()));
    for (const char* language : {"English", "German", "Russian"}) {
        SCOPED_TRACE(language);
        LoadLanguage(QString::fromLatin1(language));
        // Asked for inside the loop, after the language is loaded, because the row texts that
        // decide the width change with the language.
        const int pageWidth = InfoPageWidthFor(s, InfoPageWidth);
        const std::vector<InfoRow> rows = InfoPageRows({InfoPageKind::Cpu, 0}, s, QLocale::c());
        QString joined;
        int lastBottom = 0;
        for (const InfoRow& r : rows) {
            const QFontMetrics& fm = r.Heading ? heading : value;
            const QRect cell(r.Heading ? 17 : 9, r.Y, fm.horizontalAdvance(r.Text), fm.height());
            // Rows must not overlap: each starts at or below the end of the one before, even when
            // the extensions take several rows and push the rest of the page down.
            EXPECT_GE(cell.top(), lastBottom) << r.Text.toStdString();
            // The frame takes the last 4 pixels, and the further 1 is there because
            // QRect::bottom() is the last row inside the rectangle, not the one after it.
            EXPECT_LE(cell.bottom(), InfoPageHeight - 4 - 1) << r.Text.toStdString();
            // Picks out the rows of the extension list: values from y = 105 on, until as many
            // characters are collected as the list has. The blank added for each row replaces the
            // one lost at the break, so collecting stops before the family and cache rows, which
            // are values too.
            if (!r.Heading && r.Y >= 105 && joined.size() < s.CpuExtensions.size()) {
                EXPECT_LE(cell.right(), pageWidth - 4 - 1) << r.Text.toStdString();
                joined += r.Text + QLatin1Char(' ');
            }
            // A row takes the 16-pixel pitch, or its font's height if that is larger. At y = 105
            // with a height of 15 the cell ends at 119, so the next row may start at 121; with a
            // height of 18 it may start at 123.
            lastBottom = r.Y + 16 - 1 > cell.bottom() ? r.Y + 16 : cell.bottom() + 1;
        }
        // Nothing of the list is lost between the rows.
        EXPECT_EQ(joined.simplified(), s.CpuExtensions.simplified());
    }
    s.CpuExtensions = described;
}

TEST_F(InfoTexts, PageDispatchByText)
{
    QVSystemInfo& s = Machine(); // slot 0 present, slot 1 absent
    using K = InfoPageKind;
    struct Case {
        const char* text;
        // The tag tells which battery a page belongs to: 1 is slot 0, 2 is slot 1 and -1 is none.
        // The text is not enough, since both batteries have a "Basic" and an "Advanced" node;
        // "Basic" without a battery's tag therefore leads to no page.
        int tag;
        std::vector<InfoPageRef> pages;
    } cases[] = {
        {"CPU", -1, {{K::Cpu, 0}}},
        {"RAM", -1, {{K::Ram, 0}}},
        {"Display Device", -1, {{K::Display, 0}}},
        {"Power Supply", -1, {{K::PowerSupply, 0}}},
        {"System", -1, {{K::System, 0}}},
        {"HDD", -1, {{K::Disk, 0}}},
        {"Basic", 1, {{K::BatteryBasic, 0}}},
        {"Advanced", 2, {{K::BatteryAdvanced, 1}}},
        {"Basic", -1, {}},
        {"Battery1", -1, {}},                     // present: the cleared page
        {"Battery2", -1, {{K::NotAvailable, 1}}}, // absent
        {"nothing", -1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfoPagesFor(QString::fromUtf8(c.text), c.tag, s), c.pages) << c.text << " " << c.tag;
    EXPECT_EQ(InfoPagesFor(LT("INF_Info"), -1, s), (std::vector<InfoPageRef>{{K::Library, 0}}));

    // Two categories with one text paint both pages, in the dispatch order.
    SetText("RAM_Info", QStringLiteral("CPU"));
    // The dispatch compares the text with each category and does not stop at the first match. The
    // overwritten RAM text is undone by the fixture's TearDown.
    EXPECT_EQ(InfoPagesFor(QStringLiteral("CPU"), -1, s), (std::vector<InfoPageRef>{{K::Cpu, 0}, {K::Ram, 0}}));
}

// A name typed without ".html" is the file the dialog asks about: an
// existing NAME.html gets the question, a new name is accepted as NAME.html.
TEST(InfoReportName, DialogAddsHtmlBeforeAskingAboutAnExistingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile existing(dir.filePath(QStringLiteral("machine.html")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // An empty file is enough, as only its existence makes the dialog ask.
    existing.close();
    const struct {
        const char* typed;
        bool asked;
        // A null file marks the case in which the question is answered "No" and the dialog must
        // not be accepted. "page.htm" shows that a name typed with a suffix keeps it and gets no
        // ".html" added.
        const char* file;
    } cases[] = {{"machine", true, nullptr}, {"other", false, "other.html"}, {"page.htm", false, "page.htm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QFileDialog dialog;
        SetUpReportDialog(dialog);
        // The desktop's own file dialog would ask its question outside Qt, where no QMessageBox
        // can be found and answered.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(dir.path());
        dialog.selectFile(QString::fromUtf8(c.typed));
        bool asked = false;
        // The question is a modal box of its own: answered "No" at once.
        QTimer::singleShot(0, [&] {
            // When a question is asked, accept() below blocks in the box's own event loop, and
            // this timer fires inside that loop. Without the click the test would hang there.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The typed name was only "machine", so finding "machine.html" in the question
                // proves that the suffix was added before the check for an existing file.
                asked = box->text().contains(QStringLiteral("machine.html"));
                box->button(QMessageBox::No)->click();
            }
        });
        // QFileDialog::accept() is protected, but it is public in QDialog. The call is virtual, so
        // through the base class it still reaches the file dialog's own check.
        static_cast<QDialog&>(dialog).accept(); // the Save button
        // Without a question the timer has not fired yet. It has to run here, while the variable
        // it refers to still exists, and not in a later round of the loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, c.asked);
        if (c.file) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            ASSERT_EQ(dialog.selectedFiles().size(), 1);
            EXPECT_EQ(dialog.selectedFiles().constFirst(), dir.filePath(QString::fromUtf8(c.file)));
        } else {
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
    }
}

// --- Pixels: each page's first heading and value at their y -----------------

namespace {

// The red channel alone tells text from background, 255 against 0. The threshold of 0x60 lets
// partly covered edge pixels count as ink but drops the faintest ones.
bool Ink(const QImage& img, int x, int y)
{
    const QColor c = At(img, x, y);
    return c.red() > 0x60; // white text on #0066FF (red 0)
}

// Rows [top, bottom) of the page that hold ink between x0 and x1.
std::pair<int, int> InkRows(const QImage& img, int x0, int x1, int from, int to)
{
    // The end row is exclusive and blank rows in between are ignored: ink on rows 10 to 18 gives
    // {10, 19}. Without ink both stay -1, which callers use to check that an area is empty.
    int top = -1, bottom = -1;
    for (int y = from; y < to; ++y)
        for (int x = x0; x < x1; ++x)
            if (Ink(img, x, y)) {
                if (top < 0)
                    top = y;
                bottom = y + 1;
                break;
            }
    return {top, bottom};
}

int LeftmostInk(const QImage& img, int from, int to)
{
    // Columns are the outer loop, so the first hit is the leftmost one whatever its row. The 4
    // pixels at each side are skipped because the white frame would count as ink.
    for (int x = 4; x < img.width() - 4; ++x)
        for (int y = from; y < to; ++y)
            if (Ink(img, x, y))
                return x;
    return -1;
}

} // namespace

// The enum's value is the index, so the names must stand in the order in which InfoPageKind
// declares its kinds, and a new kind needs its name here or the read goes past the array.
const char* KindName(InfoPageKind kind)
{
    static const char* const names[] = {"Cpu",     "Ram",          "Display",         "System",      "Disk",
                                        "PowerSupply", "Library", "BatteryBasic", "BatteryAdvanced", "NotAvailable"};
    return names[int(kind)];
}

// Beside its type, where gtest looks for it.
void PrintTo(InfoPageKind kind, std::ostream* os) { *os << KindName(kind); }

// gtest accepts only letters, digits and underscores in a parameter's name and wants each name
// once, so the kind's plain name is used.
std::string PageName(const ::testing::TestParamInfo<InfoPageKind>& i) { return KindName(i.param); }

class InfoPagePixels : public ::testing::TestWithParam<InfoPageKind> {
protected:
    void SetUp() override { LoadDefaultTexts(); }
};

TEST_P(InfoPagePixels, FirstHeadingAndValueAtTheirY)
{
    // The page box at the window's smallest width: 417 - 176 = 241 pixels wide, and 281 high.
    const QSize box(241, 281);
    const InfoPageRef page{GetParam(), 0};
    const QVSystemInfo& s = Machine();
    const QImage img = Render(box, [&](QPainter& p) { PaintInfoPages(p, box, {page}, s); });

    // Inside the frame the page is cleared to the window colour.
    EXPECT_EQ(Hex(At(img, 4, 4)), Hex(QColor(0x00, 0x66, 0xFF)));
    // With a frame of 4 pixels the last pixel inside it is at width - 5, here x = 236 and y = 276.
    EXPECT_EQ(Hex(At(img, box.width() - 5, box.height() - 5)), Hex(QColor(0x00, 0x66, 0xFF)));
    EXPECT_EQ(Hex(At(img, 1, 10)), Hex(QColor(0xFF, 0xFF, 0xFF))); // the frame

    const QFontMetrics h(LabelFont(InfoHeadingPixels)), v(LabelFont(InfoValuePixelsNow()));
    // Nothing above the first heading.
    EXPECT_EQ(InkRows(img, 4, box.width() - 4, 4, 9).first, -1);
    // The heading's ink lies in its cell from y = 9, starting near x = 17.
    const auto [ht, hb] = InkRows(img, 4, box.width() - 4, 9, 9 + h.height());
    // This also catches a heading that was not painted at all, because InkRows then returns -1.
    ASSERT_GE(ht, 9);
    EXPECT_LE(hb, 9 + h.height());
    EXPECT_GE(hb - ht, 7) << "a 13-pixel face";
    const int hx = LeftmostInk(img, 9, 9 + h.height());
    // The two pixels of play are for the blank space a glyph may have at its left side; the text
    // itself starts at x = 17.
    EXPECT_GE(hx, 17);
    EXPECT_LE(hx, 19);
    // This page is a heading alone, so the rest of it must be empty and there is no value left to
    // measure.
    if (page.Kind == InfoPageKind::NotAvailable) {
        EXPECT_EQ(InkRows(img, 4, box.width() - 4, 9 + h.height(), box.height() - 4).first, -1);
        return;
    }
    // Gap, then the value from y = 25 near x = 9, in the smaller face.
    EXPECT_EQ(InkRows(img, 4, box.width() - 4, 9 + h.height(), 25).first, -1);
    const auto [vt, vb] = InkRows(img, 4, box.width() - 4, 25, 25 + v.height());
    ASSERT_GE(vt, 25);
    EXPECT_LE(vb, 25 + v.height());
    // Counts rows of ink, not the font's size: digits and capitals fill only part of the face's
    // height, so a 12-pixel face is taken to show at least 8 rows.
    EXPECT_GE(vb - vt, 8) << "a face of at least 12 pixels";
    const int vx = LeftmostInk(img, 25, 25 + v.height());
    EXPECT_GE(vx, 9);
    EXPECT_LE(vx, 11);
}

// The kinds are listed by hand, so a new page is tested only once it is added here as well.
INSTANTIATE_TEST_SUITE_P(Pages, InfoPagePixels,
                         ::testing::Values(InfoPageKind::Cpu, InfoPageKind::Ram, InfoPageKind::Display,
                                           InfoPageKind::System, InfoPageKind::Disk, InfoPageKind::PowerSupply,
                                           InfoPageKind::Library, InfoPageKind::BatteryBasic,
                                           InfoPageKind::BatteryAdvanced, InfoPageKind::NotAvailable),
                         PageName);

// --- The window -------------------------------------------------------------

class InfoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadDefaultTexts();
        saved_ = std::make_unique<QVSystemInfo>();
        // The window reads the global SystemInfo, so its fields are saved first and the described
        // machine is copied in before the window is created.
        Copy(SystemInfo, *saved_);
        Copy(Machine(), SystemInfo);
        info_ = std::make_unique<TFInfo>();
        FInfo = info_.get();
    }
    void TearDown() override
    {
        // The window goes first, so that it never sees the global machine change back beneath it.
        info_.reset();
        Copy(*saved_, SystemInfo);
        LoadDefaultTexts();
    }
    // Copies only the fields named here. Others, such as CpuExtensions and SmartEnabled, keep what
    // the global machine holds; a window test that needs or changes one of them has to add it, so
    // that it is also put back.
    static void Copy(const QVSystemInfo& from, QVSystemInfo& to)
    {
        to.Display = from.Display;
        to.CpuVendor = from.CpuVendor;
        to.CpuName = from.CpuName;
        to.CpuClock = from.CpuClock;
        to.TotalMemory = from.TotalMemory;
        to.BatterySlot[0] = from.BatterySlot[0];
        to.BatterySlot[1] = from.BatterySlot[1];
    }
    std::unique_ptr<QVSystemInfo> saved_;
    std::unique_ptr<TFInfo> info_;
};

// Every node's label fits in the tree at its place in every language (the
// tree keeps its geometry); English labels keep the 13-pixel font.
TEST_F(InfoWindow, TreeLabelsFitInEveryLanguage)
{
    TFInfo& w = *info_;
    w.show();
    // Nodes inside a collapsed parent have no visible rectangle, so their width could not be
    // compared below.
    w.CategoryTree->expandAll();
    for (const char* language : {"English", "German", "Russian"}) {
        SCOPED_TRACE(language);
        LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(language));
        // The tree holds copies of the texts, so loading a language shows only after SetTexts. The
        // layout is then done at once, or the rectangles read below could still be those of the
        // language before.
        w.SetTexts();
        w.CategoryTree->doItemsLayout();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.CategoryTree->geometry(), QRect(12, 68, 145, 273));
        QAbstractItemModel* model = w.CategoryTree->model();
        QStyleOptionViewItem option;
        option.initFrom(w.CategoryTree);
        // The icon takes part of the label's width, so the size hint must be asked with the tree's
        // own icon size and font.
        option.decorationSize = w.CategoryTree->iconSize();
        std::vector<QModelIndex> indexes;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                indexes.push_back(model->index(row, 0, parent));
                walk(indexes.back());
            }
        };
        walk(QModelIndex());
        // 7 top-level nodes, 2 batteries and 2 pages for each battery: 7 + 2 + 4 = 13. Hidden
        // nodes count too, as the model still holds them.
        ASSERT_EQ(indexes.size(), 13u);
        for (const QModelIndex& index : indexes) {
            SCOPED_TRACE(index.data().toString().toStdString());
            EXPECT_GE(index.data(Qt::FontRole).value<QFont>().pixelSize(), TFInfo::TreeLabelMinPixels);
            // Hiding a battery's node does not mark its children as hidden, so the parent has to
            // be asked as well.
            if (w.CategoryTree->isRowHidden(index.row(), index.parent()) ||
                (index.parent().isValid() && w.CategoryTree->isRowHidden(index.parent().row(), index.parent().parent())))
                continue; // an absent battery's node and its children
            // The visible rectangle starts after the indentation, so a battery's page, two levels
            // deep, has less room for its label than a top-level node.
            const int needed = w.CategoryTree->itemDelegate()->sizeHint(option, index).width();
            EXPECT_LE(needed, w.CategoryTree->visualRect(index).width());
            EXPECT_FALSE(index.data().toString().isEmpty());
            if (std::string(language) == "English") {
                EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().pixelSize(), 13);
            }
        }
    }
}

TEST_F(InfoWindow, LayoutTreeAndButtons)
{
    TFInfo& w = *info_;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quorvel - System Info"));
    // As wide as the pages need, at least 417; the page box and the Ok
    // button follow the right edge.
    const int W = w.width();
    EXPECT_GE(W, 417);
    EXPECT_EQ(w.height(), 386);
    EXPECT_EQ(w.CategoryTree->geometry(), QRect(12, 68, 145, 273));
    // The frame surrounds the tree by 4 pixels on each side: 12 - 4 = 8, 68 - 4 = 64, 145 + 8 =
    // 153 and 273 + 8 = 281.
    EXPECT_EQ(w.TreeFrame->geometry(), QRect(8, 64, 153, 281));
    // The box starts at 168 and leaves 8 pixels at the right edge, which makes the 176; at the
    // smallest width of 417 it is 241 wide.
    EXPECT_EQ(w.PageBox->geometry(), QRect(168, 64, W - 176, 281));
    EXPECT_EQ(w.CategoryTree->indentation(), 19);
    EXPECT_EQ(w.CategoryTree->topLevelItemCount(), 7);

    // Node numbers run from top to bottom with children right after their parent. The other tests
    // rely on them: 3 is the power supply, 4 the first battery and 7 the second.
    const char* texts[13] = {"CPU",   "RAM",      "Display Device", "Power Supply", "Battery1",
                             "Basic", "Advanced", "Battery2",       "Basic",        "Advanced",
                             "System", "HDD",     "libQVbattery.so"};
    // Only the page nodes below a battery carry its number; the battery nodes themselves have -1,
    // like the other categories.
    const int tags[13] = {-1, -1, -1, -1, -1, 1, 1, -1, 2, 2, -1, -1, -1};
    for (int i = 0; i < 13; ++i) {
        QTreeWidgetItem* n = w.Node(i);
        ASSERT_NE(n, nullptr) << i;
        EXPECT_EQ(n->text(0), QString::fromUtf8(texts[i])) << i;
        EXPECT_EQ(TFInfo::BatteryTag(n), tags[i]) << i;
        EXPECT_FALSE(n->icon(0).isNull()) << i;
    }
    EXPECT_EQ(w.Node(4)->parent(), w.Node(3));
    EXPECT_EQ(w.Node(9)->parent(), w.Node(7));
    EXPECT_EQ(w.Node(13), nullptr);

    TXKButtons& bar = w.InfoButtons();
    ASSERT_EQ(bar.Count(), 2);
    EXPECT_EQ(QRect(bar.Item(0).Left, bar.Item(0).Top, bar.Item(0).Width, bar.Item(0).Height), QRect(8, 352, 77, 26));
    // 77 pixels of button and 8 of margin make the 85; at a width of 417 the button starts at 332.
    EXPECT_EQ(QRect(bar.Item(1).Left, bar.Item(1).Top, bar.Item(1).Width, bar.Item(1).Height),
              QRect(W - 85, 352, 77, 26));
    EXPECT_EQ(bar.Item(0).Caption, QStringLiteral("Report"));
    EXPECT_EQ(bar.Item(1).Caption, QStringLiteral("Ok"));
}

TEST_F(InfoWindow, AbsentBatteryDoesNotExpand)
{
    TFInfo& w = *info_;
    w.CategoryTree->expandItem(w.Node(3));
    w.CategoryTree->expandItem(w.Node(4)); // slot 0 present
    w.CategoryTree->expandItem(w.Node(7)); // slot 1 absent
    EXPECT_TRUE(w.Node(4)->isExpanded());
    EXPECT_FALSE(w.Node(7)->isExpanded());
    // Nothing is refreshed between this line and the next expandItem, so presence must be read
    // from SystemInfo at the moment of expanding.
    SystemInfo.BatterySlot[1].Present = 1; // the poll found it
    w.CategoryTree->expandItem(w.Node(7));
    EXPECT_TRUE(w.Node(7)->isExpanded());
}

// Every row of every page is shown uncut in every language: the window
// widens its page box to the widest row (the described machine's rows
// need more than the layout's 241 pixels at a readable size), and a
// machine whose rows are short keeps the layout's 417.
TEST_F(InfoWindow, EveryRowFitsInThePageInEveryLanguage)
{
    TFInfo& w = *info_;
    for (const char* language : {"English", "German", "Russian"}) {
        SCOPED_TRACE(language);
        LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(language));
        w.SetTexts();
        // Read after SetTexts, because the window may change its width with the new texts.
        const QRect page = w.PageBox->geometry();
        EXPECT_LE(page.right(), w.width() - 8);
        const QFontMetrics h(LabelFont(InfoHeadingPixels)), v(LabelFont(InfoValuePixelsNow()));
        for (InfoPageKind kind : {InfoPageKind::Cpu, InfoPageKind::Ram, InfoPageKind::Display, InfoPageKind::System,
                                  InfoPageKind::Disk, InfoPageKind::PowerSupply, InfoPageKind::Library,
                                  InfoPageKind::BatteryBasic, InfoPageKind::BatteryAdvanced}) {
            for (const InfoRow& row : InfoPageRows({kind, 0}, SystemInfo)) {
                // A heading starts at x = 17 and a value at 9, each measured in its own font; the
                // text must end before the 4 pixels of the frame.
                const int right = (row.Heading ? 17 : 9) + (row.Heading ? h : v).horizontalAdvance(row.Text);
                EXPECT_LE(right, page.width() - 4) << row.Text.toStdString();
            }
        }
    }
    // Measured with the Russian texts, the last ones the loop loaded. With nothing filled in, no
    // row needs more than the given width, so that width comes back unchanged.
    QVSystemInfo small;
    EXPECT_EQ(InfoPageWidthFor(small, 241), 241);
}

// With one battery the tree has one battery node: the absent slot's node is
// hidden, and shown again once the poll finds its battery.
TEST_F(InfoWindow, OnlyPresentBatteriesHaveANode)
{
    TFInfo& w = *info_;
    w.show();
    w.CategoryTree->expandAll();
    EXPECT_FALSE(w.Node(4)->isHidden()) << "slot 0 present";
    EXPECT_TRUE(w.Node(7)->isHidden()) << "slot 1 absent";
    SystemInfo.BatterySlot[1].Present = 1;
    // Changing the slot alone does not bring the node back; it takes a new show, which updates
    // which nodes are hidden.
    w.hide();
    w.show();
    EXPECT_FALSE(w.Node(7)->isHidden());
    SystemInfo.BatterySlot[0].Present = 0;
    SystemInfo.BatterySlot[1].Present = 0;
    // SetTexts updates the hidden nodes as well, so a window that is already open needs no new
    // show.
    w.SetTexts();
    EXPECT_TRUE(w.Node(4)->isHidden());
    EXPECT_TRUE(w.Node(7)->isHidden());
    EXPECT_FALSE(w.Node(3)->isHidden()) << "the power supply page says how many there are";
}

// The pages' values are readable: at least 12 pixels, as large as the
// desktop's small font up to the headings' size, which the rows' 16-pixel
// pitch holds.
TEST(InfoPageFonts, ValuesAreReadable)
{
    // The desktop's size is held between 12 and 13 pixels: 8 is raised to 12 and 20 is lowered to
    // 13.
    EXPECT_EQ(InfoValuePixelsFor(8), 12);
    EXPECT_EQ(InfoValuePixelsFor(12), 12);
    EXPECT_EQ(InfoValuePixelsFor(13), 13);
    EXPECT_EQ(InfoValuePixelsFor(20), 13) << "never above the headings";
    EXPECT_GE(InfoValuePixelsNow(), 12);
    EXPECT_LE(QFontMetrics(LabelFont(InfoValueMaxPixels)).height(), 16);
}

// The pages' units and counts in each language: MHz, binary sizes and the
// plural of the battery count.
TEST_F(InfoTexts, UnitsAndCountsInEveryLanguage)
{
    QVSystemInfo& s = Machine();
    const QLocale c(QLocale::C);
    auto row = [&](InfoPageKind k, int y) { return RowText(InfoPageRows({k, 0}, s, c), y); };
    // The decimal point stays "1.25" in each language because the C locale is passed in; only
    // labels and units come from the language. Russian needs three plural forms, for 0, 1 and 2,
    // where English and German manage with two.
    const struct {
        const char* language;
        const char* clock;
        const char* l2;
        const char* ram;
        const char* none;
        const char* one;
        const char* two;
    } cases[] = {
        {"English", "2496 MHz", "Level 2 Data: 1.25 MiB", "16 GiB RAM", "0 batteries available", "1 battery available",
         "2 batteries available"},
        {"German", "2496 MHz", "Level 2 Daten: 1.25 MiB", "16 GiB RAM", "0 Akkus vorhanden", "1 Akku vorhanden",
         "2 Akkus vorhanden"},
        {"Russian", "2496 МГц", "Уровень 2, данные: 1.25 МиБ", "16 ГиБ RAM", "0 батарей доступно", "1 батарея доступна",
         "2 батареи доступны"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.language);
        LoadLanguageFrom(QStringLiteral(QV_LANGUAGE_INI), QString::fromLatin1(t.language));
        EXPECT_EQ(row(InfoPageKind::Cpu, 73), QString::fromUtf8(t.clock));
        // The last row of the processor's page, below the list of extensions.
        EXPECT_EQ(InfoPageRows({InfoPageKind::Cpu, 0}, s, c).back().Text, QString::fromUtf8(t.l2));
        EXPECT_EQ(row(InfoPageKind::Ram, 25), QString::fromUtf8(t.ram));
        s.BatterySlot[0].Present = 0;
        s.BatterySlot[1].Present = 0;
        EXPECT_EQ(row(InfoPageKind::PowerSupply, 25), QString::fromUtf8(t.none));
        s.BatterySlot[0].Present = 1;
        EXPECT_EQ(row(InfoPageKind::PowerSupply, 25), QString::fromUtf8(t.one));
        s.BatterySlot[1].Present = 1;
        EXPECT_EQ(row(InfoPageKind::PowerSupply, 25), QString::fromUtf8(t.two));
        // Leaves the shared machine with one battery again, as Machine() describes it.
        s.BatterySlot[1].Present = 0;
    }
}

TEST_F(InfoWindow, TextsSetAtEveryShow)
{
    TFInfo& w = *info_;
    SetText("CPU_Info", QStringLiteral("Prozessor"));
    SetText("PS_BATTERIES", QStringLiteral("Akku"));
    SetText("ButtonOk", QStringLiteral("OK!"));
    // Changed texts do not reach the open tree by themselves: the node keeps its old label until
    // the window is shown.
    EXPECT_EQ(w.Node(0)->text(0), QStringLiteral("CPU"));
    w.show();
    EXPECT_EQ(w.Node(0)->text(0), QStringLiteral("Prozessor"));
    // The battery's number is added to the translated word, so the language table holds the word
    // alone.
    EXPECT_EQ(w.Node(7)->text(0), QStringLiteral("Akku2"));
    EXPECT_EQ(w.InfoButtons().Item(1).Caption, QStringLiteral("OK!"));
    w.OkAction();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(InfoWindow, SelectedNodePaintsItsPage)
{
    TFInfo& w = *info_;
    w.CategoryTree->setCurrentItem(w.Node(2)); // display
    const QImage img = Grab(&w);
    // Cut to the page box, so that the rows and columns are counted from the page's corner, as in
    // the pixel tests above.
    const QImage page = img.copy(w.PageBox->geometry());
    const QFontMetrics h(LabelFont(InfoHeadingPixels));
    const auto [top, bottom] = InkRows(page, 4, page.width() - 4, 4, 9 + h.height());
    EXPECT_GE(top, 9);
    EXPECT_GT(bottom, top);
    EXPECT_EQ(InkRows(page, 4, page.width() - 4, 4, 9).first, -1);

    // Battery1 with its battery present: the cleared page only.
    w.CategoryTree->setCurrentItem(w.Node(4));
    const QImage empty = Grab(&w).copy(w.PageBox->geometry());
    EXPECT_EQ(InkRows(empty, 4, empty.width() - 4, 4, empty.height() - 4).first, -1);
}

TEST_F(InfoWindow, ReportWritesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/report.html");
    EXPECT_TRUE(info_->SaveReportTo(path));
    QFile f(path);
    // Opened without QIODevice::Text, which would turn "\r\n" into "\n" on reading and hide the
    // line ends checked below.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    EXPECT_TRUE(html.startsWith("<html>\r\n"));
    EXPECT_TRUE(html.contains("<td width=\"414\">16 GiB</td>"));
    // A missing folder is not created: saving fails and says so through its result.
    EXPECT_FALSE(info_->SaveReportTo(dir.path() + QStringLiteral("/missing/report.html")));
}
