// Draws the program's artwork: the 400 x 50 banner (8-bit palette), the
// two 190 x 90 splash logos and the seven 16 x 16 icons of the information
// window's tree.  Usage: qvart OUTPUT_DIR
// With --icon it draws the application icon instead: 48, 128 and 256 pixel
// PNGs and the scalable SVG.  Usage: qvart --icon OUTPUT_DIR
#include "AppIcon.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

// The size is in pixels, not points, so the lettering does not change with the screen's resolution
// setting.
QFont Face(int pixels, bool bold)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Fills r with the blue gradient and hatching. The hatching counts from 0 rather than from r's
// corner, so r has to start at the origin, as img.rect() does.
void Backdrop(QPainter& p, const QRect& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0x00, 0x3C, 0xA8));
    g.setColorAt(0.55, QColor(0x00, 0x66, 0xFF));
    g.setColorAt(1.0, QColor(0x00, 0x4E, 0xD0));
    p.fillRect(r, g);
    // Fine diagonal hatching.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // Each line rises at 45 degrees from the bottom edge to the top. Starting one height left of
    // the image covers the upper left corner too: for the banner x runs from -50.
    for (int x = -r.height(); x < r.width(); x += 6)
        p.drawLine(x, r.height(), x + r.height(), 0);
}

// A battery seen from the side, `level` of it charged (0..1).
void Battery(QPainter& p, const QRectF& body, double level)
{
    // The terminal sticks out to the right of `body`, so callers need to leave room: a body 26
    // high ending at x = 56 gets a terminal 4.68 wide, up to 60.68.
    const double nub = body.height() * 0.18;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRoundedRect(QRectF(body.right(), body.center().y() - body.height() * 0.22, nub, body.height() * 0.44), 1.5, 1.5);
    p.setPen(QPen(Qt::white, body.height() > 30 ? 3.0 : 2.0));
    p.setBrush(QColor(0, 0x30, 0x90, 160));
    // Drawn over the terminal so that the outline hides the joint between the two.
    p.drawRoundedRect(body, 4, 4);
    const double pad = body.height() > 30 ? 6 : 4;
    QRectF inner = body.adjusted(pad, pad, -pad, -pad);
    const int cells = 5;
    const double gap = 2.0;
    // The width left after four gaps is shared by five cells. In the banner the inside is 46 - 2 *
    // 4 = 38 wide, so a cell is (38 - 8) / 5 = 6.
    const double cw = (inner.width() - gap * (cells - 1)) / cells;
    for (int i = 0; i < cells; ++i) {
        QRectF c(inner.left() + i * (cw + gap), inner.top(), cw, inner.height());
        // A cell is lit when its middle lies at or below the level. The middles are 0.1, 0.3, 0.5,
        // 0.7 and 0.9, so 0.7 lights four cells and 0.6 lights three.
        const bool full = (i + 0.5) / cells <= level;
        QLinearGradient g(c.topLeft(), c.bottomLeft());
        if (full) {
            g.setColorAt(0, QColor(0x9C, 0xF0, 0xFF));
            g.setColorAt(1, QColor(0x00, 0xAA, 0xFF));
        } else {
            g.setColorAt(0, QColor(255, 255, 255, 40));
            g.setColorAt(1, QColor(255, 255, 255, 15));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(c);
    }
}

// `at` is the upper left corner of a square with side s, and the points are fractions of s. The
// drawn outline spans 0.10 to 0.85 of the width and the full height; its pen width stays 1.2 at
// any size.
void Bolt(QPainter& p, const QPointF& at, double s)
{
    QPainterPath path;
    path.moveTo(at + QPointF(0.55 * s, 0));
    path.lineTo(at + QPointF(0.10 * s, 0.55 * s));
    path.lineTo(at + QPointF(0.42 * s, 0.55 * s));
    path.lineTo(at + QPointF(0.25 * s, 1.0 * s));
    path.lineTo(at + QPointF(0.85 * s, 0.38 * s));
    path.lineTo(at + QPointF(0.52 * s, 0.38 * s));
    path.lineTo(at + QPointF(0.75 * s, 0));
    path.closeSubpath();
    p.setPen(QPen(QColor(0x40, 0x30, 0x00), 1.2));
    p.setBrush(QColor(0xFF, 0xD4, 0x2A));
    p.drawPath(path);
}

// `at` is the left end of the text's baseline, not its upper corner. The shadow is drawn first,
// 1.5 pixels right and down, so the text lies on top of it.
void ShadowText(QPainter& p, const QPointF& at, const QString& text, const QFont& f, const QColor& c)
{
    p.setFont(f);
    p.setPen(QColor(0, 0x20, 0x60, 200));
    p.drawText(at + QPointF(1.5, 1.5), text);
    p.setPen(c);
    p.drawText(at, text);
}

QImage Banner()
{
    // QPainter cannot draw on an indexed image, so the banner is painted in 32 bits and reduced to
    // a palette at the end.
    QImage img(400, 50, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    Backdrop(p, img.rect());
    Battery(p, QRectF(10, 11, 46, 26), 0.7);
    Bolt(p, QPointF(22, 8), 32);
    ShadowText(p, QPointF(72, 34), QStringLiteral("QUORVEL"), Face(28, true), Qt::white);
    ShadowText(p, QPointF(222, 22), QStringLiteral("battery life benchmark"), Face(13, false), QColor(0xDD, 0xEE, 0xFF));
    ShadowText(p, QPointF(222, 38), QStringLiteral("for Linux notebooks"), Face(11, false), QColor(0xAA, 0xCC, 0xFF));
    // A thin light rule along the bottom.
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    // The half-pixel y puts the one-pixel pen exactly on row 42; at a whole number antialiasing
    // would smear it over two rows.
    p.drawLine(QPointF(72, 42.5), QPointF(390, 42.5));
    // Painting has to be finished before the image is converted.
    p.end();
    // An 8-bit palette image, as the picture control stores it.
    return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

QImage BatteryLogo()
{
    QImage img(190, 90, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Backdrop(p, img.rect());
    // A white glow behind the battery that fades to nothing 70 pixels from its centre, so it
    // leaves no visible edge.
    QRadialGradient glow(QPointF(95, 38), 70);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(img.rect(), glow);
    Battery(p, QRectF(38, 12, 104, 46), 0.6);
    Bolt(p, QPointF(72, 6), 56);
    const QFont f = Face(16, true);
    const QString t = QStringLiteral("QUORVEL");
    // Measured in the font it is drawn with, to centre the text: a width of 80 would start it at
    // (190 - 80) / 2 = 55.
    const double w = QFontMetricsF(f).horizontalAdvance(t);
    ShadowText(p, QPointF((190 - w) / 2, 80), t, f, Qt::white);
    p.end();
    return img;
}

QImage LoadLogo()
{
    QImage img(190, 90, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Backdrop(p, img.rect());
    // A wire-frame sphere, tilted, as the load scene spins one.
    const QPointF c(58, 45);
    // The tilt is in radians, about 26 degrees, and turns the sphere around its horizontal axis.
    const double r = 34, tilt = 0.45;
    const double pi = std::numbers::pi;
    p.setBrush(Qt::NoBrush);
    // Five circles of latitude, from -60 to 60 degrees. The poles are left out, as a circle there
    // would shrink to a point.
    for (int lat = -60; lat <= 60; lat += 30) {
        const double phi = lat * pi / 180;
        QPainterPath path;
        // Steps of 5 degrees; point 72 falls on point 0 again and closes the curve.
        for (int i = 0; i <= 72; ++i) {
            const double th = i * 2 * pi / 72;
            const double x = r * std::cos(phi) * std::cos(th);
            const double y0 = r * std::sin(phi), z0 = r * std::cos(phi) * std::sin(th);
            // Rotates the point by the tilt and then drops its depth, a parallel projection. The
            // equator's nearest point has y0 = 0 and z0 = 34, so y is about -14.8.
            const double y = y0 * std::cos(tilt) - z0 * std::sin(tilt);
            // Image y grows downwards, hence the minus: that same point lands near y = 59.8.
            const QPointF pt(c.x() + x, c.y() - y);
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        p.setPen(QPen(QColor(0xB0, 0xE8, 0xFF), 1.1));
        p.drawPath(path);
    }
    // Each curve goes all the way round the sphere and so draws the meridian opposite as well; 180
    // degrees of longitude are enough.
    for (int lon = 0; lon < 180; lon += 30) {
        // The extra 0.3 radians turns the meridians aside. Without it the one at 90 degrees would
        // have x = 0 throughout and show as a straight line.
        const double th = lon * pi / 180 + 0.3;
        QPainterPath path;
        for (int i = 0; i <= 72; ++i) {
            const double phi = i * 2 * pi / 72;
            const double x = r * std::cos(phi) * std::cos(th);
            const double y0 = r * std::sin(phi), z0 = r * std::cos(phi) * std::sin(th);
            const double y = y0 * std::cos(tilt) - z0 * std::sin(tilt);
            const QPointF pt(c.x() + x, c.y() - y);
            i == 0 ? path.moveTo(pt) : path.lineTo(pt);
        }
        p.setPen(QPen(QColor(255, 255, 255, 200), 1.1));
        p.drawPath(path);
    }
    // Orbit marks: the load spins.
    p.setPen(QPen(QColor(0xFF, 0xD4, 0x2A), 2.0, Qt::SolidLine, Qt::RoundCap));
    // drawArc() takes sixteenths of a degree, counter-clockwise from three o'clock: the arc runs
    // from 200 to 320 degrees, the lower front of an ellipse reaching 10 pixels past the sphere on
    // either side.
    p.drawArc(QRectF(c.x() - 44, c.y() - 14, 88, 28), 200 * 16, 120 * 16);
    ShadowText(p, QPointF(104, 40), QStringLiteral("3D"), Face(24, true), Qt::white);
    ShadowText(p, QPointF(104, 62), QStringLiteral("LOAD"), Face(20, true), QColor(0xDD, 0xEE, 0xFF));
    p.end();
    return img;
}

// --- The information tree's icons (16 x 16, transparent background) ------

QImage IconCanvas()
{
    // A new QImage holds undefined pixels, so it has to be cleared before an icon is drawn on it.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Shared by several icons so that their outlines, light areas and metal parts match.
const QColor IconInk(0x10, 0x20, 0x40);
const QColor IconLight(0xF4, 0xF8, 0xFF);
const QColor IconSteel(0xB8, 0xC4, 0xD4);

// A processor: a dark square die with pins on all four sides.
QImage CpuIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(IconSteel);
    for (int i = 0; i < 4; ++i) {
        // Pins at 4, 6, 8 and 10, one pixel wide with one pixel between them.
        const int o = 4 + 2 * i;
        p.drawRect(o, 1, 1, 2);
        p.drawRect(o, 13, 1, 2);
        p.drawRect(1, o, 2, 1);
        p.drawRect(13, o, 2, 1);
    }
    p.setPen(IconInk);
    p.setBrush(QColor(0x30, 0x38, 0x48));
    // With a pen the outline adds a pixel to the size: this covers 3 to 12 and meets the pins,
    // which end at 2 and start again at 13. Without a pen drawRect() fills exactly the given size.
    p.drawRect(3, 3, 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xC8, 0x30));
    p.drawRect(6, 6, 4, 4);
    return img;
}

// A memory module: a green board with black chips and gold contacts.
QImage MemoryIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    p.setPen(QColor(0x0A, 0x40, 0x10));
    p.setBrush(QColor(0x2E, 0xA0, 0x3C));
    p.drawRect(0, 4, 15, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x18, 0x18, 0x18));
    // Chips two pixels wide at 2, 5, 8 and 11, with a one-pixel gap.
    for (int x = 2; x <= 11; x += 3)
        p.drawRect(x, 6, 2, 3);
    p.setBrush(QColor(0xE8, 0xC0, 0x40));
    // Seven contacts, at odd x from 1 to 13. They are drawn last because their lower row covers
    // the board's bottom outline in row 12.
    for (int x = 1; x <= 14; x += 2)
        p.drawRect(x, 11, 1, 2);
    return img;
}

// A display adapter: a board with a fan and a bracket.
QImage DisplayIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x0A, 0x30, 0x20));
    p.setBrush(QColor(0x22, 0x70, 0x50));
    // With antialiasing on, half-pixel edges let the one-pixel outline fill whole pixels and stay
    // sharp.
    p.drawRect(QRectF(2.5, 3.5, 12, 8));
    p.setBrush(IconSteel);
    p.setPen(QColor(0x50, 0x58, 0x68));
    // The bracket's right edge lies on the board's left edge at x = 2.5, so the later drawing
    // covers that outline.
    p.drawRect(QRectF(0.5, 2.5, 2, 12));
    p.setBrush(QColor(0x20, 0x20, 0x28));
    p.drawEllipse(QPointF(9.5, 7.5), 3.2, 3.2);
    p.setPen(QPen(IconSteel, 1));
    // The two blades cross at the fan's centre and reach 2 pixels out, inside its radius of 3.2.
    p.drawLine(QPointF(7.5, 7.5), QPointF(11.5, 7.5));
    p.drawLine(QPointF(9.5, 5.5), QPointF(9.5, 9.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xC0, 0x40));
    p.drawRect(QRectF(5, 11.5, 8, 2));
    return img;
}

