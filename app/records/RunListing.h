// quorvel --runs: the runs of the history, newest first, as a table or a
// JSON array, each read from its folder's Result.json.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "records/ResultFile.h"

// One run of the listing.  Unknown values are empty / nullopt.
struct RunListEntry {
    QString Folder;
    // RunStateName of RunStateOf ("running", "died", "stopped"), or
    // "unreadable" (Result.json missing or not a result).
    QString State;
    QString Reason; // a stopped run's reason ("mains", ...)
    QDateTime Started;
    QString Machine; // maker and model, else the host name
    QString Profile; // the load profile's name
    std::optional<uint32_t> ElapsedMs;
    std::optional<double> RuntimeAtFullMs;
    // A run stopped by its rule (--stop-at, --stop-after): its runtimes
    // extrapolated to empty from the start and at full charge.
    std::optional<RuntimeExtrapolation> Extrapolated;
    std::optional<double> AverageMw;
    // Each battery's health in the result's order; empty when the result
    // tells none.
    std::vector<std::optional<double>> HealthPercent;
};

// "stopped (mains)", "died", ...
QString RunStateText(const RunListEntry& entry);
// Each battery's health in percent (HealthNumber), "92.5/-"; "-" for none.
QString RunHealthText(const std::vector<std::optional<double>>& health);
// The machine of a result: maker and model, else the host name; empty
// when unknown.
QString MachineText(const std::optional<ResultSystem>& system);

// The entry of a run from its checked result (`live`: the run lock is held
// for this folder).
RunListEntry ListEntryOf(const QString& folder, const RunResult& result, bool live);
// The same from a Result.json's text (ResultFromJson): an empty or
// garbled text, a foreign or newer-version file is "unreadable".
RunListEntry ListEntryFromResult(const QString& folder, const QByteArray& json, bool live);
// The same read from the folder (ReadResultFile, the run lock).
RunListEntry ReadListEntry(const QString& folder);

// The table: a header row, then a row each, columns aligned, "-" for an
// unknown value; the started time as LocalMinuteText, the average power
// as WattsNumber, the health as RunHealthText.  Lines end with "\n".
QString RunTable(const std::vector<RunListEntry>& entries);
// A run stopped by its rule: its runtime at full charge, labelled: "8:10:00s.
// (extrapolated)".
QString ExtrapolatedCell(const RuntimeExtrapolation& extrapolated);
// A JSON array of one object each (unknown values null, the started time
// as IsoTimeText), indented.
QByteArray RunListJson(const std::vector<RunListEntry>& entries);

// quorvel --runs [--json]: the history's runs on stdout; an empty history
// is one line (or "[]" with `json`).  Returns 0.
int RunsCommand(bool json);
