// The HTML report: one page listing the machine, both batteries, the work
// done by the load, the run's elapsed time and, for a run, its conditions.
//
// The page is UTF-8 (the meta line says so), every line ends with CR LF.
// Every text that goes into the page is escaped for HTML: the values come
// from batteries, disks, the firmware and language files.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "core/qvTypes.h"
#include "core/QVError.h"
#include "durable/Durable.h"

namespace qvdurable {
class FolderHandle;
}
struct RunConditionsRecord;

// "&", "<", ">", '"' and "'" as character references.
QString HtmlEscape(const QString& text);

// Number formats of the report.
// "Termal Control Not Present" for 0xFFFFFFFF, else tenths of a kelvin as
// whole degrees Celsius (halves to the even neighbour) and "C".
QString TemperatureText(uint32_t tenthsKelvin);
// The total memory as a size: "16 GiB", "23.5 GiB" (SizeText).
QString MemoryText(uint64_t bytes, const QLocale& locale = QLocale::c());
// mV as volts in general notation (up to 15 significant digits, no
// trailing zeros, the locale's decimal separator) and "V".
QString VoltageText(uint32_t millivolts, const QLocale& locale = QLocale());
// Whether a design voltage can be shown and divided by: not -1, not 0.
bool DesignVoltageKnown(int32_t designVoltage);
// Whether a current voltage was reported: not the library's marker
// QV_UNKNOWN_VOLTAGE.
bool CurrentVoltageKnown(uint32_t millivolts);
// The report's voltage rows: VoltageText, or "Not Supported" for a voltage
// that is not known.
QString DesignVoltageRowText(int32_t designVoltage, const QLocale& locale = QLocale());
QString CurrentVoltageRowText(uint32_t millivolts, const QLocale& locale = QLocale());
// Whether the battery gave a design capacity: the record's 0 means it did
// not.
bool DesignedCapacityKnown(uint32_t designedCapacity);
// The report's design-capacity row: the mWh figure and "mWh", or "Not
// Supported" for a design capacity that is not known.
QString DesignedCapacityRowText(uint32_t designedCapacity);
// "Supported" / "Not Supported".
QString SupportText(uint8_t flag);
// Day "/" Month "/" Year.
QString ManufactureDateText(const BatteryManDate& date);
// The count, or the localized "_PS_NOCC" text for 0.
QString CycleCountText(uint32_t cycles);
// The run's load: "max, 15 threads" (the video profile with what it
// played: LoadRecordText); "no test run" without settings.
QString RunLoadText(const std::optional<LoadSettings>& settings, uint32_t threads,
                    const std::optional<VideoRecord>& video = std::nullopt,
                    const std::optional<WebRecord>& web = std::nullopt);
// The web profile's counters: "pages loaded N, failed N, crashes N, scroll
// steps N, load time median N ms, 90th percentile N ms" (the load times
// "unknown" before a page loaded).
QString WebWorkText(uint64_t loaded, uint64_t failed, uint64_t crashes, uint64_t scrolls,
                    const std::optional<uint32_t>& medianMs, const std::optional<uint32_t>& p90Ms,
                    const QLocale& locale = QLocale::c());
// The video profile's counters: "frames shown N, dropped N, loops N".
QString VideoWorkText(uint64_t shown, uint64_t dropped, uint64_t loops, const QLocale& locale = QLocale::c());
// The max profile's counters: "vector passes N, memory read and written
// SIZE, disk synced SIZE, disk read SIZE, disk written SIZE", each SIZE
// as SizeText writes it ("62.5 TiB", "0 B").
QString LoadWorkText(uint64_t vectorPasses, uint64_t memoryBytes, uint64_t diskBytesSynced, uint64_t diskBytesRead,
                     uint64_t diskBytesWritten, const QLocale& locale = QLocale::c());

