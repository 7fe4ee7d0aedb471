/*
 * Keeps the icon as data: Shapes() builds a list from back to front, and Render() and Svg() walk
 * it in the same order, so later shapes cover earlier ones in both outputs. Positions, gradient
 * ends and stroke widths are in canvas units; Render() scales the painter to the requested size,
 * while Svg() leaves scaling to the viewBox. Both treat a fill with one stop as a plain colour and
 * otherwise build a gradient, and that test has to stay the same in both or the PNG and SVG would
 * differ.
 */
#include "AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace appicon {

namespace {

Fill Solid(const QColor& c)
{
    Fill f;
    f.Stops = {{0.0, c}};
    return f;
}

Fill Vertical(double y0, double y1, std::vector<std::pair<double, QColor>> stops)
{
    Fill f;
    f.Stops = std::move(stops);
    f.Y0 = y0;
    f.Y1 = y1;
    return f;
}

// The default width of 0 means no outline: both outputs test the width, not the stroke colour.
Shape Rounded(const QRectF& r, double radius, Fill fill, QColor stroke = Qt::transparent, double width = 0)
{
    Shape s;
    s.Type = Shape::Kind::RoundedRect;
    s.Rect = r;
    s.Radius = radius;
    s.Paint = std::move(fill);
    s.Stroke = stroke;
    s.StrokeWidth = width;
    return s;
}

QBrush Brush(const Fill& f)
{
    if (f.Stops.size() == 1)
        return QBrush(f.Stops.front().second);
    // The gradient ends are canvas coordinates, so they follow the painter's scale along with the
    // shape.
    QLinearGradient g(QPointF(0, f.Y0), QPointF(0, f.Y1));
    for (const auto& [at, c] : f.Stops)
        g.setColorAt(at, c);
    return QBrush(g);
}

QString Num(double v)
{
    // Six significant digits without trailing zeros, and a point as decimal sign in any locale: an
    // alpha of 160 (160/255) becomes 0.627451.
    return QString::number(v, 'g', 6);
}

QString Hex(const QColor& c)
{
    // The alpha is dropped here, so callers write it as a separate opacity attribute.
    return c.name(QColor::HexRgb).toUpper();
}

} // namespace

std::vector<Shape> Shapes()
{
    std::vector<Shape> s;
    // The tile, in the blues of the banner.
    s.push_back(Rounded(QRectF(12, 12, 232, 232), 44,
                        Vertical(12, 244, {{0.0, QColor(0x00, 0x3C, 0xA8)},
                                           {0.55, QColor(0x00, 0x66, 0xFF)},
                                           {1.0, QColor(0x00, 0x4E, 0xD0)}}),
                        QColor(0x00, 0x2A, 0x7A), 4));
    // The battery: terminal, body, five cells.
    s.push_back(Rounded(QRectF(204, 104, 22, 48), 6, Solid(Qt::white)));
    // Drawn after the terminal, so the outline, reaching 5 units outside the rectangle, covers the
    // terminal's left end.
    s.push_back(Rounded(QRectF(34, 76, 170, 104), 16, Solid(QColor(0x00, 0x30, 0x90, 160)), Qt::white, 10));
    const double left = 52, top = 94, height = 68, gap = 6, cells = 5;
    // The cells keep 18 units from the body's edges: (204 - 18 - 52 - 6 * 4) / 5 = 22, so they
    // start at 52, 80, 108, 136 and 164 and the last ends at 186.
    const double width = (204 - 18 - left - gap * (cells - 1)) / cells;
    for (int i = 0; i < cells; ++i) {
        const QRectF c(left + i * (width + gap), top, width, height);
        if (i < 3)
            s.push_back(Rounded(c, 4, Vertical(top, top + height, {{0.0, QColor(0x9C, 0xF0, 0xFF)},
                                                                   {1.0, QColor(0x00, 0xAA, 0xFF)}})));
        else
            s.push_back(Rounded(c, 4, Solid(QColor(255, 255, 255, 48))));
    }
    // The bolt across it.
    Shape bolt;
    bolt.Type = Shape::Kind::Polygon;
    // The last point joins back to the first, so the start is not repeated.
    bolt.Points = {{150, 40}, {84, 138}, {122, 138}, {100, 216}, {174, 112}, {136, 112}, {166, 40}};
    bolt.Paint = Solid(QColor(0xFF, 0xD4, 0x2A));
    bolt.Stroke = QColor(0x40, 0x30, 0x00);
    bolt.StrokeWidth = 6;
    s.push_back(bolt);
    return s;
}

