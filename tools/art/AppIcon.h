// The application icon: one list of shapes on a 256 x 256 canvas, painted
// into PNGs of any size and written out as SVG, so every size shows the
// same drawing.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

namespace appicon {

// A solid colour, or a vertical linear gradient from y0 to y1 (canvas units).
struct Fill {
    std::vector<std::pair<double, QColor>> Stops; // one stop: solid
    double Y0 = 0, Y1 = 0;
};

struct Shape {
    enum class Kind { RoundedRect, Polygon } Type = Kind::RoundedRect;
    QRectF Rect;                 // RoundedRect
    double Radius = 0;           // RoundedRect
    std::vector<QPointF> Points; // Polygon, closed
    Fill Paint;
    QColor Stroke = Qt::transparent;
    double StrokeWidth = 0;
};

constexpr int CanvasSize = 256;

// The icon: a blue tile, a battery with three of five cells lit and a bolt.
std::vector<Shape> Shapes();

// The shapes painted on a transparent size x size image.
QImage Render(const std::vector<Shape>& shapes, int size);

// The shapes as a standalone SVG document (C locale numbers, no fonts).
QString Svg(const std::vector<Shape>& shapes);

} // namespace appicon
