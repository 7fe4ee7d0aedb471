// The measured figures as every text of the program shows them (the
// summary, the report's Energy section, --runs and --compare): power in W
// with one decimal, energy in Wh with two, health with one decimal and a
// space before "%".  The files keep integers (mW, mWh); these are for
// people.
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
