// A paint box whose painting is a callback: the window that owns it says
// what it paints (a page, a labelled panel).  The painter is aliased, so
// one-pixel lines land on exact pixels.
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>

class QPainter;

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);
    std::function<void(QPainter&, const QSize&)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override;
};
