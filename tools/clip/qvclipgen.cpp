// Writes the frames of the video profile's default clip as YUV4MPEG2 on
// stdout, for x264 to encode (the build runs both; see CMakeLists.txt):
//   qvclipgen | x264 --demuxer y4m ... -o quorvel-loop-1080p30.mkv -
//
// 1920 x 1080, 30 frames a second, 1800 frames (60 s), 4:2:0, BT.709
// limited range.  The picture is the program's own: the printed sleeve of
// the cell turning, a sphere of brushed metal on an orbit, a column of
// small text scrolling up, a ticker scrolling along the foot, charge bars
// rising and falling, over a gradient whose hue turns.  Every motion is a
// whole number of periods in the 1800 frames, so frame 1800 would be frame
// 0 again and the clip loops without a seam.
//
// Usage: qvclipgen DATA_DIR [--first F] [--frames N]
//   DATA_DIR holds battery_texture.bmp and surface.bmp (the scene's
//   textures).  --first F starts at frame F (any F >= 0: the 1800th is the
//   0th again) and --frames N writes N frames (1800 by default), for a
//   quick look and for the check of the seam.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
constexpr int kLoop = 1800; // frames in one period of every motion
constexpr double kPi = 3.14159265358979323846;

// The phase of frame f in [0, 1) of a motion making `turns` periods a loop.
double Phase(int f, int turns)
{
    return double((int64_t(f) * turns) % kLoop) / kLoop;
}

struct Rgb {
    float r, g, b;
};

// A picture kept as floats, sampled with wrap-around.
struct Sheet {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    const Rgb& At(int x, int y) const
    {
        x %= w;
        y %= h;
        if (x < 0)
            x += w;
        if (y < 0)
            y += h;
        return px[size_t(y) * size_t(w) + size_t(x)];
    }
};

Sheet FromImage(const QImage& src)
{
    const QImage img = src.convertToFormat(QImage::Format_RGB32);
    Sheet s;
    s.w = img.width();
    s.h = img.height();
    s.px.resize(size_t(s.w) * size_t(s.h));
    for (int y = 0; y < s.h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < s.w; ++x)
            s.px[size_t(y) * size_t(s.w) + size_t(x)] = {qRed(line[x]) / 255.f, qGreen(line[x]) / 255.f,
                                                         qBlue(line[x]) / 255.f};
    }
    return s;
}

// The column of text: lines of a run's log, small, in several colours.
// Its height is a whole number of lines, and it scrolls by its height a
// whole number of times a loop.
QImage DrawTextColumn(int width, int lines, int lineHeight)
{
    QImage img(width, lines * lineHeight, QImage::Format_RGB32);
    img.fill(QColor(0x0a, 0x10, 0x2a));
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(lineHeight - 4);
    p.setFont(mono);
    const std::array<QColor, 4> inks = {QColor(0xd8, 0xd8, 0xdc), QColor(0xf0, 0x8c, 0x1e),
                                        QColor(0x6c, 0xe0, 0x7a), QColor(0x8c, 0xb4, 0xff)};
    uint32_t seed = 2003;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < lines; ++i) {
        const int minutes = i * 3;
        const unsigned pct = 100u - unsigned(i * 97 / lines);
        const unsigned mwh = 52000u - unsigned(i) * 380u - next() % 200u;
        const QString text = QStringLiteral("%1:%2  %3%  %4 mWh  %5.%6 W  %7 mV  0x%8")
                                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                 .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                                 .arg(pct, 3)
                                 .arg(mwh, 5)
                                 .arg(8 + next() % 20, 2)
                                 .arg(next() % 100, 2, 10, QLatin1Char('0'))
                                 .arg(11000 + next() % 1600)
                                 .arg(next() & 0xffffu, 4, 16, QLatin1Char('0'));
        p.setPen(inks[size_t(i) % inks.size()]);
        p.drawText(8, i * lineHeight + lineHeight - 5, text);
    }
    return img;
}

