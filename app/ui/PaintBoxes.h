// Small paint boxes of the windows: each paints one thing on a QPainter
// (aliased, so one-pixel lines land on exact pixels).  The painting itself
// is in plain functions that tests call on an image.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/ButtonBar.h"

class QPainter;

// --- Paint routines -------------------------------------------------------

// The text a battery gauge shows: `Unavailable` for an absent slot,
// `UnknownStatus` for QV_UNKNOWN_PERCENT, else "<percent>%".
QString GaugeText(bool present, uint8_t percent);
// A battery gauge on a box: frame, bar to BarRight (full when absent or
// unknown, none at 0 %), the text bold and white, centred, at y = 6.
void PaintGauge(QPainter& p, const QSize& box, bool present, uint8_t percent, const QFont& font);
// Where the gauge or progress text starts (x) for a text in a font.
int GaugeTextX(const QSize& box, const QString& text, const QFont& font);

// The splash's progress panel: frame, bar to BarRight(progress), message
// centred at y = 6 over the bar.
void PaintProgress(QPainter& p, const QSize& box, int progress, const QString& message, const QFont& font);

// The option box: frame, then when checked a white square outline at 3 and
// W - 4 around a #0099FF fill.
void PaintOptionBox(QPainter& p, const QSize& box, bool checked);

// --- Widgets ----------------------------------------------------------------

// A paint box whose paint handler is a callback.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);
    std::function<void(QPainter&, const QSize&)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A framed panel (frame only).
class TPanelBox : public TPaintBox {
    Q_OBJECT
public:
    explicit TPanelBox(QWidget* parent);
};

// The whole-client background paint box: tile, then the button bar; the
// pointer goes to the bar (move, press, release), every event repaints.
class TBackgroundBox : public QWidget {
    Q_OBJECT
public:
    // drawTile false: frame only (the splash, before the tile exists).
    explicit TBackgroundBox(QWidget* parent, bool drawTile = true);
    TXKButtons& Buttons() { return buttons_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void StorePosition(QMouseEvent* e);
    TXKButtons buttons_;
    bool drawTile_;
};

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

// The splash's progress panel over StatusMessage and SplashProgress.
class TProgressBox : public QWidget {
    Q_OBJECT
public:
    explicit TProgressBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A check box drawn as a framed square, bound to a flag; a click (press
// and release inside, left button) inverts the flag and calls OnToggled.
class TOptionBox : public QWidget {
    Q_OBJECT
public:
    TOptionBox(QWidget* parent, uint8_t* flag);
    std::function<void()> OnToggled;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    uint8_t* flag_;
    bool pressInside_ = false;
};

// A picture control: the image drawn at its top-left corner, cut at the
// control's edges, nothing else painted.
class TPictureBox : public QWidget {
    Q_OBJECT
public:
    explicit TPictureBox(QWidget* parent);
    void SetPicture(const QImage& image);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
};
