/*
 * Runs the owner's OnPaint callback with an aliased painter and the widget's size; without one,
 * nothing is painted.
 */
#include "ui/PaintBox.h"
#include "platform/Guarded.h"
#include "ui/Painting.h"

#include <QPainter>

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
