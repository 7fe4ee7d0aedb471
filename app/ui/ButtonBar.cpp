/*
 * Keeps a list of rectangular buttons, paints them, and turns a press and a release into a call of
 * the button's action. The owner must store the pointer position first, because painting, pressing
 * and releasing all read it. A press records the button's index and the release takes it back, so
 * an action runs only when the pointer is still on the pressed button. PaintButton and CaptionRect
 * take font and offsets from the same helpers, which keeps the reported cell and the drawn text
 * together.
 */
#include "ui/ButtonBar.h"

#include "ui/Painting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

TXKButtons::TXKButtons(QWidget* canvas) : canvas_(canvas) {}

TXKButtons::~TXKButtons() = default;

int TXKButtons::AddButton(int left, int top, int width, int height, const QString& caption)
{
    ButtonItem b;
    b.Left = left;
    b.Top = top;
    b.Width = width;
    b.Height = height;
    b.Caption = caption.left(255);
    items_.push_back(std::move(b));
    return Count() - 1;
}

bool TXKButtons::Contains(const ButtonItem& b, int x, int y)
{
    // A button at Left 10 with Width 20 takes x from 11 to 29: 10 and 30 both fail.
    return b.Left < x && x < b.Left + b.Width && b.Top < y && y < b.Top + b.Height;
}

ButtonLook TXKButtons::LookOf(const ButtonItem& b) const
{
    if (b.Pressed)
        return ButtonLook::Pressed;
    if (Contains(b, MouseX, MouseY))
        return ButtonLook::Hover;
    return ButtonLook::Normal;
}

int TXKButtons::CaptionOffset(int width, int textWidth)
{
    // Each half is cut to a whole number by itself: width 100 and text 51 give 50 - 25 = 25, where
    // halving the difference would give 24.
    return width / 2 - textWidth / 2;
}

QFont TXKButtons::CaptionFont() const
{
    QFont f = canvas_ ? canvas_->font() : WindowDefaultFont();
    f.setPointSize(10);
    f.setBold(true);
    return f;
}

QFont TXKButtons::CaptionFontFor(const QString& caption, int width) const
{
    QFont f = CaptionFont();
    const int inside = width - 8;
    while (f.pointSize() > 6 && QFontMetrics(f).horizontalAdvance(caption) > inside)
        f.setPointSize(f.pointSize() - 1);
    return f;
}

void TXKButtons::Paint(QPainter& p) const
{
    if (!enabled_)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const ButtonItem& b : items_)
        if (b.Visible)
            PaintButton(p, b);
    p.restore();
}

void TXKButtons::PaintButton(QPainter& p, const ButtonItem& b) const
{
    const int x = b.Left, y = b.Top, w = b.Width, h = b.Height;
    PaintFrameOutline(p, QRect(x, y, w, h));

    const ButtonLook look = LookOf(b);
    const QColor fill = look == ButtonLook::Pressed ? qvbutton::PressedFill
                        : look == ButtonLook::Hover ? qvbutton::HoverFill
                                                    : qvbutton::NormalFill;
    // A button 6 pixels wide or high, or less, has no room inside its frame and gets no fill.
    if (w - 6 > 0 && h - 6 > 0)
        p.fillRect(QRect(x + 3, y + 3, w - 6, h - 6), fill);

    // Text is placed by the top of its cell, as the layout gives it.
    const QRect cell = CaptionRect(b);
    p.setFont(CaptionFontFor(b.Caption, w));
    // drawText takes the baseline, so the ascent is added to the cell's top.
    const int ascent = QFontMetrics(p.font()).ascent();
    if (look == ButtonLook::Pressed) {
        p.setPen(qvbutton::FrameColour);
        p.drawText(cell.left() + 1, cell.top() + 1 + ascent, b.Caption);
    } else {
        // The shadow goes first so that the caption, a pixel up and left, covers it.
        p.setPen(qvbutton::Shadow);
        p.drawText(cell.left() + 1, cell.top() + 1 + ascent, b.Caption);
        p.setPen(qvbutton::FrameColour);
        p.drawText(cell.left(), cell.top() + ascent, b.Caption);
    }
}

QRect TXKButtons::CaptionRect(const ButtonItem& b) const
{
    const QFont font = CaptionFontFor(b.Caption, b.Width);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(b.Caption);
    // A caption in the caption font stands 4 pixels below the button's
    // top; a smaller one keeps the middle of that cell.
    const int fullHeight = QFontMetrics(CaptionFont()).height();
    // With a full height of 16 and a smaller font's 12, the top is 4 + 2 = 6.
    const int top = 4 + (fullHeight - fm.height()) / 2;
    return QRect(b.Left + CaptionOffset(b.Width, width), b.Top + top, width, fm.height());
}

void TXKButtons::MouseDown()
{
    if (!enabled_)
        return;
    for (int i = 0; i < Count(); ++i) {
        ButtonItem& b = items_[size_t(i)];
        if (b.Visible && Contains(b, MouseX, MouseY)) {
            b.Pressed = true;
            pressed_ = i;
            down_ = true;
            return;
        }
    }
}

void TXKButtons::MouseUp()
{
    if (!enabled_ || !down_)
        return;
    // The press is cleared before the action runs, so an action that handles events itself finds
    // no press in progress.
    down_ = false;
    const int index = pressed_;
    pressed_ = -1;
    if (index < 0 || index >= Count())
        return;
    ButtonItem& b = items_[size_t(index)];
    // Any release ends the pressed look, so a press dragged off its button
    // does not leave the button looking held down.
    b.Pressed = false;
    if (Contains(b, MouseX, MouseY) && b.OnClick) {
        // Copy: the action may replace the bar's captions or open a modal
        // window that repaints the bar.
        const std::function<void()> action = b.OnClick;
        action();
    }
}
