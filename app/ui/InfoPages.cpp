/*
 * Turns the system and battery records into rows of text, and chooses, measures and paints the
 * pages made of them. InfoPagesFor maps a selected text to page references, InfoPageRows builds
 * the rows of one reference, and PaintInfoPages draws them. InfoPageWidthFor builds the same rows
 * beforehand to find a width that holds them. Rows have fixed heights on the page, 16 pixels
 * apart; only the processor's page moves rows, because its list of extensions is broken to the
 * page's width. Measuring and painting must therefore agree on fonts and left edges, 17 for
 * headings and 9 for values.
 */
#include "ui/InfoPages.h"

#include "core/FigureText.h"
#include "lang/LanguageTexts.h"
#include "report/Report.h"
#include "ui/Painting.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <limits>

#include <cmath>

QString TenthsText(int64_t tenths, const QLocale& locale)
{
    const bool negative = tenths < 0;
    // Adding 1 before the sign change keeps the lowest int64_t from overflowing, as it has no
    // positive counterpart. For -5 this is -(-4) + 1 = 5.
    const uint64_t a = negative ? uint64_t(-(tenths + 1)) + 1u : uint64_t(tenths);
    // The sign is written separately because the whole part of -5 tenths is 0 and would lose it:
    // the result is "-0.5".
    QString s = negative ? QStringLiteral("-") : QString();
    s += QString::number(a / 10u);
    // A zero tenth is left out, so 250 gives "25" and 252 gives "25" with the locale's decimal
    // point and "2".
    if (a % 10u)
        s += locale.decimalPoint() + QString::number(a % 10u);
    return s;
}

QString InfoTemperatureText(uint32_t tenthsKelvin, const QLocale& locale)
{
    // All bits set marks a missing temperature and must be caught before the arithmetic. Otherwise
    // 2982 becomes 252 tenths, shown as 25.2C, and 2700 becomes -30, shown as -3C; the 64-bit type
    // is what lets the difference go below zero.
    if (tenthsKelvin == 0xFFFFFFFFu)
        return LT("_PS_NOTC");
    // Temperature / 10 - 273, exact in tenths.
    return TenthsText(int64_t(tenthsKelvin) - 2730, locale) + QLatin1Char('C');
}

QString InfoCapacityRow(const QString& label, uint32_t value, bool relative, int32_t designVoltage)
{
    // A relative capacity has no energy unit, so its row ends after the bare number and no mAh
    // figure is worked out.
    QString row = label + QStringLiteral(" : ") + QString::number(value);
    if (relative)
        return row;
    row += LT("_PS_MWH");
    if (!DesignVoltageKnown(designVoltage))
        return row;
    // Millivolts become volts, and mWh divided by volts gives mAh: 48840 mWh at 11100 mV is 48840
    // / 11.1 = 4400. An exact half goes to the even neighbour, so 2.5 becomes 2 in the default
    // rounding mode.
    const double volts = double(uint32_t(designVoltage)) / 1000.0;
    const double mah = std::nearbyint(double(value) / volts); // halves to even
    return row + QStringLiteral("  (") + QString::number(qint64(mah)) + LT("_PS_MAH") + QLatin1Char(')');
}

QString InfoDesignCapacityRow(uint32_t designed, bool relative, int32_t designVoltage)
{
    // Only an absolute capacity is tested for being known; a relative one is shown as the record
    // has it.
    if (!relative && !DesignedCapacityKnown(designed))
        return LT("_PS_DCAPACITY") + QStringLiteral(" : ") + LT("_PS_NOTSUPPORTED");
    return InfoCapacityRow(LT("_PS_DCAPACITY"), designed, relative, designVoltage);
}

QString InfoCurrentVoltageRow(uint32_t voltage, const QLocale& locale)
{
    const QString label = LT("_PS_VOLTAGE") + QStringLiteral(" : ");
    if (!CurrentVoltageKnown(voltage))
        return label + LT("_PS_NOTSUPPORTED");
    return label + VoltageText(voltage, locale);
}

