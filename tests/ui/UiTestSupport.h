// Helpers of the window tests: rendering into images and reading pixels.
#pragma once

#include "DescribedMachine.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace uitest {

// A colour no routine paints, so untouched pixels can be told apart.
inline const QColor Sentinel{0x12, 0x34, 0x56};

inline QImage Render(const QSize& size, const std::function<void(QPainter&)>& paint)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Sentinel);
    QPainter p(&img);
    paint(p);
    p.end();
    return img;
}

inline QImage Grab(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor At(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

inline QString Hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Whether the pixel is part of the frame outline of a w x h box at (0, 0).
inline bool OnFrame(int x, int y, int w, int h)
{
    if ((x == 1 || x == w - 2) && y >= 3 && y <= h - 4)
        return true;
    if ((y == 1 || y == h - 2) && x >= 3 && x <= w - 4)
        return true;
    return (x == 2 || x == w - 3) && (y == 2 || y == h - 3);
}

using qvtest::LoadDefaultTexts;

} // namespace uitest
