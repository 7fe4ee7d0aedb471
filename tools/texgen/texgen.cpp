// Draws the scene's two textures and writes them as 24-bit BMPs:
//   battery_texture.bmp  the printed sleeve of the cell, with the name
//                        "Quorvel" running along it (512 x 512)
//   surface.bmp          a brushed-metal sphere map for the caps and the
//                        charge bars (256 x 256)
// The sleeve's image has the positive end at its top row; u runs round
// the cell from left to right, so the print reads correctly from outside.
//
// Usage: qv_texgen OUTPUT_DIR
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

// Bottom-up BGR rows, no padding (widths are multiples of 4).
bool WriteBmp24(const QImage& src, const QString& path)
{
    const QImage img = src.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height();
    if (w % 4 != 0)
        return false;
    const uint32_t dataSize = uint32_t(w) * uint32_t(h) * 3u;
    uint8_t header[54] = {};
    auto put16 = [&](int at, uint16_t v) { header[at] = uint8_t(v); header[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = uint8_t(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    put32(38, 2835); // 72 dpi
    put32(42, 2835);

    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = h - 1; y >= 0 && ok; --y) {
        const uint8_t* s = img.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3 + 0] = s[x * 3 + 2];
            row[size_t(x) * 3 + 1] = s[x * 3 + 1];
            row[size_t(x) * 3 + 2] = s[x * 3 + 0];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

QImage DrawJacket()
{
    const int W = 512, H = 512;
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Deep blue sleeve; its left and right edges meet at the seam, so the
    // ground is the same colour there.
    p.fillRect(img.rect(), QColor(0x14, 0x24, 0x5c));
    // A brighter panel in the middle of the round, behind the name.
    QLinearGradient panel(0, 0, W, 0);
    panel.setColorAt(0.0, QColor(0x14, 0x24, 0x5c));
    panel.setColorAt(0.3, QColor(0x1f, 0x4a, 0xa8));
    panel.setColorAt(0.5, QColor(0x2b, 0x62, 0xd0));
    panel.setColorAt(0.7, QColor(0x1f, 0x4a, 0xa8));
    panel.setColorAt(1.0, QColor(0x14, 0x24, 0x5c));
    p.fillRect(QRect(0, 40, W, H - 80), panel);

    // Orange band at the positive end and a thin silver rule below it.
    p.fillRect(QRect(0, 0, W, 56), QColor(0xf0, 0x8c, 0x1e));
    p.fillRect(QRect(0, 56, W, 6), QColor(0xd8, 0xd8, 0xdc));
    // Dark band at the negative end.
    p.fillRect(QRect(0, H - 40, W, 40), QColor(0x0a, 0x10, 0x2a));
    p.fillRect(QRect(0, H - 46, W, 6), QColor(0xd8, 0xd8, 0xdc));

    // Charge marks: five cells of green to red along the round.
    for (int i = 0; i < 5; ++i) {
        const QColor c = QColor::fromHsv(120 - i * 28, 220, 235);
        p.fillRect(QRect(60 + i * 22, 14, 16, 28), c);
        p.fillRect(QRect(300 + i * 22, 14, 16, 28), c);
    }

    // The name, large, running along the cell from its foot to its top.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(80);
    name.setBold(true);
    name.setLetterSpacing(QFont::PercentageSpacing, 104);
    p.save();
    p.translate(W / 2 + 30, H - 62);
    p.rotate(-90);
    QPainterPath path;
    path.addText(0, 0, name, QStringLiteral("Quorvel"));
    p.setPen(QPen(QColor(0x08, 0x10, 0x30), 6));
    p.drawPath(path);
    p.fillPath(path, QColor(0xff, 0xff, 0xff));
    p.restore();

    // A small line beside the name, and the polarity marks.
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(22);
    small.setBold(true);
    p.setFont(small);
    p.setPen(QColor(0xf0, 0x8c, 0x1e));
    p.save();
    p.translate(W / 2 + 80, H - 70);
    p.rotate(-90);
    p.drawText(0, 0, QStringLiteral("BATTERY LIFE BENCHMARK"));
    p.restore();

    QFont mark(QStringLiteral("DejaVu Sans"));
    mark.setPixelSize(40);
    mark.setBold(true);
    p.setFont(mark);
    p.setPen(QColor(0xff, 0xff, 0xff));
    for (int x : {40, 168, 424})
        p.drawText(QRect(x, 70, 40, 48), Qt::AlignCenter, QStringLiteral("+"));
    for (int x : {40, 168, 424})
        p.drawText(QRect(x, H - 100, 40, 48), Qt::AlignCenter, QStringLiteral("\u2212"));
    p.end();
    return img;
}

double Smooth(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Brushed metal in a soft studio: bright above, a dark horizon band,
// a grey floor, two lamps and a soft box.
void Environment(double rx, double ry, double rz, double out[3])
{
    // The horizon fades out behind the viewer, where the soft box is.
    const double horizon = 0.18 * std::exp(-ry * ry * 40.0) * (1.0 - Smooth(0.2, 0.95, rz));
    double v = 0.30 + 0.55 * Smooth(-0.1, 0.8, ry) - horizon;
    if (ry < 0)
        v = 0.22 + 0.12 * Smooth(-1.0, 0.0, ry) - horizon;
    auto lamp = [&](double lx, double ly, double lz, double power, double gain) {
        const double len = std::sqrt(lx * lx + ly * ly + lz * lz);
        const double d = std::max(0.0, (rx * lx + ry * ly + rz * lz) / len);
        return gain * std::pow(d, power);
    };
    // A broad soft box behind the viewer lights what faces the camera.
    v += lamp(0.5, 0.6, 0.6, 40.0, 0.9) + lamp(-0.6, 0.25, 0.75, 18.0, 0.45) + lamp(0.0, 0.2, 1.0, 3.0, 0.45);
    out[0] = v * 0.97;
    out[1] = v * 0.99;
    out[2] = v * 1.04;
}

QImage DrawSphereMap()
{
    const int N = 256;
    QImage img(N, N, QImage::Format_RGB32);
    std::mt19937 rng(2003);
    std::normal_distribution<double> grain(0.0, 0.018);
    std::vector<double> streak(N);
    for (double& s : streak)
        s = grain(rng); // brushing runs across the rows
    for (int py = 0; py < N; ++py) {
        for (int px = 0; px < N; ++px) {
            double x = (px + 0.5) / N * 2.0 - 1.0;
            double y = 1.0 - (py + 0.5) / N * 2.0;
            const double rr = x * x + y * y;
            if (rr > 0.999) { // outside the disc: the rim's colour
                const double k = std::sqrt(0.999 / rr);
                x *= k;
                y *= k;
            }
            const double nz = std::sqrt(std::max(0.0, 1.0 - x * x - y * y));
            // Reflection of the view direction (0, 0, -1) about the normal.
            const double rx = 2 * nz * x, ry = 2 * nz * y, rz = 2 * nz * nz - 1;
            double c[3];
            Environment(rx, ry, rz, c);
            const double g = streak[size_t(py)] + grain(rng) * 0.3;
            int rgb[3];
            for (int i = 0; i < 3; ++i)
                rgb[i] = int(std::lround(std::clamp(c[i] + g, 0.0, 1.0) * 255.0));
            img.setPixel(px, py, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    if (!WriteBmp24(DrawJacket(), dir + QStringLiteral("/battery_texture.bmp")) ||
        !WriteBmp24(DrawSphereMap(), dir + QStringLiteral("/surface.bmp"))) {
        std::fprintf(stderr, "cannot write the textures to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