QImage Render(const std::vector<Shape>& shapes, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales pens as well as shapes: at size 48 the factor is 0.1875 and the battery's 10-unit
    // outline becomes 1.875 pixels wide.
    p.scale(double(size) / CanvasSize, double(size) / CanvasSize);
    for (const Shape& s : shapes) {
        p.setBrush(Brush(s.Paint));
        // The pen stays set between shapes, so NoPen is needed or a cell would inherit the white
        // outline of the body.
        if (s.StrokeWidth > 0)
            p.setPen(QPen(s.Stroke, s.StrokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        else
            p.setPen(Qt::NoPen);
        if (s.Type == Shape::Kind::RoundedRect)
            p.drawRoundedRect(s.Rect, s.Radius, s.Radius);
        else
            p.drawPolygon(QPolygonF(QList<QPointF>(s.Points.begin(), s.Points.end())));
    }
    p.end();
    return img;
}

QString Svg(const std::vector<Shape>& shapes)
{
    QString defs, body;
    // Numbers the gradient ids; solid fills use none, so the tile gets g1 and the three lit cells
    // g2 to g4.
    int gradients = 0;
    for (const Shape& s : shapes) {
        QString fill;
        if (s.Paint.Stops.size() == 1) {
            const QColor& c = s.Paint.Stops.front().second;
            fill = QStringLiteral("fill=\"%1\"").arg(Hex(c));
            if (c.alpha() != 255)
                fill += QStringLiteral(" fill-opacity=\"%1\"").arg(Num(c.alphaF()));
        } else {
            const QString id = QStringLiteral("g%1").arg(++gradients);
            // userSpaceOnUse makes y1 and y2 canvas coordinates; the SVG default would read them
            // relative to the shape's box.
            defs += QStringLiteral("    <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                                   "x1=\"0\" y1=\"%2\" x2=\"0\" y2=\"%3\">\n")
                        .arg(id, Num(s.Paint.Y0), Num(s.Paint.Y1));
            for (const auto& [at, c] : s.Paint.Stops) {
                defs += QStringLiteral("      <stop offset=\"%1\" stop-color=\"%2\"").arg(Num(at), Hex(c));
                if (c.alpha() != 255)
                    defs += QStringLiteral(" stop-opacity=\"%1\"").arg(Num(c.alphaF()));
                defs += QStringLiteral("/>\n");
            }
            defs += QStringLiteral("    </linearGradient>\n");
            fill = QStringLiteral("fill=\"url(#%1)\"").arg(id);
        }
        QString stroke;
        if (s.StrokeWidth > 0) {
            stroke = QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\" stroke-linejoin=\"miter\"")
                         .arg(Hex(s.Stroke), Num(s.StrokeWidth));
            if (s.Stroke.alpha() != 255)
                stroke += QStringLiteral(" stroke-opacity=\"%1\"").arg(Num(s.Stroke.alphaF()));
        }
        if (s.Type == Shape::Kind::RoundedRect) {
            body += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6%7/>\n")
                        .arg(Num(s.Rect.x()), Num(s.Rect.y()), Num(s.Rect.width()), Num(s.Rect.height()),
                             Num(s.Radius), fill, stroke);
        } else {
            QString points;
            // Pairs are separated by a space, with none before the first: "150,40 84,138".
            for (const QPointF& pt : s.Points)
                points += (points.isEmpty() ? QString() : QStringLiteral(" ")) + Num(pt.x()) + QLatin1Char(',') +
                          Num(pt.y());
            body += QStringLiteral("  <polygon points=\"%1\" %2%3/>\n").arg(points, fill, stroke);
        }
    }
    const QString size = QString::number(CanvasSize);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                          "viewBox=\"0 0 %1 %1\">\n"
                          "  <title>Quorvel</title>\n"
                          "  <defs>\n%2  </defs>\n%3</svg>\n")
        .arg(size, defs, body);
}

} // namespace appicon
