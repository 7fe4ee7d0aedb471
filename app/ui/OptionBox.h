// A check box drawn as a framed square, bound to a flag.  The painting is
// a plain function that tests call on an image.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

// The option box: frame, then when checked a white square outline at 3 and
// W - 4 around a #0099FF fill, and a white tick over the fill.
void PaintOptionBox(QPainter& p, const QSize& box, bool checked);
// The tick alone (boxes of 12 x 12 pixels and more).
void PaintOptionTick(QPainter& p, const QSize& box);

// A click (press and release inside, left button) inverts the flag and
// calls OnToggled.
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
