// The whole-client background paint box: tile, then the button bar; the
// pointer goes to the bar (move, press, release), every event repaints.
#pragma once

#include <QWidget>

#include "ui/ButtonBar.h"

class TBackgroundBox : public QWidget {
    Q_OBJECT
public:
    // drawTile false: frame only (the splash, before the tile exists).
    explicit TBackgroundBox(QWidget* parent, bool drawTile = true);
    TXKButtons& Buttons() { return buttons_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void StorePosition(QMouseEvent* e);
    TXKButtons buttons_;
    bool drawTile_;
};
