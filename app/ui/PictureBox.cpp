/*
 * Stores a picture, schedules a repaint when it is set, and draws it unscaled; null draws nothing.
 */
#include "ui/PictureBox.h"

#include <QPainter>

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
    p.drawImage(QPoint(0, 0), picture_);
}
