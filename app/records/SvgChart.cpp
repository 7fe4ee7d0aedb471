#include "records/SvgChart.h"

#include <cmath>

QString SvgChartOpening(int width, int height, const QString& title, const SvgPlot& plot)
{
    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                          "font-family=\"Arial, Helvetica, sans-serif\" font-size=\"11\">\n")
               .arg(width)
               .arg(height);
    svg += QStringLiteral("<title>") + title + QStringLiteral("</title>\n");
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#F4F8FF\" stroke=\"#335\"/>\n")
               .arg(plot.Left)
               .arg(plot.Top)
               .arg(plot.Width)
               .arg(plot.Height);
    return svg;
}

double NiceStep(double high)
{
    const double raw = high / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10.0 * magnitude;
}

SvgScale NiceScale(double highest)
{
    const double step = NiceStep(highest);
    return {step, std::ceil(highest / step) * step};
}

QString SvgValueGrid(const SvgPlot& plot, double high, double step, const QString& unit)
{
    QString svg;
    for (double v = 0; v <= high + step / 2; v += step) {
        const double y = plot.Top + plot.Height - v / high * plot.Height;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#CCD\"/>\n")
                   .arg(plot.Left)
                   .arg(y, 0, 'f', 1)
                   .arg(plot.Left + plot.Width);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" fill=\"#223\">%3</text>\n")
                   .arg(plot.Left - 4)
                   .arg(y + 4, 0, 'f', 1)
                   .arg(QString::number(v, 'g', 4) + unit);
    }
    return svg;
}

QString SvgTimeAxis(const SvgPlot& plot, const std::function<QString(int quarter)>& label)
{
    QString svg;
    for (int i = 0; i <= 4; ++i)
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">%3</text>\n")
                   .arg(plot.Left + plot.Width * i / 4.0, 0, 'f', 1)
                   .arg(plot.Top + plot.Height + 14)
                   .arg(label(i));
    return svg;
}
