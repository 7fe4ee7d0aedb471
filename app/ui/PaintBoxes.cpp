/*
 * Paints the program's small custom widgets and handles their mouse input. The drawing is in plain
 * functions that get a painter, a size and values; the paint events collect the current values and
 * pass them on, so a changed value shows only at the next repaint. The gauge asks its two source
 * callbacks, while the progress box reads the shared SplashProgress and StatusMessage. The
 * background box hands mouse positions and clicks to its button bar, and the option box flips a
 * flag owned elsewhere.
 */
#include "ui/PaintBoxes.h"
#include "ui/Guarded.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "ui/Painting.h"

#include "QVbattery.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <exception>
#include <cstdio>

namespace {

// Without antialiasing, one-pixel frames and bar edges land on whole pixels instead of blending
// into their neighbours.
void BeginAliased(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Bold white text, no background, placed by the top of its cell.
void DrawCentredText(QPainter& p, const QSize& box, const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return;
    QFont f = font;
    f.setBold(true);
    p.setFont(f);
    p.setBrush(Qt::NoBrush);
    p.setPen(qvcolor::Frame);
    // Measured after bold is set, since bold text is wider and would otherwise sit off centre.
    const QFontMetrics fm(f);
    // drawText takes the baseline; adding the ascent puts the top of the text at 6.
    p.drawText(CentredTextX(box.width(), fm.horizontalAdvance(text)), 6 + fm.ascent(), text);
}

} // namespace

QString GaugeText(bool present, uint8_t percent)
{
    // Absence is tested first, so an empty bay reads as unavailable whatever its percent.
    if (!present)
        return LT("Unavailable");
    if (percent == QV_UNKNOWN_PERCENT)
        return LT("UnknownStatus");
    return QString::number(percent) + QLatin1Char('%');
}

// Repeats the bold font and the centring of DrawCentredText, so the result is where PaintGauge
// starts the text; a change to one must be made in both.
int GaugeTextX(const QSize& box, const QString& text, const QFont& font)
{
    QFont f = font;
    f.setBold(true);
    return CentredTextX(box.width(), QFontMetrics(f).horizontalAdvance(text));
}

void PaintGauge(QPainter& p, const QSize& box, bool present, uint8_t percent, const QFont& font)
{
    BeginAliased(p);
    PaintPanelFrame(p, box);
    const bool known = present && percent != QV_UNKNOWN_PERCENT;
    // An absent battery or an unknown percent gets the bar edge of 100. A present battery at 40
    // gets the edge for 40 and the text "40%".
    const int right = BarRight(box.width(), known ? percent : 100);
    PaintBar(p, box, right, percent > 0);
    DrawCentredText(p, box, GaugeText(present, percent), font);
}

void PaintProgress(QPainter& p, const QSize& box, int progress, const QString& message, const QFont& font)
{
    BeginAliased(p);
    PaintPanelFrame(p, box);
    PaintBar(p, box, BarRight(box.width(), progress), progress > 0);
    DrawCentredText(p, box, message, font);
}

void PaintOptionBox(QPainter& p, const QSize& box, bool checked)
{
    BeginAliased(p);
    PaintPanelFrame(p, box);
    // Below 7 pixels the inset of 3 on each side leaves no area to fill.
    if (!checked || box.width() < 7 || box.height() < 7)
        return;
    // The rectangle (3, 3) - (W - 3, H - 3), right and bottom excluded,
    // outlined with the pen the frame left white.
    p.setBrush(qvcolor::Bar);
    // The outline is what the second fill leaves uncovered: in a 20 x 20 box, 14 x 14 pixels in
    // the frame colour, then 12 x 12 in the bar colour, give a ring one pixel wide. At 7 or 8
    // pixels there is no room for the inner fill.
    p.fillRect(QRect(3, 3, box.width() - 6, box.height() - 6), qvcolor::Frame);
    if (box.width() > 8 && box.height() > 8)
        p.fillRect(QRect(4, 4, box.width() - 8, box.height() - 8), qvcolor::Bar);
}

// --- TPaintBox ----------------------------------------------------------------

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*)
{
    Guarded("paint", [&] {
        QPainter p(this);
        BeginAliased(p);
        if (OnPaint)
            OnPaint(p, size());
    });
}

TPanelBox::TPanelBox(QWidget* parent) : TPaintBox(parent)
{
    // The frame is just the initial callback; assigning another OnPaint replaces it.
    OnPaint = [](QPainter& p, const QSize& box) { PaintPanelFrame(p, box); };
}

// --- TBackgroundBox -----------------------------------------------------------

