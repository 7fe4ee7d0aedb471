// The shared look of the program's windows: the striped background tile,
// the white panel frame, the window fonts and the colours.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

class QPainter;

namespace qvcolor {
inline const QColor Window{0x00, 0x66, 0xFF};  // every window's colour
inline const QColor Bar{0x00, 0x99, 0xFF};     // gauge, progress and option fill
inline const QColor Frame{0xFF, 0xFF, 0xFF};   // frames, captions, texts
} // namespace qvcolor

// Register the font faces the windows ask for ("MS Sans Serif" becomes the
// metric-compatible "Liberation Sans").  Call once after the application
// object exists.
void InstallFontSubstitutions();

// The windows' default face: "MS Sans Serif", 11 pixels high.
QFont WindowDefaultFont();
// The label face: "Arial" at the given pixel height.
QFont LabelFont(int pixelHeight);

// A dialog window of ours: its caption, fixed client size, the window font
// and background colour, centred on the primary screen.
void SetUpDialogWindow(QWidget* window, const QString& caption, const QSize& size);

// The 500 x 4, 24-bit tile, one colour per row.
QImage BuildBackgroundTile();
// The tile's row colours, top to bottom.
QColor BackgroundTileRow(int row);

// Fill a box of the given size with copies of BackgroundTile (height div 4
// + 1 copies, at rows 0, 4, 8, ...).
void PaintBackground(QPainter& p, const QSize& box);
// Same with an explicit tile (tests).
void PaintBackgroundWith(QPainter& p, const QSize& box, const QImage& tile);

// The white rounded frame along the box's own edges; nothing else of the
// box is touched.  Leaves the painter's pen white.
void PaintPanelFrame(QPainter& p, const QSize& box);
// The same outline for a rectangle anywhere on the canvas (the button frame).
void PaintFrameOutline(QPainter& p, const QRect& r);

// Right edge of a bar over a box W pixels wide at the given percent:
// (W - 3) / 100 * percent in floating point, rounded half to even.
int BarRight(int boxWidth, int percent);
// Fill the bar rectangle (3, 3) - (right, H - 3), right and bottom edges
// excluded, when percent is above 0.
void PaintBar(QPainter& p, const QSize& box, int right, bool draw);

// Left edge of a text centred over column (W - 3) div 2.
int CentredTextX(int boxWidth, int textWidth);

// No antialiasing and no smooth scaling, so one-pixel lines land on exact
// pixels; every paint box paints so.
void BeginAliased(QPainter& p);
// The text of a gauge or progress bar: bold white, no background, centred
// (CentredTextX) with its top at y = 6; nothing for an empty text.
void DrawCentredText(QPainter& p, const QSize& box, const QString& text, const QFont& font);