// A power supply: a battery standing up with a lightning bolt.
QImage PowerIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(IconLight);
    // The terminal ends at y = 2.5, where the body begins, and shares its centre line at x = 8.
    p.drawRect(QRectF(6, 0.5, 4, 2));
    p.setPen(QPen(IconInk, 1));
    p.setBrush(QColor(0x30, 0xC8, 0x50));
    p.drawRoundedRect(QRectF(3.5, 2.5, 9, 13), 1.5, 1.5);
    QPainterPath bolt;
    bolt.moveTo(9, 4);
    bolt.lineTo(5.5, 9.5);
    bolt.lineTo(8, 9.5);
    bolt.lineTo(7, 14);
    bolt.lineTo(10.5, 8);
    bolt.lineTo(8, 8);
    bolt.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x30));
    p.drawPath(bolt);
    return img;
}

// A computer: a monitor on a stand.
QImage ComputerIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    p.setPen(IconInk);
    p.setBrush(IconSteel);
    p.drawRect(0, 1, 15, 10);
    p.setPen(Qt::NoPen);
    // The gradient is given in icon coordinates and spans slightly more than the screen, which
    // fills rows 3 to 9.
    QLinearGradient g(0, 2, 0, 10);
    g.setColorAt(0, QColor(0x70, 0xC8, 0xFF));
    g.setColorAt(1, QColor(0x10, 0x50, 0xB0));
    p.setBrush(g);
    // Fills x from 2 to 13, leaving one pixel of the steel frame visible inside the outline on all
    // sides.
    p.drawRect(2, 3, 12, 7);
    p.setBrush(IconSteel);
    p.drawRect(6, 12, 4, 2);
    p.setPen(IconInk);
    p.drawLine(3, 14, 12, 14);
    return img;
}