// The ticker: one line of large text, repeated a whole number of times
// across at least `minWidth`; its width is what the loop scrolls.
QImage DrawTicker(int minWidth, int height)
{
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setPixelSize(height * 2 / 3);
    bold.setBold(true);
    const QString text = QStringLiteral("QUORVEL  \u2022  BATTERY LIFE BENCHMARK  \u2022  VIDEO PLAYBACK  \u2022  ");
    const int step = QFontMetrics(bold).horizontalAdvance(text);
    const int width = (minWidth + step - 1) / step * step;
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(0xf0, 0x8c, 0x1e));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(bold);
    p.setPen(QColor(0x08, 0x10, 0x30));
    for (int x = 0; x < width; x += step)
        p.drawText(x, height * 3 / 4, text);
    return img;
}

// A column of pixels across the cell: where the sleeve's round is seen
// there, how brightly it is lit from the left, which column of the caps.
struct CellColumn {
    double u;
    float light;
    int metalX;
};

struct Scene {
    static constexpr int kCellX = 1240, kCellRadius = 230;
    std::vector<CellColumn> cell;
    Sheet jacket;  // the cell's sleeve, u round the cell, v along it
    Sheet metal;   // the sphere map of the caps
    Sheet column;  // scrolling text
    Sheet ticker;  // scrolling along the foot
    static constexpr int kColumnX = 64, kColumnW = 600, kColumnY = 72, kColumnH = 840;
    static constexpr int kTickerY = 960, kTickerH = 72;
};

Rgb Mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Hue(double h) // h in turns; soft, not saturated
{
    auto c = [h](double off) { return float(0.5 + 0.5 * std::cos(2 * kPi * (h + off))); };
    return {0.08f + 0.22f * c(0.0), 0.08f + 0.22f * c(1.0 / 3), 0.12f + 0.26f * c(2.0 / 3)};
}