QString InfoDesignVoltageRow(int32_t designVoltage, const QLocale& locale)
{
    const QString label = LT("_PS_DESVOLTAGE") + QStringLiteral(" : ");
    if (!DesignVoltageKnown(designVoltage))
        return label + LT("_PS_NOTSUPPORTED");
    return label + VoltageText(uint32_t(designVoltage), locale);
}

// Cuts the text into pieces that may start a line, then fills each line with as many pieces as
// fit. The caller supplies the measuring function, so the breaking itself depends on no font.
QStringList InfoExtensionLines(const QString& text, int maxWidth, const std::function<int(const QString&)>& advance)
{
    // A text that fits comes back untouched, not even trimmed. InfoPageWidthFor relies on this
    // when it recognises the list by comparing texts.
    if (advance(text) <= maxWidth)
        return {text};
    // The pieces: each entry from its bar, an entry's parts after its commas.
    QStringList pieces;
    qsizetype start = 0;
    // The loop runs one step past the last character to close the final piece, and starts at 1 so
    // that a bar at the very beginning opens a piece instead of leaving an empty one. "A: x, y |
    // B: z" gives "A: x, ", "y " and "| B: z".
    for (qsizetype i = 1; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const bool entry = !end && text.at(i) == QLatin1Char('|');
        const bool comma = !end && i >= 2 && text.at(i - 2) == QLatin1Char(',') && text.at(i - 1) == QLatin1Char(' ');
        if (end || entry || comma) {
            pieces << text.mid(start, i - start);
            start = i;
        }
    }
    QStringList lines;
    QString line;
    for (const QString& piece : pieces) {
        const QString longer = line + piece;
        // The empty-line test lets a piece wider than the limit stand on a line of its own,
        // without a blank line before it. The candidate is measured trimmed, since the spaces at
        // its ends are not kept in the finished line.
        if (!line.isEmpty() && advance(longer.trimmed()) > maxWidth) {
            lines << line.trimmed();
            line = piece;
        } else {
            line = longer;
        }
    }
    if (!line.trimmed().isEmpty())
        lines << line.trimmed();
    return lines;
}

QString InfoShaderText(const QString& version, const QString& noneText)
{
    return version == QLatin1String("0.0") ? noneText : version;
}

FigureUnits InfoUnits()
{
    // Nothing is kept between calls: the unit texts are those LT gives at the moment the rows are
    // built.
    FigureUnits u;
    u.Bytes = LT("_UNIT_B");
    u.KiB = LT("_UNIT_KIB");
    u.MiB = LT("_UNIT_MIB");
    u.GiB = LT("_UNIT_GIB");
    u.TiB = LT("_UNIT_TIB");
    u.PiB = LT("_UNIT_PIB");
    u.EiB = LT("_UNIT_EIB");
    u.MHz = LT("_UNIT_MHZ");
    return u;
}

int InfoValuePixelsFor(int desktopSmallPixels)
{
    // std::clamp needs its lower bound not to exceed the upper one, so InfoValuePixels must stay
    // at or below InfoValueMaxPixels.
    return std::clamp(desktopSmallPixels, InfoValuePixels, InfoValueMaxPixels);
}

int InfoValuePixelsNow()
{
    const QFont small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    // QFontInfo gives the size really in use; QFont::pixelSize would return -1 for a font set in
    // points.
    return InfoValuePixelsFor(QFontInfo(small).pixelSize());
}

