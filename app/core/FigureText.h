// The measured figures as every text of the program shows them (the
// summary, the report's Energy section, --runs and --compare): power in W
// with one decimal, energy in Wh with two, health with one decimal and a
// space before "%".  The files keep integers (mW, mWh); these are for
// people.  The machine's figures too: a size in binary units (KiB, MiB,
// GiB, as the Linux tools write them) and a frequency in MHz, the same in
// the information window and the report.
//
// The *Number forms are the digits alone, for a table whose column header
// carries the unit; the *Text forms add it.  The decimal separator is the
// locale's (the C locale's "." unless told).
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// 20000 mW: "20.0"; rounded half away from zero, exactly.
QString WattsNumber(int64_t milliwatts, const QLocale& locale = QLocale::c());
// "20.0 W"
QString WattsText(int64_t milliwatts, const QLocale& locale = QLocale::c());
// 2222 mWh: "2.22"
QString WattHoursNumber(int64_t milliwattHours, const QLocale& locale = QLocale::c());
// "2.22 Wh"
QString WattHoursText(int64_t milliwattHours, const QLocale& locale = QLocale::c());
// 111.11 %: "111.1"
QString HealthNumber(double percent, const QLocale& locale = QLocale::c());
// "111.1 %"
QString HealthText(double percent, const QLocale& locale = QLocale::c());

// The unit names of the machine's figures: English by default; the
// information window passes its language's names.
struct FigureUnits {
    QString Bytes = QStringLiteral("B");
    QString KiB = QStringLiteral("KiB");
    QString MiB = QStringLiteral("MiB");
    QString GiB = QStringLiteral("GiB");
    QString TiB = QStringLiteral("TiB");
    QString PiB = QStringLiteral("PiB");
    QString EiB = QStringLiteral("EiB");
    QString MHz = QStringLiteral("MHz");
};

// A size, a space and its unit: below 1024 bytes in B, else in the largest
// binary unit that gives at least 1.  A whole number of that unit has no
// decimals ("32 KiB", "16 GiB"); any other has three significant digits,
// rounded half away from zero, trailing zeros dropped ("1.25 MiB",
// "23.5 GiB", "117 GiB"); a figure that rounds up to 1024 goes to the next
// unit ("1 MiB").
QString SizeText(uint64_t bytes, const QLocale& locale = QLocale::c(), const FigureUnits& units = FigureUnits());
// A size given in KiB (the processor's caches), as SizeText.
QString KibSizeText(uint32_t kib, const QLocale& locale = QLocale::c(), const FigureUnits& units = FigureUnits());
// A frequency in whole MHz, a space and the unit: "2598 MHz".
QString FrequencyText(int64_t mhz, const FigureUnits& units = FigureUnits());
