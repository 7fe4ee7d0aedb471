// quorvel --runs: the runs of the history, newest first, as a table or a
// JSON array, each read from its folder's Result.json.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// One run of the listing.  Unknown values are empty / nullopt.
struct RunListEntry {
    QString Folder;
    // "running" (its program holds the run lock), "died" ("running" on
    // disk, the lock free: it ended without a stop), "stopped", or
    // "unreadable" (Result.json missing or not a result).
    QString State;
    QString Reason; // a stopped run's reason ("mains", ...)
    QDateTime Started;
    QString Machine; // maker and model, else the host name
    QString Profile; // the load profile's name
    std::optional<uint32_t> ElapsedMs;
    std::optional<double> RuntimeAtFullMs;
    std::optional<double> AverageMw;
    // Each battery's health in the result's order; empty when the result
    // tells none.
    std::vector<std::optional<double>> HealthPercent;
};

// The listing's values beyond the checked result, read from a result's
// parsed JSON object: machine, load profile, runtime at full charge,
// average power and health.  A missing field or one of another type is
// left unknown.
void ReadListFields(const QJsonObject& result, RunListEntry* entry);
// "stopped (mains)", "died", ...
QString RunStateText(const RunListEntry& entry);
// Each battery's health, "92%/-"; "-" for none.
QString RunHealthText(const std::vector<std::optional<double>>& health);

// The entry of a run folder from its Result.json's text (`live`: the run
// lock is held for this folder).  An empty or garbled text, a foreign or
// unknown-version file is "unreadable".
RunListEntry ListEntryFromResult(const QString& folder, const QByteArray& json, bool live);
// The same read from the folder (its Result.json, the run lock).
RunListEntry ReadListEntry(const QString& folder);

// The table: a header row, then a row each, columns aligned, "-" for an
// unknown value; the started time in local time.  Lines end with "\n".
QString RunTable(const std::vector<RunListEntry>& entries);
// A JSON array of one object each (unknown values null), indented.
QByteArray RunListJson(const std::vector<RunListEntry>& entries);

// quorvel --runs [--json]: the history's runs on stdout; an empty history
// is one line (or "[]" with `json`).  Returns 0.
int RunsCommand(bool json);