namespace {

QString Short(const QVShortString& s)
{
    return ShortStringToQString(s);
}

InfoRow H(int y, const QString& text)
{
    // The flag chooses more than the font: a heading also starts at x = 17, a value at x = 9.
    return {y, true, text};
}
InfoRow V(int y, const QString& text)
{
    return {y, false, text};
}

// The processor's page, its list of extensions broken into lines of at
// most `textWidth` pixels; the rows after it move down by as many.
std::vector<InfoRow> CpuRows(const QVSystemInfo& s, const QLocale& locale, int textWidth)
{
    const FigureUnits units = InfoUnits();
    // Must be the font PaintInfoPages uses for values, or lines broken here to fit would be drawn
    // at another width.
    const QFontMetrics fm(LabelFont(InfoValuePixelsNow()));
    const QStringList extensions = InfoExtensionLines(s.CpuExtensions, textWidth,
                                                     [&fm](const QString& t) { return fm.horizontalAdvance(t); });
    // Each line beyond the first pushes the later rows down by 16: three lines give 32, so the row
    // at 121 moves to 153. A single line gives 0 and leaves the fixed layout as it is.
    const int d = 16 * int(extensions.size() - 1);
    std::vector<InfoRow> rows = {
        H(9, LT("_CPU_CPU")),
        V(25, s.CpuVendor),
        V(41, s.CpuName),
        H(57, LT("_CPU_CLOCK")),
        V(73, FrequencyText(s.CpuClock, units)),
        H(89, LT("_CPU_EXT")),
    };
    // The lines take y = 105, 121, 137 and so on, which is why the rows below need the shift.
    for (qsizetype i = 0; i < extensions.size(); ++i)
        rows.push_back(V(105 + 16 * int(i), extensions[i]));
    const std::vector<InfoRow> after = {
        H(121 + d, QStringLiteral("Family, Model, Stepping.")),
        V(137 + d, QStringLiteral("Family: %1     Model: %2     Stepping: %3")
                       .arg(s.CpuFamily)
                       .arg(s.CpuModel)
                       .arg(s.CpuStepping)),
        H(153 + d, LT("_CPU_CACHE")),
        V(169 + d, LT("_CPU_L1I") + QLatin1Char(' ') + KibSizeText(s.CacheL1Code, locale, units)),
        V(185 + d, LT("_CPU_L1D") + QLatin1Char(' ') + KibSizeText(s.CacheL1Data, locale, units)),
        V(201 + d, LT("_CPU_L2D") + QLatin1Char(' ') + KibSizeText(s.CacheL2, locale, units)),
    };
    rows.insert(rows.end(), after.begin(), after.end());
    return rows;
}

std::vector<InfoRow> RamRows(const QVSystemInfo& s, const QLocale& locale)
{
    return {
        H(9, LT("_RAM_RAM")),
        V(25, SizeText(s.TotalMemory, locale, InfoUnits()) + QStringLiteral(" RAM")),
        H(41, LT("_RAM_LOAD")),
        V(57, QString::number(s.MemoryLoad) + QLatin1Char('%')),
    };
}

std::vector<InfoRow> DisplayRows(const QVSystemInfo& s)
{
    const QVDisplayDevice& d = s.Display;
    return {
        H(9, LT("_DD_GLRENDERER")),
        V(25, d.GLRenderer),
        H(41, LT("_DD_GLVERSION")),
        V(57, d.GLVersion),
        H(73, LT("_DD_ADAPTER")),
        V(89, d.Adapter),
        H(105, LT("_DD_RESOLUTION")),
        V(121, d.Resolution),
        H(137, LT("_DD_PS")),
        V(153, InfoShaderText(d.PixelShader, LT("_DD_NOPS"))),
        H(169, LT("_DD_VS")),
        V(185, InfoShaderText(d.VertexShader, LT("_DD_NOVS"))),
        H(201, LT("_DD_SERVER")),
        V(217, d.Server),
    };
}

std::vector<InfoRow> PowerSupplyRows(const QVSystemInfo& s)
{
    // Any nonzero Present flag adds exactly 1, so the count is 0, 1 or 2 whatever value the flag
    // holds.
    const int count = (s.BatterySlot[0].Present ? 1 : 0) + (s.BatterySlot[1].Present ? 1 : 0);
    return {
        H(9, LT("_PS_BATCOUNT")),
        V(25, CountText(uint64_t(count), "_PS_BATAVAIL1", "_PS_BATAVAIL2", "_PS_BATAVAIL")),
    };
}

std::vector<InfoRow> BasicRows(const BatteryInfo& b, const QLocale& locale)
{
    // One flag governs all three capacity rows: either each is shown with a unit or none is. The
    // design voltage, not the present one, converts them to mAh, so the figures do not drift as
    // the battery's voltage changes.
    const bool relative = b.CapacityRelative != 0;
    const int32_t dv = b.DesignVoltage;
    return {
        H(9, LT("_PS_NAME")),
        V(25, Short(b.DeviceName)),
        H(41, LT("_PS_MANNAME")),
        V(57, Short(b.ManufactureName)),
        H(73, LT("_PS_SERIAL")),
        V(89, Short(b.SerialNumber)),
        H(105, LT("_PS_UID")),
        V(121, Short(b.UniqueID)),
        H(137, LT("_PS_ELECTRIC")),
        V(153, InfoDesignCapacityRow(b.DesignedCapacity, relative, dv)),
        V(169, InfoCapacityRow(LT("_PS_FCCAPACITY"), b.FullChargedCapacity, relative, dv)),
        V(185, InfoCapacityRow(LT("_PS_CAPACITY"), b.Status.Capacity, relative, dv)),
        V(201, InfoCurrentVoltageRow(b.Status.Voltage, locale)),
        V(217, InfoDesignVoltageRow(dv, locale)),
    };
}

std::vector<InfoRow> AdvancedRows(const BatteryInfo& b, const QLocale& locale)
{
    const BatteryManDate date = b.ManufactureDate;
    const uint32_t cycles = b.CycleCount;
    auto support = [](uint8_t flag) { return flag ? LT("_PS_SUPPORTED") : LT("_PS_NOTSUPPORTED"); };
    // A cycle count of 0 and a cell count of 255 are replaced by a text instead of being shown as
    // numbers.
    return {
        H(9, LT("_PS_TEMPERATURE")),
        V(25, InfoTemperatureText(b.Temperature, locale)),
        H(41, LT("_PS_CHEMISTRY")),
        V(57, Short(b.Chemistry)),
        H(73, LT("_PS_DATE")),
        V(89, QStringLiteral("%1/%2/%3").arg(date.Day).arg(date.Month).arg(date.Year)),
        H(105, LT("_PS_CYCLES")),
        V(121, cycles == 0 ? LT("_PS_NOCC") : QString::number(cycles)),
        H(137, LT("_PS_DISCRGSUP")),
        V(153, support(b.DischargeSupported)),
        H(169, LT("_PS_CRGSUP")),
        V(185, support(b.ChargeSupported)),
        H(201, LT("_PS_CELLSCOUNT")),
        V(217, b.CellCount == 255 ? LT("_PS_NOTSUPPORTED") : QString::number(b.CellCount)),
    };
}

std::vector<InfoRow> SystemRows(const QVSystemInfo& s)
{
    return {
        H(9, LT("_SYS_MANUFACT")), V(25, s.SystemManufacturer), H(41, LT("_SYS_MODEL")),
        V(57, s.SystemModel),      H(73, LT("_SYS_OS")),         V(89, s.OSName),
    };
}

std::vector<InfoRow> DiskRows(const QVSystemInfo& s)
{
    return {
        H(9, QStringLiteral("S.M.A.R.T.")),
        V(25, s.SmartEnabled ? QStringLiteral("Supported and Enabled")
                             : QStringLiteral("Don't Supported or not Enabled")),
        H(41, LT("_HDD_MODEL")),
        V(57, s.DiskModel),
        H(73, LT("_HDD_SERIAL")),
        V(89, s.DiskSerial),
        H(105, LT("_HDD_FIRMWARE")),
        V(121, s.DiskFirmware),
    };
}

std::vector<InfoRow> LibraryRows(const QVSystemInfo& s)
{
    const DllInfo& l = s.LibraryInfo;
    return {
        H(9, LT("_INF_VERSION")), V(25, Short(l.Version)),       H(41, LT("_INF_DATE")), V(57, Short(l.Date)),
        H(73, LT("_INF_COMPAT")), V(89, Short(l.Compatibility)), H(105, LT("_INF_OS")),  V(121, Short(l.OS)),
    };
}

} // namespace

