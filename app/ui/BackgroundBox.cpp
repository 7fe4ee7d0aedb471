/*
 * Hands paint and mouse events to the button bar, storing the pointer position before a press or
 * release reaches it, so that the bar tests the point of this event and not that of the last move.
 */
#include "ui/BackgroundBox.h"
#include "platform/Guarded.h"
#include "ui/Painting.h"

#include <QMouseEvent>
#include <QPainter>

TBackgroundBox::TBackgroundBox(QWidget* parent, bool drawTile)
    : QWidget(parent), buttons_(this), drawTile_(drawTile)
{
    // Without tracking, Qt reports moves only while a mouse button is held, and the hover look
    // would not follow the pointer.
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