// One frame, rows [y0, y1), into an RGB buffer of W x H.
void Render(const Scene& s, int f, int y0, int y1, std::vector<Rgb>& out)
{
    // The ground: a diagonal gradient whose hue turns once a loop, with
    // fine diagonal hatching that drifts (3 px a frame, 1800 x 3 px being
    // a whole number of its 24 px periods).
    const double hue = Phase(f, 1);
    const Rgb g0 = Hue(hue), g1 = Hue(hue + 0.35);
    const int hatch = (f * 3) % 24;

    // The cell: a cylinder standing right of centre, turning 4 times a
    // loop, bobbing twice a loop.
    const double turn = Phase(f, 4);
    const int cx = Scene::kCellX, radius = Scene::kCellRadius;
    const int top = 150 + int(std::lround(40 * std::sin(2 * kPi * Phase(f, 2))));
    const int height = 660;

    // The sphere: an orbit round the cell (3 times a loop), its path a
    // Lissajous figure (3 across, 2 down), the highlight turning with it.
    const double a = 2 * kPi * Phase(f, 3), b = 2 * kPi * Phase(f, 2);
    const int sx = 1240 + int(std::lround(520 * std::sin(a)));
    const int sy = 480 + int(std::lround(300 * std::sin(b)));
    const int sr = 110;

    // The column scrolls its whole height twice a loop (2 x 1260 px), the
    // ticker its whole width 3 times (about 3 x 3600 px).
    const int scroll = int(int64_t(f) * 2 * s.column.h / kLoop);
    const int tick = int(int64_t(f) * 3 * s.ticker.w / kLoop);

    // Charge bars, top right: 12 bars, each rising and falling a whole
    // number of times a loop.
    for (int y = y0; y < y1; ++y) {
        Rgb* row = &out[size_t(y) * W];
        int h = (y + hatch) % 24;
        for (int x = 0; x < W; ++x, h = h == 23 ? 0 : h + 1) {
            const float t = float(x + y) * (1.0f / float(W + H));
            Rgb c = Mix(g0, g1, t);
            if (h < 2)
                c = Mix(c, {1, 1, 1}, 0.12f);
            row[x] = c;
        }
        // The text column, under a thin frame.
        if (y >= Scene::kColumnY - 2 && y < Scene::kColumnY + Scene::kColumnH + 2) {
            const bool edge = y < Scene::kColumnY || y >= Scene::kColumnY + Scene::kColumnH;
            for (int x = Scene::kColumnX - 2; x < Scene::kColumnX + Scene::kColumnW + 2; ++x) {
                if (edge || x < Scene::kColumnX || x >= Scene::kColumnX + Scene::kColumnW)
                    row[x] = {0.85f, 0.85f, 0.86f};
                else
                    row[x] = s.column.At(x - Scene::kColumnX, y - Scene::kColumnY + scroll);
            }
        }
        // The ticker.
        if (y >= Scene::kTickerY && y < Scene::kTickerY + Scene::kTickerH)
            for (int x = 0; x < W; ++x)
                row[x] = s.ticker.At(x + tick, y - Scene::kTickerY);
        // The cell: the sleeve wrapped round, lit from the left, caps of
        // brushed metal at its ends.
        if (y >= top - 24 && y < top + height + 24) {
            for (int x = cx - radius; x < cx + radius; ++x) {
                const CellColumn& col = s.cell[size_t(x - (cx - radius))];
                Rgb c;
                if (y < top || y >= top + height) {
                    c = s.metal.At(col.metalX, s.metal.h / 2 + (y < top ? y - top : y - top - height));
                } else {
                    const int tu = int(std::floor((col.u + turn) * s.jacket.w));
                    const int tv = (y - top) * s.jacket.h / height;
                    c = s.jacket.At(tu, tv);
                }
                row[x] = {c.r * col.light, c.g * col.light, c.b * col.light};
            }
        }
        // The charge bars.
        if (y >= 40 && y < 280) {
            for (int i = 0; i < 12; ++i) {
                const double level = 0.5 + 0.45 * std::sin(2 * kPi * Phase(f, i % 5 + 1) + i);
                const int barTop = 280 - int(level * 240);
                if (y < barTop)
                    continue;
                const Rgb ink = {0.2f + 0.06f * float(i), 0.9f - 0.06f * float(i), 0.3f};
                for (int x = 1560 + i * 28; x < 1560 + i * 28 + 20; ++x)
                    row[x] = ink;
            }
        }
        // The sphere, over everything: the sphere map read through its
        // normal, the map turning once a loop.
        if (y >= sy - sr && y < sy + sr) {
            const double spin = 2 * kPi * Phase(f, 1);
            const double cs = std::cos(spin), sn = std::sin(spin);
            for (int x = sx - sr; x < sx + sr; ++x) {
                const double px = (x + 0.5 - sx) / sr, py = (y + 0.5 - sy) / sr;
                const double rr = px * px + py * py;
                if (rr >= 1.0)
                    continue;
                const double rx = px * cs - py * sn;
                const double ry = px * sn + py * cs;
                const int mx = int((rx * 0.5 + 0.5) * (s.metal.w - 1));
                const int my = int((ry * 0.5 + 0.5) * (s.metal.h - 1));
                const Rgb m = s.metal.At(mx, my);
                const float edge = float(std::min(1.0, (1.0 - rr) * 12.0)); // soft rim
                row[x] = Mix(row[x], m, edge);
            }
        }
    }
}

uint8_t Clip(float v)
{
    return uint8_t(std::clamp(int(v + 0.5f), 0, 255));
}