// Works by comparing the text with the language table's entries, so the caller must pass a text
// that came from the same language. A text that matches nothing gives an empty list, for which
// PaintInfoPages leaves a cleared page.
std::vector<InfoPageRef> InfoPagesFor(const QString& text, int batteryTag, const QVSystemInfo& info)
{
    std::vector<InfoPageRef> pages;
    const struct {
        const char* key;
        InfoPageKind kind;
    } categories[] = {
        {"CPU_Info", InfoPageKind::Cpu},         {"RAM_Info", InfoPageKind::Ram},
        {"DD_Info", InfoPageKind::Display},      {"SYS_Info", InfoPageKind::System},
        {"HDD_Info", InfoPageKind::Disk},        {"PS_Info", InfoPageKind::PowerSupply},
        {"INF_Info", InfoPageKind::Library},
    };
    // The search goes on after a match: should two keys have the same wording in a language, both
    // pages are listed and painted in this order, the later over the earlier.
    for (const auto& c : categories)
        if (text == LT(c.key))
            pages.push_back({c.kind, 0});
    // The two batteries share their page captions, so the tag alone tells them apart: 1 is slot 0
    // and 2 is slot 1. With another tag the captions give no page.
    if (batteryTag == 1 || batteryTag == 2) {
        const int slot = batteryTag - 1;
        if (text == LT("PS_B_Info"))
            pages.push_back({InfoPageKind::BatteryBasic, slot});
        if (text == LT("PS_A_Info"))
            pages.push_back({InfoPageKind::BatteryAdvanced, slot});
    }
    // A battery's own entry, the text followed by 1 or 2, has a page only while its slot is empty.
    for (int slot = 0; slot < 2; ++slot)
        if (text == LT("PS_BATTERIES") + QString::number(slot + 1) && !info.BatterySlot[slot].Present)
            pages.push_back({InfoPageKind::NotAvailable, slot});
    return pages;
}

