/*
 * Draws one battery's gauge from two values, its presence and its percent. The widget fetches both
 * through its replaceable sources at the start of a paint and hands them to PaintGauge, which
 * keeps no state and works on any painter.
 */
#include "ui/GaugeBox.h"
#include "platform/Guarded.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "ui/Painting.h"

#include "QVbattery.h"

#include <QFontMetrics>
#include <QPainter>

QString GaugeText(bool present, uint8_t percent)
{
    if (!present)
        return LT("Unavailable");
    if (percent == QV_UNKNOWN_PERCENT)
        return LT("UnknownStatus");
    return QString::number(percent) + QLatin1Char('%');
}

int GaugeTextX(const QSize& box, const QString& text, const QFont& font)
{
    QFont f = font;
    // Measured bold because the gauge text is drawn bold; the plain width could give a different
    // start.
    f.setBold(true);
    return CentredTextX(box.width(), QFontMetrics(f).horizontalAdvance(text));
}

void PaintGauge(QPainter& p, const QSize& box, bool present, uint8_t percent, const QFont& font)
{
    BeginAliased(p);
    PaintPanelFrame(p, box);
    const bool known = present && percent != QV_UNKNOWN_PERCENT;
    const int right = BarRight(box.width(), known ? percent : 100);
    PaintBar(p, box, right, percent > 0);
    DrawCentredText(p, box, GaugeText(present, percent), font);
}

TGaugeBox::TGaugeBox(QWidget* parent, int battery) : QWidget(parent), battery_(battery)
{
    PercentSource = &TGaugeBox::LibraryPercent;
    // The mask keeps the index within the two slots: an even number reads slot 0, an odd one slot
    // 1.
    PresentSource = [](int n) { return SystemInfo.BatterySlot[n & 1].Present != 0; };
}

uint8_t TGaugeBox::LibraryPercent(int battery)
{
    // The percent counts whatever the result code says: a battery without a
    // serial number or a known chemistry still has its charge.
    // QV_UNKNOWN_PERCENT alone means there is none.
    uint8_t percent = QV_UNKNOWN_PERCENT;
    // If the call writes nothing, the preset QV_UNKNOWN_PERCENT is what the caller gets.
    QV_GetBatteryLifePercent(uint32_t(battery), &percent);
    return percent;
}

void TGaugeBox::paintEvent(QPaintEvent*)
{
    Guarded("gauge", [&] {
        // Calling an empty std::function throws, so a source set to nothing counts as unknown or
        // absent.
        const uint8_t percent = PercentSource ? PercentSource(battery_) : QV_UNKNOWN_PERCENT;
        const bool present = PresentSource ? PresentSource(battery_) : false;
        QPainter p(this);
        PaintGauge(p, size(), present, percent, font());
    });
}
