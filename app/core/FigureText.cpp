/*
 * Writes measured figures as text: power, energy, health, sizes and frequencies. Power and energy
 * come in as thousandths and share Thousandths, which works in integers only, and each Text form
 * adds its unit to the Number form. SizeText picks the binary unit and the number of decimals from
 * the size itself. The locale supplies only the decimal separator; digits are not grouped.
 */
#include "core/FigureText.h"

namespace {

// `thousandths` / 1000 with `decimals` (1 or 2) digits after the point,
// rounded half away from zero in integers, so a figure reads the same
// wherever it is shown.
QString Thousandths(int64_t thousandths, int decimals, const QLocale& locale)
{
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = thousandths < 0 ? 0 - uint64_t(thousandths) : uint64_t(thousandths);
    const uint64_t step = decimals == 1 ? 100 : 10;
    const uint64_t scale = decimals == 1 ? 10 : 100;
    // 19950 mW with one decimal is 199 steps of 100 with 50 left, which rounds up to 200 and reads
    // "20.0".
    const uint64_t rounded = magnitude / step + (magnitude % step >= step / 2 ? 1 : 0);
    // -40 mW rounds to 0 and reads "0.0", without a minus sign.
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
    // QString::number writes '.' whatever the locale.
    s.replace(QLatin1Char('.'), locale.decimalPoint());
    return s;
}

QString HealthText(double percent, const QLocale& locale)
{
    return HealthNumber(percent, locale) + QStringLiteral(" %");
}

namespace {

// 10^decimals for 0..2.
constexpr uint64_t Pow10(int decimals) { return decimals == 0 ? 1 : decimals == 1 ? 10 : 100; }

} // namespace

QString SizeText(uint64_t bytes, const QLocale& locale, const FigureUnits& units)
{
    const QString* const names[] = {&units.Bytes, &units.KiB, &units.MiB, &units.GiB,
                                    &units.TiB,   &units.PiB, &units.EiB};
    constexpr int kLast = 6;
    int unit = 0;
    while (unit < kLast && bytes >> (10 * (unit + 1)) != 0)
        ++unit;
    // Another pass follows only when rounding reaches 1024: 1048575 bytes come to 1024 KiB, then
    // to 100 hundredths of a MiB, shown as "1 MiB".
    for (;; ++unit) {
        const unsigned shift = unsigned(10 * unit);
        const uint64_t whole = bytes >> shift;
        const uint64_t rest = shift == 0 ? 0 : bytes & ((uint64_t(1) << shift) - 1);
        const QString name = QLatin1Char(' ') + *names[unit];
        if (rest == 0)
            return QString::number(whole) + name;
        const int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
        const uint64_t scale = Pow10(decimals);
        // The fraction in 1/scale of the unit, rounded half up: rest * scale
        // fits in 64 bits below the EiB, whose last bits do not count.
        const unsigned drop = shift > 56 ? shift - 56 : 0;
        // At least 10 here, since a size in B has no rest and has returned above, so the shift by
        // s - 1 is valid.
        const unsigned s = shift - drop;
        const uint64_t fraction = ((rest >> drop) * scale + (uint64_t(1) << (s - 1))) >> s;
        uint64_t value = whole * scale + fraction; // in 1/scale of the unit
        if (value >= 1024 * scale && unit < kLast)
            continue; // rounds up to a whole next unit: written there
        int shown = decimals;
        // A fraction that rounded up has already carried into value: 9.999 KiB gives 1000
        // hundredths and ends as "10 KiB".
        while (shown > 0 && value % 10 == 0) {
            value /= 10;
            --shown;
        }
        const uint64_t step = Pow10(shown);
        QString text = QString::number(value / step);
        if (shown > 0)
            text += locale.decimalPoint() + QStringLiteral("%1").arg(value % step, shown, 10, QLatin1Char('0'));
        return text + name;
    }
}

QString KibSizeText(uint32_t kib, const QLocale& locale, const FigureUnits& units)
{
    // Widened before the shift, since from 4194304 KiB on the bytes no longer fit in 32 bits.
    return SizeText(uint64_t(kib) << 10, locale, units);
}

QString FrequencyText(int64_t mhz, const FigureUnits& units)
{
    return QString::number(mhz) + QLatin1Char(' ') + units.MHz;
}