std::vector<InfoRow> InfoPageRows(const InfoPageRef& page, const QVSystemInfo& info, const QLocale& locale,
                                  int pageWidth)
{
    switch (page.Kind) {
    case InfoPageKind::Cpu:
        // The list may use the width less the 9 pixels left of a value and the 4 of the right
        // frame: 400 leaves 387. Without a given width the page is measured first; that cannot
        // recurse, because InfoPageWidthFor builds the processor's rows through CpuRows and does
        // not come back here for them.
        return CpuRows(info, locale, (pageWidth > 0 ? pageWidth : InfoPageWidthFor(info, InfoPageWidth)) - 9 - 4);
    case InfoPageKind::Ram: return RamRows(info, locale);
    case InfoPageKind::Display: return DisplayRows(info);
    case InfoPageKind::System: return SystemRows(info);
    case InfoPageKind::Disk: return DiskRows(info);
    case InfoPageKind::PowerSupply: return PowerSupplyRows(info);
    case InfoPageKind::Library: return LibraryRows(info);
    // The mask keeps the index inside the two-slot array whatever number the reference carries.
    case InfoPageKind::BatteryBasic: return BasicRows(info.BatterySlot[page.Slot & 1], locale);
    case InfoPageKind::BatteryAdvanced: return AdvancedRows(info.BatterySlot[page.Slot & 1], locale);
    case InfoPageKind::NotAvailable: return {H(9, LT("_PS_NOCURBAT"))};
    }
    // Reached only for a value that matches none of the cases; it yields a page without rows.
    return {};
}

