// A battery gauge: frame, bar and the life percent of one battery.  The
// painting is in plain functions that tests call on an image.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

// The text a battery gauge shows: `Unavailable` for an absent slot,
// `UnknownStatus` for QV_UNKNOWN_PERCENT, else "<percent>%".
QString GaugeText(bool present, uint8_t percent);
// A battery gauge on a box: frame, bar to BarRight (full when absent or
// unknown, none at 0 %), the text bold and white, centred, at y = 6.
void PaintGauge(QPainter& p, const QSize& box, bool present, uint8_t percent, const QFont& font);
// Where the gauge or progress text starts (x) for a text in a font.
int GaugeTextX(const QSize& box, const QString& text, const QFont& font);

// A battery gauge for battery n; asks the library for the life percent at
// every paint.
class TGaugeBox : public QWidget {
    Q_OBJECT
public:
    TGaugeBox(QWidget* parent, int battery);
    // Where the percent comes from (default: QV_GetBatteryLifePercent,
    // whatever its result code; QV_UNKNOWN_PERCENT when there is none).  Tests put a
    // fixed value here.
    std::function<uint8_t(int battery)> PercentSource;
    // Whether the slot holds a battery (default: the slot's Present flag).
    std::function<bool(int battery)> PresentSource;
    int Battery() const { return battery_; }
    static uint8_t LibraryPercent(int battery);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int battery_;
};
