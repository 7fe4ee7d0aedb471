/*
 * Gives the windows their common look and holds the drawing steps that bars and panels share.
 * BuildBackgroundTile makes the striped tile, and PaintBackground stacks copies of the global
 * BackgroundTile, painting nothing while that is null. For a bar, BarRight turns a percent into
 * the edge that PaintBar fills up to, and DrawCentredText goes after it so that the text stays on
 * top. The frame, bar and text routines change the painter's pen, brush or font without restoring
 * them.
 */
#include "ui/Painting.h"

#include "core/qvVars.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>

void InstallFontSubstitutions()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

QFont WindowDefaultFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}

QFont LabelFont(int pixelHeight)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelHeight);
    return f;
}

QColor BackgroundTileRow(int row)
{
    static const QColor rows[4] = {
        QColor(0x00, 0x57, 0xD9),
        QColor(0x00, 0x5E, 0xEC),
        QColor(0x00, 0x66, 0xFF),
        QColor(0x14, 0x72, 0xFF),
    };
    // The mask wraps the row, so row 5 gives the colour of row 1.
    return rows[row & 3];
}

QImage BuildBackgroundTile()
{
    QImage tile(500, 4, QImage::Format_RGB888);
    for (int y = 0; y < 4; ++y) {
        const QRgb c = BackgroundTileRow(y).rgb();
        for (int x = 0; x < 500; ++x)
            tile.setPixel(x, y, c);
    }
    return tile;
}

void PaintBackgroundWith(QPainter& p, const QSize& box, const QImage& tile)
{
    if (tile.isNull())
        return;
    // The extra copy covers a remainder: height 225 gives 57 copies, 228 rows, and the surplus is
    // clipped.
    const int copies = box.height() / 4 + 1;
    for (int i = 0; i < copies; ++i)
        p.drawImage(QPoint(0, 4 * i), tile);
}

void PaintBackground(QPainter& p, const QSize& box)
{
    PaintBackgroundWith(p, box, BackgroundTile);
}

void PaintFrameOutline(QPainter& p, const QRect& r)
{
    const int x = r.left(), y = r.top(), w = r.width(), h = r.height();
    const QColor& c = qvcolor::Frame;
    // Edges, ranges inclusive: columns x+1 and x+w-2 from row y+3 to
    // y+h-4, rows y+1 and y+h-2 from column x+3 to x+w-4.
    if (h - 6 > 0) {
        p.fillRect(QRect(x + 1, y + 3, 1, h - 6), c);
        p.fillRect(QRect(x + w - 2, y + 3, 1, h - 6), c);
    }
    // A side of 6 pixels or less has no straight part, only the corner pixels.
    if (w - 6 > 0) {
        p.fillRect(QRect(x + 3, y + 1, w - 6, 1), c);
        p.fillRect(QRect(x + 3, y + h - 2, w - 6, 1), c);
    }
    // The cut corners.
    p.fillRect(QRect(x + 2, y + 2, 1, 1), c);
    p.fillRect(QRect(x + w - 3, y + 2, 1, 1), c);
    p.fillRect(QRect(x + 2, y + h - 3, 1, 1), c);
    p.fillRect(QRect(x + w - 3, y + h - 3, 1, 1), c);
    p.setPen(c);
}

void PaintPanelFrame(QPainter& p, const QSize& box)
{
    PaintFrameOutline(p, QRect(QPoint(0, 0), box));
}

int BarRight(int boxWidth, int percent)
{
    // Width 401 at 50 % gives 199; the tie 2.5 (width 53 at 5 %) goes to 2.
    const double right = double(boxWidth - 3) / 100.0 * double(percent);
    return int(std::nearbyint(right)); // default rounding: half to even
}

void PaintBar(QPainter& p, const QSize& box, int right, bool draw)
{
    p.setPen(qvcolor::Bar);
    p.setBrush(qvcolor::Bar);
    // Pen and brush are changed even when no bar follows. The right edge is exclusive: 199 fills
    // columns 3 to 198.
    if (!draw || right <= 3 || box.height() - 6 <= 0)
        return;
    p.fillRect(QRect(3, 3, right - 3, box.height() - 6), qvcolor::Bar);
}

int CentredTextX(int boxWidth, int textWidth)
{
    // Each half is truncated by itself: box 401 and text 101 give 199 - 50 = 149.
    return (boxWidth - 3) / 2 - textWidth / 2;
}

void BeginAliased(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void DrawCentredText(QPainter& p, const QSize& box, const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return;
    QFont f = font;
    f.setBold(true);
    p.setFont(f);
    p.setBrush(Qt::NoBrush);
    p.setPen(qvcolor::Frame);
    // Measured in the bold font that is drawn; drawText places the baseline, hence the ascent
    // added to 6.
    const QFontMetrics fm(f);
    p.drawText(CentredTextX(box.width(), fm.horizontalAdvance(text)), 6 + fm.ascent(), text);
}

void SetUpDialogWindow(QWidget* window, const QString& caption, const QSize& size)
{
    window->setWindowTitle(caption);
    window->setFixedSize(size);
    window->setFont(WindowDefaultFont());
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, qvcolor::Window);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    // Centring relies on the fixed size set above; without a screen the position is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}
