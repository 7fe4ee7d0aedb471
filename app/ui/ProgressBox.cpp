/*
 * Paints the start-up progress panel, reading the globals SplashProgress and StatusMessage at each
 * paint event, so new values show only after a repaint.
 */
#include "ui/ProgressBox.h"
#include "platform/Guarded.h"

#include "core/qvVars.h"
#include "ui/Painting.h"

#include <QPainter>

void PaintProgress(QPainter& p, const QSize& box, int progress, const QString& message, const QFont& font)
{
    BeginAliased(p);
    PaintPanelFrame(p, box);
    PaintBar(p, box, BarRight(box.width(), progress), progress > 0);
    // Last, so that the bar does not cover the text.
    DrawCentredText(p, box, message, font);
}

TProgressBox::TProgressBox(QWidget* parent) : QWidget(parent) {}

void TProgressBox::paintEvent(QPaintEvent*)
{
    Guarded("progress", [&] {
        QPainter p(this);
        PaintProgress(p, size(), SplashProgress, StatusMessage, font());
    });
}
