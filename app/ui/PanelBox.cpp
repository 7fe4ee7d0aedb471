/*
 * Sets a paint box's callback to draw just the panel frame.
 */
#include "ui/PanelBox.h"
#include "ui/Painting.h"

TPanelBox::TPanelBox(QWidget* parent) : TPaintBox(parent)
{
    OnPaint = [](QPainter& p, const QSize& box) { PaintPanelFrame(p, box); };
}