// A hard disk: a drive case with a platter and its arm.
QImage DiskIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(IconInk, 1));
    p.setBrush(IconSteel);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    p.setBrush(QColor(0xE0, 0xE6, 0xF0));
    p.drawEllipse(QPointF(7.5, 7), 4.8, 4.8);
    p.setBrush(IconInk);
    p.drawEllipse(QPointF(7.5, 7), 1, 1);
    p.setPen(QPen(QColor(0x60, 0x30, 0x10), 1.4, Qt::SolidLine, Qt::RoundCap));
    // The arm runs from the lower right corner of the case to just beside the hub, and is drawn
    // last to lie over the platter.
    p.drawLine(QPointF(12.5, 12.5), QPointF(8.5, 8.5));
    return img;
}

// A document: a page with a folded corner and lines of text.
QImage DocumentIcon()
{
    QImage img = IconCanvas();
    QPainter p(&img);
    QPainterPath page;
    page.moveTo(2.5, 0.5);
    page.lineTo(10.5, 0.5);
    // This slanted edge cuts the corner; the fold drawn later uses the same two end points, so the
    // pieces meet without a gap.
    page.lineTo(13.5, 3.5);
    page.lineTo(13.5, 15.5);
    page.lineTo(2.5, 15.5);
    page.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(IconInk, 1));
    p.setBrush(IconLight);
    p.drawPath(page);
    p.setBrush(IconSteel);
    p.drawPolygon(QPolygonF({QPointF(10.5, 0.5), QPointF(10.5, 3.5), QPointF(13.5, 3.5)}));
    // The lines of text have whole-number coordinates, which antialiasing would blur over two
    // rows.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x30, 0x60, 0xC0));
    for (int y = 6; y <= 13; y += 2)
        p.drawLine(5, y, y == 13 ? 8 : 11, y);
    return img;
}

