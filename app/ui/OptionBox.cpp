#include "ui/OptionBox.h"
#include "platform/Guarded.h"
#include "ui/Painting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

void PaintOptionBox(QPainter& p, const QSize& box, bool checked)
{
    BeginAliased(p);
    PaintPanelFrame(p, box);
    if (!checked || box.width() < 7 || box.height() < 7)
        return;
    // The rectangle (3, 3) - (W - 3, H - 3), right and bottom excluded,
    // outlined with the pen the frame left white.
    p.setBrush(qvcolor::Bar);
    p.fillRect(QRect(3, 3, box.width() - 6, box.height() - 6), qvcolor::Frame);
    if (box.width() > 8 && box.height() > 8)
        p.fillRect(QRect(4, 4, box.width() - 8, box.height() - 8), qvcolor::Bar);
    PaintOptionTick(p, box);
}

void PaintOptionTick(QPainter& p, const QSize& box)
{
    const int w = box.width(), h = box.height();
    if (w < 12 || h < 12)
        return;
    // A white tick over the fill, inside the square outline: its short arm
    // down from the left, its long arm up to the right, 2 pixels thick on
    // the 20-pixel box.
    p.save();
    QPen pen(qvcolor::Frame);
    pen.setWidth(std::max(2, std::min(w, h) / 10));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPoint tick[] = {{w * 6 / 20, h * 10 / 20}, {w * 9 / 20, h * 13 / 20}, {w * 14 / 20, h * 7 / 20}};
    p.drawPolyline(tick, 3);
    p.restore();
}

TOptionBox::TOptionBox(QWidget* parent, uint8_t* flag) : QWidget(parent), flag_(flag) {}

void TOptionBox::paintEvent(QPaintEvent*)
{
    Guarded("option box", [&] {
        QPainter p(this);
        PaintOptionBox(p, size(), flag_ && *flag_);
    });
}

void TOptionBox::mousePressEvent(QMouseEvent* e)
{
    pressInside_ = e->button() == Qt::LeftButton;
}

void TOptionBox::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click = pressInside_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressInside_ = false;
    if (!click || !flag_)
        return;
    Guarded("option box", [&] {
        *flag_ = *flag_ ? 0 : 1;
        update();
        if (OnToggled)
            OnToggled();
    });
}
