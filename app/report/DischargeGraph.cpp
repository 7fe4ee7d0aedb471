/*
 * Collects percent-of-charge samples for two batteries, draws them as curves over a labelled grid
 * in a picture held in memory, and encodes that picture as BMP bytes for a file. A sample is split
 * over two parallel vectors, minute with percent in one and exact milliseconds in the other.
 * Drawing repaints the whole picture from the stored samples, so it can be repeated as more come
 * in. Saving only encodes the picture as it stands: a sample added after the last draw is missing
 * from the file until the next one.
 */
#include "report/DischargeGraph.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cstring>

#include "core/qvVars.h"
#include "report/DurableFile.h"

namespace {

// Both vectors grow together or not at all, so index i means the same sample in each.
void Add(std::vector<GraphSample>& samples, std::vector<uint32_t>& times, uint32_t elapsedMs, uint8_t percent)
{
    // Count1 and Count2 cast the size to 16 bits: 65535 still fits, 65536 would read as 0.
    if (samples.size() >= TQVgraph::MaxSamples)
        return;
    samples.push_back(GraphSample{uint16_t(elapsedMs / 60000u), percent});
    times.push_back(elapsedMs);
}

void PutLE16(char* p, uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

// Shifting makes the byte order independent of the machine: 54 is stored as 36 00 00 00 in hex.
void PutLE32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

// Text with the top-left corner of its cell at (x, top).
void TextOut(QPainter& p, const QFontMetrics& fm, int x, int top, const QString& text)
{
    // drawText takes the baseline, so the ascent is added to get there from the top of the cell.
    p.drawText(x, top + fm.ascent(), text);
}

// One curve as a polyline from (10, 10) through every sample: at its own
// time (times, over runMs) in a run of fewer minutes than the plot has
// columns, else at its whole minute of M.
void DrawCurve(QPainter& p, const std::vector<GraphSample>& samples, const std::vector<uint32_t>& times,
               uint32_t m, uint32_t runMs, QRgb colour, QPolygon& points)
{
    // In a run of 600000 ms, a sample at 90000 ms lands at x = 103 by its own time, but at x = 72
    // by its whole minute 1. Lists of unequal length fall back to minutes, which keeps times[i] in
    // range.
    const bool ownTimes = m < TQVgraph::PlotWidth && times.size() == samples.size();
    points.resize(qsizetype(samples.size()) + 1);
    // This is the point for 100 % at time 0, so a first sample of 80 % is joined to it by a line
    // falling to y = 90.
    points[0] = QPoint(10, 10);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int x = ownTimes ? GraphTimeX(times[i], runMs) : GraphX(samples[i].Minute, m);
        points[qsizetype(i) + 1] = QPoint(x, GraphY(samples[i].Percent));
    }
    p.setPen(QPen(QColor::fromRgb(colour), 0));
    p.drawPolyline(points);
}

} // namespace

TQVgraph::TQVgraph() : Bitmap(W, H, QImage::Format_RGB888)
{
    // A new QImage has uninitialised pixels.
    Bitmap.fill(Qt::black);
}

void TQVgraph::AddSample1(uint32_t elapsedMs, uint8_t percent) { Add(Samples1, SampleMs1, elapsedMs, percent); }
void TQVgraph::AddSample2(uint32_t elapsedMs, uint8_t percent) { Add(Samples2, SampleMs2, elapsedMs, percent); }

QFont TQVgraph::LabelFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    f.setPixelSize(11); // 8 pt at 96 dpi
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