// Starts from the minimum and only ever widens: first for the longest row of the pages, then for
// the height of the processor's page.
int InfoPageWidthFor(const QVSystemInfo& info, int minimum)
{
    const QFontMetrics heading(LabelFont(InfoHeadingPixels));
    const QFontMetrics value(LabelFont(InfoValuePixelsNow()));
    int width = minimum;
    const InfoPageKind kinds[] = {InfoPageKind::Cpu,          InfoPageKind::Ram,         InfoPageKind::Display,
                                  InfoPageKind::System,       InfoPageKind::Disk,        InfoPageKind::PowerSupply,
                                  InfoPageKind::Library,      InfoPageKind::NotAvailable};
    auto widen = [&](const InfoPageRef& page) {
        // The list of extensions takes the width the other rows give: it is
        // broken into lines of that width.
        const std::vector<InfoRow> rows = page.Kind == InfoPageKind::Cpu
                                              ? CpuRows(info, QLocale(), std::numeric_limits<int>::max())
                                              : InfoPageRows(page, info);
        for (const InfoRow& row : rows) {
            // With an unlimited width the list stays in one line equal to CpuExtensions, so this
            // comparison finds it. Counting it would make the page as wide as the whole unbroken
            // list.
            if (page.Kind == InfoPageKind::Cpu && !row.Heading && row.Text == info.CpuExtensions)
                continue;
            const int x = row.Heading ? 17 : 9;
            const int advance = (row.Heading ? heading : value).horizontalAdvance(row.Text);
            // The 6 pixels after the text hold the 4 of the frame and 2 to spare. An advance of
            // 300 asks for 315 as a value and 323 as a heading.
            width = std::max(width, x + advance + 6);
        }
    };
    for (const InfoPageKind kind : kinds)
        widen({kind, 0});
    // An empty slot's battery pages are left out of the measuring; the page for a missing battery
    // was already counted above.
    for (int slot = 0; slot < 2; ++slot)
        if (info.BatterySlot[slot].Present) {
            widen({InfoPageKind::BatteryBasic, slot});
            widen({InfoPageKind::BatteryAdvanced, slot});
        }
    // Wider still while the list of extensions, broken into lines of the
    // width, takes the processor's page past its bottom (the page box's
    // inside edge, 4 pixels above its bottom); at most 4 times the design's
    // width, where a list of any length breaks into the page's rows.
    const auto bottom = [&](int w) {
        int b = 0;
        // Takes the lowest edge of all rows, headings and values having different heights. The
        // width passed on is reduced exactly as in InfoPageRows, so the breaks tried here are
        // those the painted page will have.
        for (const InfoRow& row : CpuRows(info, QLocale(), w - 9 - 4))
            b = std::max(b, row.Y + (row.Heading ? heading : value).height());
        return b;
    };
    // A wider page can need fewer extension lines, and each line saved lifts the rows after it by
    // 16 pixels. The first test ends the loop even if the page never fits, as could happen with a
    // large font.
    while (width < 4 * InfoPageWidth && bottom(width) > InfoPageHeight - 4 - 1)
        width += 16;
    return width;
}

void PaintInfoPages(QPainter& p, const QSize& box, const std::vector<InfoPageRef>& pages, const QVSystemInfo& info)
{
    PaintPanelFrame(p, box);
    // Clear the page inside the frame: (4, 4) to (W - 4, H - 4), right and
    // bottom edges excluded.
    p.fillRect(QRect(4, 4, box.width() - 8, box.height() - 8), qvcolor::Window);
    const QFont heading = LabelFont(InfoHeadingPixels);
    const QFont value = LabelFont(InfoValuePixelsNow());
    // Pages are painted in list order onto the same area, so where cells overlap the last page
    // shows.
    for (const InfoPageRef& page : pages) {
        // The box is as wide as the window made it: its rows are not
        // measured again at every paint.
        for (const InfoRow& row : InfoPageRows(page, info, QLocale(), box.width())) {
            const QFont& f = row.Heading ? heading : value;
            const QFontMetrics fm(f);
            const int x = row.Heading ? 17 : 9;
            // The text's cell is filled with the page colour first, so a page
            // painted over another replaces the texts it covers.
            p.fillRect(QRect(x, row.Y, fm.horizontalAdvance(row.Text), fm.height()), qvcolor::Window);
            p.setFont(f);
            p.setPen(qvcolor::Frame);
            // The row's Y is the top of its text, while drawText expects the baseline, hence the
            // added ascent.
            p.drawText(x, row.Y + fm.ascent(), row.Text);
        }
    }
}
