// The names of the files a run leaves in its run folder, each written here
// once.  The log, the result and the samples have one name; the report and
// the graph are saved in turn under their name and under the name with the
// alternate prefix, so a save cut short leaves the other copy whole.
#pragma once

#include <QLatin1String>
#include <QString>

namespace runfiles {

inline constexpr char kLog[] = "Log.txt";
inline constexpr char kResult[] = "Result.json";
inline constexpr char kSamples[] = "Samples.csv";
inline constexpr char kReport[] = "Report.html";
inline constexpr char kGraph[] = "Discharge.bmp";
inline constexpr char kAlternatePrefix[] = "_"; // "_Report.html", "_Discharge.bmp"

// Written in the current directory by --compare unless --output says.
inline constexpr char kCompare[] = "Compare.html";

inline QString Name(const char* name) { return QString::fromLatin1(name); }
inline QString Alternate(const char* name) { return QString::fromLatin1(kAlternatePrefix) + QString::fromLatin1(name); }

} // namespace runfiles