void TQVgraph::DrawGrid()
{
    QPainter p(&Bitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.fillRect(0, 0, W, H, QColor::fromRgb(Background));
    const QColor grid = QColor::fromRgb(Grid);
    // A QRect built from two points includes both, so equal y values give a line one pixel high.
    // The 95 % line is at y = 29, just above that value's curve point at y = 30.
    for (int i = 0; i <= 20; ++i)
        p.fillRect(QRect(QPoint(10, 20 * i + 9), QPoint(W - 10 - 1, 20 * i + 9)), grid);
    for (int i = 0; i <= 40; ++i)
        p.fillRect(QRect(QPoint(20 * i + 9, 10), QPoint(20 * i + 9, H - 10 - 1)), grid);
    const QFont font = LabelFont();
    p.setFont(font);
    p.setPen(QColor::fromRgb(LabelColor));
    const QFontMetrics fm(font, &Bitmap);
    for (int i = 0; i <= 20; ++i)
        TextOut(p, fm, 0, 20 * i, QString::number(100 - 5 * i));
}

void TQVgraph::DrawGraph() { DrawGraph(ElapsedTotal); }

void TQVgraph::DrawGraph(uint32_t elapsedMs)
{
    // DrawGrid opens its own painter on Bitmap, so it must finish before p is created: an image
    // takes one painter at a time.
    DrawGrid();
    // M is only taken once a curve has a sample: without any sample the
    // minutes label shows 0.
    uint32_t m = 0;
    QPainter p(&Bitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    QPolygon points;
    const std::vector<GraphSample>* curves[2] = {&Samples1, &Samples2};
    const std::vector<uint32_t>* times[2] = {&SampleMs1, &SampleMs2};
    const QRgb colours[2] = {Curve1, Curve2};
    for (int c = 0; c < 2; ++c) {
        if (curves[c]->empty())
            continue;
        m = elapsedMs / 60000u;
        // This also keeps a zero m from reaching the division in GraphX.
        if (m == 0)
            return; // less than a minute: grid and percent labels only
        DrawCurve(p, *curves[c], *times[c], m, elapsedMs, colours[c], points);
    }
    const QFont font = LabelFont();
    p.setFont(font);
    p.setPen(QColor::fromRgb(LabelColor));
    const QFontMetrics fm(font, &Bitmap);
    const QString label = QString::number(m) + QStringLiteral("min");
    TextOut(p, fm, W - fm.horizontalAdvance(label) - 5, 405, label);
}

void TQVgraph::SaveGraph(const QString& fileName) const
{
    qvdurable::WriteFile(fileName, EncodeBmp24(Bitmap), durable::Target::RunFile);
}

void TQVgraph::SaveGraph(const qvdurable::FolderHandle& folder, const QString& name) const
{
    qvdurable::WriteFileAt(folder, name, EncodeBmp24(Bitmap), durable::Target::RunFile);
}

QByteArray EncodeBmp24(const QImage& image)
{
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    // Rounds up to a multiple of 4: 640 pixels need 1920 bytes as they are, 3 pixels need 9 and
    // get 12.
    const uint32_t stride = (uint32_t(w) * 3u + 3u) & ~3u;
    const uint32_t imageSize = stride * uint32_t(h);
    const uint32_t offset = 14 + 40;
    // The zero fill supplies the row padding and the header fields not set below.
    QByteArray out(qsizetype(offset + imageSize), '\0');
    char* d = out.data();
    // BITMAPFILEHEADER
    d[0] = 'B';
    d[1] = 'M';
    PutLE32(d + 2, offset + imageSize);
    PutLE32(d + 10, offset);
    // BITMAPINFOHEADER
    char* ih = d + 14;
    PutLE32(ih + 0, 40);
    PutLE32(ih + 4, uint32_t(w));
    PutLE32(ih + 8, uint32_t(h)); // positive: bottom-up
    PutLE16(ih + 12, 1);          // planes
    PutLE16(ih + 14, 24);         // bits per pixel
    PutLE32(ih + 16, 0);          // BI_RGB, no compression
    PutLE32(ih + 20, imageSize);
    // resolution and palette fields stay 0
    for (int y = 0; y < h; ++y) {
        const uchar* src = rgb.constScanLine(y);
        // For 640 x 420 the top row is stored last, at byte 54 + 1920 * 419 = 804534.
        char* row = d + offset + stride * uint32_t(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = char(src[3 * x + 2]);
            row[3 * x + 1] = char(src[3 * x + 1]);
            row[3 * x + 2] = char(src[3 * x + 0]);
        }
    }
    return out;
}