TBackgroundBox::TBackgroundBox(QWidget* parent, bool drawTile)
    : QWidget(parent), buttons_(this), drawTile_(drawTile)
{
    // Without tracking, Qt reports moves only while a button is held, and the bar would not learn
    // where the pointer hovers.
    setMouseTracking(true);
}

void TBackgroundBox::paintEvent(QPaintEvent*)
{
    Guarded("paint", [&] {
        QPainter p(this);
        BeginAliased(p);
        if (drawTile_)
            PaintBackground(p, size());
        else
            PaintPanelFrame(p, size());
        // Painted last, so the buttons lie over the tile or panel.
        buttons_.Paint(p);
    });
}

void TBackgroundBox::StorePosition(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    buttons_.MouseX = pos.x();
    buttons_.MouseY = pos.y();
}

void TBackgroundBox::mouseMoveEvent(QMouseEvent* e)
{
    StorePosition(e);
    update();
}

void TBackgroundBox::mousePressEvent(QMouseEvent* e)
{
    // The position goes first: MouseDown and MouseUp take no arguments, so the bar has only the
    // stored coordinates to go by.
    StorePosition(e);
    Guarded("button press", [&] { buttons_.MouseDown(); });
    update();
}

void TBackgroundBox::mouseReleaseEvent(QMouseEvent* e)
{
    StorePosition(e);
    Guarded("button action", [&] { buttons_.MouseUp(); });
    update();
}

// --- TGaugeBox ----------------------------------------------------------------

TGaugeBox::TGaugeBox(QWidget* parent, int battery) : QWidget(parent), battery_(battery)
{
    PercentSource = &TGaugeBox::LibraryPercent;
    // The mask keeps the slot index at 0 or 1: battery 2 would read slot 0.
    PresentSource = [](int n) { return SystemInfo.BatterySlot[n & 1].Present != 0; };
}

uint8_t TGaugeBox::LibraryPercent(int battery)
{
    // The percent counts whatever the result code says: a battery without a
    // serial number or a known chemistry still has its charge.
    // QV_UNKNOWN_PERCENT alone means there is none.
    uint8_t percent = QV_UNKNOWN_PERCENT;
    // If the call writes nothing, the initial value remains and the gauge shows the unknown text.
    QV_GetBatteryLifePercent(uint32_t(battery), &percent);
    return percent;
}

void TGaugeBox::paintEvent(QPaintEvent*)
{
    Guarded("gauge", [&] {
        // Without a source the percent counts as unknown and the battery as absent. The sources
        // are called again at every repaint.
        const uint8_t percent = PercentSource ? PercentSource(battery_) : QV_UNKNOWN_PERCENT;
        const bool present = PresentSource ? PresentSource(battery_) : false;
        QPainter p(this);
        PaintGauge(p, size(), present, percent, font());
    });
}

// --- TProgressBox -------------------------------------------------------------

TProgressBox::TProgressBox(QWidget* parent) : QWidget(parent) {}

void TProgressBox::paintEvent(QPaintEvent*)
{
    Guarded("progress", [&] {
        QPainter p(this);
        PaintProgress(p, size(), SplashProgress, StatusMessage, font());
    });
}

// --- TOptionBox ---------------------------------------------------------------

TOptionBox::TOptionBox(QWidget* parent, uint8_t* flag) : QWidget(parent), flag_(flag) {}

void TOptionBox::paintEvent(QPaintEvent*)
{
    Guarded("option box", [&] {
        QPainter p(this);
        // Without a flag the box is drawn unchecked, and clicks on it do nothing.
        PaintOptionBox(p, size(), flag_ && *flag_);
    });
}

void TOptionBox::mousePressEvent(QMouseEvent* e)
{
    pressInside_ = e->button() == Qt::LeftButton;
}

void TOptionBox::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt sends the release to the widget that got the press even when the pointer has left it, so
    // the position is checked: dragging out before letting go cancels the click.
    const bool click = pressInside_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressInside_ = false;
    if (!click || !flag_)
        return;
    Guarded("option box", [&] {
        *flag_ = *flag_ ? 0 : 1;
        // The flag has already changed by now, so OnToggled sees the new value. Any nonzero flag
        // becomes 0, and 0 becomes 1.
        update();
        if (OnToggled)
            OnToggled();
    });
}

// --- TPictureBox --------------------------------------------------------------

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent) {}

void TPictureBox::SetPicture(const QImage& image)
{
    picture_ = image;
    update();
}

void TPictureBox::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    // Drawn unscaled from the top left corner; a picture larger than the widget is clipped.
    p.drawImage(QPoint(0, 0), picture_);
}