// BT.709, limited range; chroma of each 2 x 2 block from its mean.
void ToI420(const std::vector<Rgb>& rgb, int y0, int y1, uint8_t* planes)
{
    uint8_t* yp = planes;
    uint8_t* up = planes + size_t(W) * H;
    uint8_t* vp = up + size_t(W / 2) * (H / 2);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb& c = rgb[size_t(y) * W + size_t(x)];
            yp[size_t(y) * W + size_t(x)] = Clip(16 + 219 * (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b));
        }
    for (int y = y0 / 2; y < y1 / 2; ++y)
        for (int x = 0; x < W / 2; ++x) {
            Rgb m{0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const Rgb& c = rgb[size_t(2 * y + dy) * W + size_t(2 * x + dx)];
                    m = {m.r + c.r / 4, m.g + c.g / 4, m.b + c.b / 4};
                }
            const float luma = 0.2126f * m.r + 0.7152f * m.g + 0.0722f * m.b;
            up[size_t(y) * (W / 2) + size_t(x)] = Clip(128 + 224 * (m.b - luma) / 1.8556f);
            vp[size_t(y) * (W / 2) + size_t(x)] = Clip(128 + 224 * (m.r - luma) / 1.5748f);
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int first = 0, frames = kLoop;
    bool usage = argc < 2 || argc % 2 != 0;
    for (int i = 2; i + 1 < argc && !usage; i += 2) {
        char* end = nullptr;
        const long v = std::strtol(argv[i + 1], &end, 10);
        if (*argv[i + 1] == '\0' || *end != '\0' || v < 0 || v > 1000000)
            usage = true;
        else if (std::strcmp(argv[i], "--first") == 0)
            first = int(v);
        else if (std::strcmp(argv[i], "--frames") == 0 && v > 0)
            frames = int(v);
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s DATA_DIR [--first F] [--frames N]\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QImage jacket(dir + QStringLiteral("/battery_texture.bmp"));
    const QImage metal(dir + QStringLiteral("/surface.bmp"));
    if (jacket.isNull() || metal.isNull()) {
        std::fprintf(stderr, "qvclipgen: cannot read battery_texture.bmp and surface.bmp in %s\n", argv[1]);
        return 1;
    }
    Scene scene;
    scene.jacket = FromImage(jacket);
    scene.metal = FromImage(metal);
    scene.column = FromImage(DrawTextColumn(Scene::kColumnW, 70, 18));
    scene.ticker = FromImage(DrawTicker(3600, Scene::kTickerH));
    for (int i = 0; i < 2 * Scene::kCellRadius; ++i) {
        const double nx = (i + 0.5) / Scene::kCellRadius - 1.0; // -1 .. 1 across
        const double theta = std::asin(nx);
        scene.cell.push_back({theta / (2 * kPi) + 0.25, // the visible half of the round
                              float(0.35 + 0.65 * std::max(0.0, std::cos(theta + 0.5))),
                              int((nx * 0.5 + 0.5) * (scene.metal.w - 1))});
    }

    // The rows split among the machine's cores; stdout takes one frame at
    // a time, in order.
    const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    std::vector<Rgb> rgb(size_t(W) * H);
    std::vector<uint8_t> planes(size_t(W) * H * 3 / 2);
    static const char header[] = "YUV4MPEG2 W1920 H1080 F30:1 Ip A1:1 C420jpeg\n";
    if (std::fwrite(header, 1, sizeof header - 1, stdout) != sizeof header - 1)
        return 1;
    for (int f = first; f < first + frames; ++f) {
        std::vector<std::thread> pool;
        for (int k = 0; k < workers; ++k) {
            // Bands of whole pairs of rows, for the chroma.
            const int y0 = (H / 2) * k / workers * 2, y1 = (H / 2) * (k + 1) / workers * 2;
            pool.emplace_back([&, f, y0, y1] {
                Render(scene, f, y0, y1, rgb);
                ToI420(rgb, y0, y1, planes.data());
            });
        }
        for (std::thread& t : pool)
            t.join();
        if (std::fwrite("FRAME\n", 1, 6, stdout) != 6 ||
            std::fwrite(planes.data(), 1, planes.size(), stdout) != planes.size()) {
            std::fprintf(stderr, "qvclipgen: cannot write frame %d\n", f);
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