// Writes one PNG and lists its path and size on stdout; a failure goes to stderr and to the
// caller, who decides whether to go on.
bool Save(const QImage& img, const QString& dir, const char* name)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "qvart: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
    return true;
}

// Draws the PNGs and the SVG from one list of shapes. It stops at the first failure, and files
// written before that stay in place.
bool WriteIcon(const QString& dir)
{
    const std::vector<appicon::Shape> shapes = appicon::Shapes();
    for (const int size : {48, 128, 256}) {
        // The name has to stay in a variable because Save() receives a bare pointer into it; size
        // 48 gives "org.example.quorvel-48.png".
        const QByteArray name = "org.example.quorvel-" + QByteArray::number(size) + ".png";
        if (!Save(appicon::Render(shapes, size), dir, name.constData()))
            return false;
    }
    const QString path = dir + QStringLiteral("/org.example.quorvel.svg");
    QFile svg(path);
    // QFile buffers its output, so a successful write() may not have reached the disk yet;
    // checking flush() catches an error such as a full disk.
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(appicon::Svg(shapes).toUtf8()) < 0 ||
        !svg.flush()) {
        std::fprintf(stderr, "qvart: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Lets the tool run without a display. It has to come before the application object, which
    // picks the platform and is needed for drawing text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool icon = argc == 3 && std::strcmp(argv[1], "--icon") == 0;
    if (argc != 2 && !icon) {
        std::fprintf(stderr, "usage: qvart OUTPUT_DIR\n       qvart --icon OUTPUT_DIR\n");
        return 2;
    }
    // The folder is the last argument in both forms of the command.
    const QString dir = QString::fromLocal8Bit(argv[argc - 1]);
    QDir().mkpath(dir);
    if (icon)
        return WriteIcon(dir) ? 0 : 1;
    // The && chain stops at the first file that cannot be written: the remaining pictures are not
    // even drawn, and the exit code is 1.
    const bool ok = Save(Banner(), dir, "banner.png") && Save(BatteryLogo(), dir, "logo_battery.png") &&
                    Save(LoadLogo(), dir, "logo_load.png") && Save(CpuIcon(), dir, "info_cpu.png") &&
                    Save(MemoryIcon(), dir, "info_memory.png") && Save(DisplayIcon(), dir, "info_display.png") &&
                    Save(PowerIcon(), dir, "info_power.png") && Save(ComputerIcon(), dir, "info_computer.png") &&
                    Save(DiskIcon(), dir, "info_disk.png") && Save(DocumentIcon(), dir, "info_document.png");
    return ok ? 0 : 1;
}
