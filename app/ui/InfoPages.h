// The pages of the system information window: which pages a category
// shows, the rows of each page (texts and places) from the system
// information record, and their painting.  Plain functions that tests call
// on a record and an image.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

#include <cstdint>
#include <vector>

#include "core/FigureText.h"
#include "core/qvTypes.h"

class QPainter;

enum class InfoPageKind {
    Cpu,
    Ram,
    Display,
    System,
    Disk,
    PowerSupply,
    Library,
    BatteryBasic,    // of Slot
    BatteryAdvanced, // of Slot
    NotAvailable,    // "Battery not available"
};

struct InfoPageRef {
    InfoPageKind Kind;
    int Slot = 0; // battery pages: 0 or 1
    bool operator==(const InfoPageRef&) const = default;
};

// One text of a page: its top y in page pixels, heading (13 pixels at
// x = 17) or value (InfoValuePixelsNow at x = 9).
struct InfoRow {
    int Y = 0;
    bool Heading = false;
    QString Text;
    bool operator==(const InfoRow&) const = default;
};

// The pages a selected node paints, in painting order.  The node's text is
// compared exactly with each category text, each test on its own (two
// categories with one text paint both pages); battery tag 1 or 2 selects
// the slot of the Basic and Advanced nodes; the Battery1/Battery2 node of
// an absent slot gives the not-available page.
std::vector<InfoPageRef> InfoPagesFor(const QString& nodeText, int batteryTag, const QVSystemInfo& info);

// The rows of a page from the record, in the user's number format, for a
// page box `pageWidth` wide (0: as wide as InfoPageWidthFor makes it).
std::vector<InfoRow> InfoPageRows(const InfoPageRef& page, const QVSystemInfo& info,
                                  const QLocale& locale = QLocale(), int pageWidth = 0);

// Tenths as a number in general format: no trailing zeros, no decimal
// point for whole numbers, the locale's decimal separator ("30.2", "-0.5").
QString TenthsText(int64_t tenths, const QLocale& locale = QLocale());
// `_PS_NOTC` for 0xFFFFFFFF, else tenths of a kelvin / 10 - 273 and "C"
// (3032 gives "30.2C", 2731 gives "0.1C").
QString InfoTemperatureText(uint32_t tenthsKelvin, const QLocale& locale = QLocale());
// A capacity row: label " : " value; in mWh also `_PS_MWH`, "  (", the mAh
// figure (value / (voltage / 1000), rounded half to even), `_PS_MAH`, ")",
// the mAh figure left out when the design voltage is unknown.
QString InfoCapacityRow(const QString& label, uint32_t value, bool relative, int32_t designVoltage);
// The design-capacity row: InfoCapacityRow, or label " : "
// `_PS_NOTSUPPORTED` for a battery that gives no design capacity (0 in mWh).
QString InfoDesignCapacityRow(uint32_t designed, bool relative, int32_t designVoltage);
// The current-voltage row: label " : " volts "V", or `_PS_NOTSUPPORTED`
// for the library's unknown-voltage marker.
QString InfoCurrentVoltageRow(uint32_t voltage, const QLocale& locale = QLocale());
// The designed-voltage row: label " : " volts "V", or `_PS_NOTSUPPORTED`
// for an unknown design voltage.
QString InfoDesignVoltageRow(int32_t designVoltage, const QLocale& locale = QLocale());
// A shader version, or the given "not supported" text for exactly "0.0".
QString InfoShaderText(const QString& version, const QString& noneText);

// The processor's extension text in lines no wider than maxWidth, as `advance` measures
// a text: the text itself when it fits; else broken before an entry's "| ",
// and inside an entry wider than a line after one of its ", ", each line
// without its trailing space.  A piece wider than a line stands alone.
QStringList InfoExtensionLines(const QString& text, int maxWidth, const std::function<int(const QString&)>& advance);

// The unit names of the pages' sizes and frequencies in the current
// language.
FigureUnits InfoUnits();

// The page box: frame, cleared inside, then each page's rows.
void PaintInfoPages(QPainter& p, const QSize& box, const std::vector<InfoPageRef>& pages, const QVSystemInfo& info);

// The pixel heights of the page fonts: headings 13 pixels; values at least
// 12 (about 9 points, readable beside the tree's 13) and as large as the
// desktop's smallest readable font up to the headings' 13, which the rows,
// 16 pixels apart, hold.
constexpr int InfoHeadingPixels = 13;
constexpr int InfoValuePixels = 12;
constexpr int InfoValueMaxPixels = 13;
// The value font's pixel height for a desktop whose smallest readable font
// is that many pixels high.
int InfoValuePixelsFor(int desktopSmallPixels);
// The same for this desktop (Qt's SmallestReadableFont).
int InfoValuePixelsNow();

// The page box's width that shows every row of every page of the record
// uncut in the current language: the widest row from its x, 6 pixels to
// the frame's inside edge, at least `minimum`.
int InfoPageWidthFor(const QVSystemInfo& info, int minimum);
// The design's page width, the narrowest the page box is: a list of
// extensions is broken into lines that fit it, a value row's text standing
// from x = 9 to 4 pixels before the frame.
constexpr int InfoPageWidth = 241;
// The page box's height.
constexpr int InfoPageHeight = 281;
constexpr int InfoValueTextWidth = InfoPageWidth - 9 - 4;