// Whether a GL_RENDERER names one of Mesa's software renderers (llvmpipe,
// softpipe, swrast, "Software Rasterizer"), not a GPU.
bool IsSoftwareRenderer(const QString& renderer);
// The report's "Renderer" row: the run's GL_RENDERER ("none" when no
// context drew), then "; GPU: " and what was asked and obtained, with the
// environment the start-up set for it in parentheses.  "default" as it is
// ("llvmpipe; GPU: default", a software renderer said after it); a GPU
// asked by name: "discrete asked (DRI_PRIME=1)" when the start-up could
// choose one, "discrete asked, no other GPU found" when the one GPU drew,
// "discrete asked, none found: software renderer" when no GPU drew, and
// "discrete asked, a software renderer drew (...)" when the chosen GPU's
// environment ended in one.
QString RunRendererText(const QVRunGpu& gpu);

// What only a run knows for the page's headline, its figures already
// written as the Energy section writes them.
struct ReportHeadline {
    QString Date;          // the run's start, LocalMinuteText
    bool Simulated = false; // the run was on the simulated battery
    bool Stopped = false;   // this is the page of the run's stop
    QString AveragePower;  // "12.3 W", "not yet known"
    QString EnergyUsed;    // "2.22 Wh", "not yet known"
    QString Health;        // "Bat #1 87.2 %", ...; "unknown"
    // A run stopped by its rule: its runtimes extrapolated, labelled so
    // ("... (extrapolated from the energy used over the run)"); else empty.
    QString Extrapolated;
};
// The headline block above the design's sections: date, machine, battery
// (with "simulated battery" where it is), load profile, runtime, average
// power, energy used and health, two pairs a row across the page's width.
// A page saved before the run's stop says that its runtime is the one at
// its save, and that a run that no longer goes on ended there without a
// stop.  Every text is escaped.
void HeadlineSection(QStringList& Lines, const ReportHeadline& headline, const QVSystemInfo& info,
                     uint32_t elapsedMs);
// The runtime's text of the headline: TimeText, and before the stop
// " at the last save, no stop yet: a run that no longer goes on ended
// here without a stop".
QString HeadlineRuntimeText(uint32_t elapsedMs, bool stopped);

// The building steps; each appends its lines to Lines (texts are escaped).
void ReportHeader(QStringList& Lines, const QString& Title);
void ReportSection(QStringList& Lines, const QString& Name);
// A section of the run's own (headline, energy, chart, conditions): the
// same as ReportSection, across the page's width in place of the design's
// 600 px.
void ReportWideSection(QStringList& Lines, const QString& Name);
void ReportRow(QStringList& Lines, const QString& Label, const QString& Value);
void ReportSectionEnd(QStringList& Lines);
void ReportFooter(QStringList& Lines);

// The program's report title, with the build's version:
// "Quorvel v1.04 Report".
QString ReportTitle();

// The whole page for the given values, appended to Lines; a run's
// headline (when given) comes before the design's sections, `after` (lines
// of further sections) and a run's conditions (when given, from their
// start on) after them.
void ReportPage(QStringList& Lines, const QString& Title, const QVSystemInfo& info,
                const uint32_t (&startCapacity)[2], uint32_t elapsedMs,
                const QLocale& locale = QLocale(), const RunConditionsRecord* conditions = nullptr,
                const QStringList& after = {}, const ReportHeadline* headline = nullptr);

// Writes every line followed by CR LF to FileName, replacing it; the data
// is on disk when the call returns; target says what may be at the name
// (durable/Durable.h).  Throws QVError.
void SaveReportLines(const QStringList& Lines, const QString& FileName,
                     durable::Target target = durable::Target::Result);

// Builds the page of SystemInfo, StartCapacity and ElapsedTotal into a new
// list in Lines, writes it to FileName and empties Lines again, also when
// writing fails.  Throws QVError.
void BuildReport(QStringList& Lines, const QString& FileName, const QString& Title,
                 durable::Target target = durable::Target::Result);
// The same for a run file: `name` in the held run folder, written by name
// relative to it (durable::WriteFileAt, target RunFile), with the run's
// conditions, `after` and headline as for ReportPage.  Throws QVError.
void BuildReport(QStringList& Lines, const qvdurable::FolderHandle& folder, const QString& name,
                 const QString& Title, const RunConditionsRecord* conditions = nullptr,
                 const QStringList& after = {}, const ReportHeadline* headline = nullptr);
