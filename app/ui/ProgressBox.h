// The splash's progress panel over StatusMessage and SplashProgress.  The
// painting is a plain function that tests call on an image.
#pragma once

#include <QString>
#include <QWidget>

class QPainter;

// The splash's progress panel: frame, bar to BarRight(progress), message
// centred at y = 6 over the bar.
void PaintProgress(QPainter& p, const QSize& box, int progress, const QString& message, const QFont& font);

class TProgressBox : public QWidget {
    Q_OBJECT
public:
    explicit TProgressBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};
