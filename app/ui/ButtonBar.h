// The skinned button bar: rectangular buttons painted onto a window's
// background paint box, with a normal, a hover and a pressed look.  The
// owner routes the pointer to the bar (MouseX/MouseY, MouseDown, MouseUp).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QWidget;

struct ButtonItem {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    QString Caption;
    std::function<void()> OnClick;
    bool Pressed = false;
    bool Visible = true;
};

namespace qvbutton {
inline const QColor FrameColour{0xFF, 0xFF, 0xFF};
inline const QColor NormalFill{0x00, 0x88, 0xFF};
inline const QColor HoverFill{0x00, 0xAA, 0xFF};
inline const QColor PressedFill{0x00, 0x99, 0xFF};
inline const QColor Shadow{0x55, 0x55, 0x55};
} // namespace qvbutton

enum class ButtonLook { Normal, Hover, Pressed };

class TXKButtons {
public:
    // canvas: the background paint box the bar draws on (not owned); its
    // font gives the caption face.
    explicit TXKButtons(QWidget* canvas);
    virtual ~TXKButtons();
    TXKButtons(const TXKButtons&) = delete;
    TXKButtons& operator=(const TXKButtons&) = delete;

    // Append a button (visible, not pressed, no action); returns its index.
    int AddButton(int left, int top, int width, int height, const QString& caption);

    int Count() const { return int(items_.size()); }
    ButtonItem& Item(int index) { return items_.at(size_t(index)); }
    const ButtonItem& Item(int index) const { return items_.at(size_t(index)); }

    bool Enabled() const { return enabled_; }
    bool Down() const { return down_; }
    // Index of the button of the press in progress, -1 for none.
    int PressedIndex() const { return pressed_; }

    // Last pointer position in canvas pixels, written by the owner.
    int MouseX = 0;
    int MouseY = 0;

    // Draw every visible button in the order added.
    void Paint(QPainter& p) const;
    void MouseDown();
    void MouseUp();

    // Strictly inside: the outermost rows and columns are outside.
    static bool Contains(const ButtonItem& b, int x, int y);
    // The look a button has at the current pointer position.
    ButtonLook LookOf(const ButtonItem& b) const;
    // Caption offset inside a button: (w div 2) - (text width div 2).
    static int CaptionOffset(int width, int textWidth);
    // The caption font: the canvas' face at 10 points, bold.
    QFont CaptionFont() const;
    // The font a caption is drawn in on a button `width` pixels wide: the
    // caption font, a point smaller at a time (down to 6 points) while the
    // caption is wider than the button's inside (the width less its 3-pixel
    // frames and a pixel each side).  The button stays where it is.
    QFont CaptionFontFor(const QString& caption, int width) const;
    // The cell a button's caption is drawn in (the normal look; pressed, it
    // is a pixel right and down), in canvas pixels: CaptionOffset from the
    // left, 4 pixels from the top in the caption font; a caption drawn
    // smaller is centred on the same middle.
    QRect CaptionRect(const ButtonItem& b) const;

private:
    void PaintButton(QPainter& p, const ButtonItem& b) const;

    QWidget* canvas_;
    std::vector<ButtonItem> items_;
    bool enabled_ = true;
    bool down_ = false;
    int pressed_ = -1;
};
