#include "core/FigureText.h"

namespace {

// `thousandths` / 1000 with `decimals` (1 or 2) digits after the point,
// rounded half away from zero in integers, so a figure reads the same
// wherever it is shown.
QString Thousandths(int64_t thousandths, int decimals, const QLocale& locale)
{
    const uint64_t magnitude = thousandths < 0 ? 0 - uint64_t(thousandths) : uint64_t(thousandths);
    const uint64_t step = decimals == 1 ? 100 : 10;
    const uint64_t scale = decimals == 1 ? 10 : 100;
    const uint64_t rounded = magnitude / step + (magnitude % step >= step / 2 ? 1 : 0);
    const bool negative = thousandths < 0 && rounded != 0;
    return (negative ? QStringLiteral("-") : QString()) + QString::number(rounded / scale) + locale.decimalPoint() +
           QStringLiteral("%1").arg(rounded % scale, decimals, 10, QLatin1Char('0'));
}

} // namespace

QString WattsNumber(int64_t milliwatts, const QLocale& locale)
{
    return Thousandths(milliwatts, 1, locale);
}

QString WattsText(int64_t milliwatts, const QLocale& locale)
{
    return WattsNumber(milliwatts, locale) + QStringLiteral(" W");
}

QString WattHoursNumber(int64_t milliwattHours, const QLocale& locale)
{
    return Thousandths(milliwattHours, 2, locale);
}

QString WattHoursText(int64_t milliwattHours, const QLocale& locale)
{
    return WattHoursNumber(milliwattHours, locale) + QStringLiteral(" Wh");
}

QString HealthNumber(double percent, const QLocale& locale)
{
    QString s = QString::number(percent, 'f', 1);
    s.replace(QLatin1Char('.'), locale.decimalPoint());
    return s;
}

QString HealthText(double percent, const QLocale& locale)
{
    return HealthNumber(percent, locale) + QStringLiteral(" %");
}
