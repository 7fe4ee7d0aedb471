/*
 * Turns the run history into a table or a JSON array on stdout. RunsCommand takes each folder of
 * RunHistory, ReadListEntry reads its result and asks the run lock whether an unfinished run is
 * live, and ListEntryOf flattens the result into a RunListEntry, from which RunTable or
 * RunListJson renders. A folder whose result cannot be read still yields an entry, so it stays
 * visible in the list. Unknown values stay empty until the rendering decides how to show them.
 */
#include "records/RunListing.h"

#include "core/FigureText.h"
#include "core/TimeText.h"
#include "records/ResultFile.h"
#include "records/RunHistory.h"
#include "records/RunLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kUnknown = QStringLiteral("-");

// The entry of a folder whose Result.json is missing or not a result.
RunListEntry UnreadableEntry(const QString& folder)
{
    // Only the folder and the state are set; the other fields keep their empty defaults, which the
    // JSON gives as null.
    RunListEntry e;
    e.Folder = folder;
    e.State = QStringLiteral("unreadable");
    return e;
}

QString DurationText(std::optional<double> ms)
{
    // Capped before the cast: the largest uint64_t is 2^64 as a double.
    return ms ? TimeText(uint64_t(std::min(*ms, 4294967295.0))) : kUnknown;
}

// A default QJsonValue is JSON null, so an empty text is written as null and not as "".
QJsonValue Nullable(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Only a missing value becomes null; a known 0 is written as 0.
QJsonValue Nullable(std::optional<double> v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

QString RunStateText(const RunListEntry& e)
{
    return e.Reason.isEmpty() ? e.State : e.State + QStringLiteral(" (") + e.Reason + QLatin1Char(')');
}

QString RunHealthText(const std::vector<std::optional<double>>& health)
{
    if (health.empty())
        return kUnknown;
    QStringList parts;
    for (const std::optional<double>& h : health)
        parts << (h ? HealthNumber(*h) : kUnknown);
    return parts.join(QLatin1Char('/'));
}

QString MachineText(const std::optional<ResultSystem>& system)
{
    if (!system)
        return QString();
    // The outer trim takes away the joining space when one side is missing: no maker and the model
    // "X1" give "X1". With both missing or blank nothing is left, and the host name is used.
    const QString both = (system->Maker.value_or(QString()).trimmed() + QLatin1Char(' ') +
                          system->Model.value_or(QString()).trimmed())
                             .trimmed();
    return both.isEmpty() ? system->Host.value_or(QString()).trimmed() : both;
}

RunListEntry ListEntryOf(const QString& folder, const RunResult& r, bool live)
{
    RunListEntry e;
    e.Folder = folder;
    e.State = RunStateName(RunStateOf(r, live));
    // A result still marked running has no reason to tell, also when its lock is free and the run
    // counts as died.
    e.Reason = r.Running ? QString() : r.Reason;
    e.Started = r.Started;
    e.ElapsedMs = r.ElapsedMs;
    e.Machine = MachineText(r.System);
    if (r.Load)
        e.Profile = QString::fromStdString(std::string(LoadProfileName(r.Load->Settings.Profile)));
    e.Extrapolated = r.Extrapolated;
    if (r.Energy) {
        // Widens a figure to double and carries a missing one over as missing, so that it is not
        // mistaken for a known 0.
        const auto known = [](const auto& v) { return v ? std::optional<double>(double(*v)) : std::nullopt; };
        e.RuntimeAtFullMs = known(r.Energy->RuntimeAtFullMs);
        e.AverageMw = known(r.Energy->AverageMW);
        // A battery without a health figure is pushed too, so the positions still match the
        // result's batteries.
        for (const BatteryEnergyFigures& b : r.Energy->Batteries)
            e.HealthPercent.push_back(b.HealthPercent);
    }
    return e;
}

RunListEntry ListEntryFromResult(const QString& folder, const QByteArray& json, bool live)
{
    const Expected<RunResult> r = ResultFromJson(json);
    return r ? ListEntryOf(folder, *r, live) : UnreadableEntry(folder);
}

RunListEntry ReadListEntry(const QString& folder)
{
    const Expected<RunResult> r = ReadResultFile(folder);
    if (!r)
        return UnreadableEntry(folder);
    // The lock is asked about only when the result says running; for a finished run `live` is
    // false without the lock file being opened.
    return ListEntryOf(folder, *r, r->Running && LiveRunIn(folder).has_value());
}

QString RunTable(const std::vector<RunListEntry>& entries)
{
    struct Column {
        QString Header;
        bool Right; // numbers align to the right
    };
    const std::vector<Column> columns = {
        {QStringLiteral("Started"), false}, {QStringLiteral("Machine"), false},
        {QStringLiteral("Load"), false},    {QStringLiteral("State"), false},
        {QStringLiteral("Elapsed"), true},  {QStringLiteral("Runtime at full"), true},
        {QStringLiteral("Average W"), true},    {QStringLiteral("Health %"), true},
        {QStringLiteral("Folder"), false},
    };
    std::vector<QStringList> rows;
    QStringList header;
    for (const Column& c : columns)
        header << c.Header;
    // The header is row 0, so the width and padding loops below treat it like the others.
    rows.push_back(header);
    for (const RunListEntry& e : entries) {
        const auto orUnknown = [](const QString& t) { return t.isEmpty() ? kUnknown : t; };
        // One cell for each entry of `columns`, in the same order: both loops below index every
        // row up to columns.size(), so a new column needs its cell here. An extrapolated runtime
        // takes the place of the measured one.
        rows.push_back({
            LocalMinuteText(e.Started),
            orUnknown(e.Machine),
            orUnknown(e.Profile),
            RunStateText(e),
            e.ElapsedMs ? TimeText(*e.ElapsedMs) : kUnknown,
            e.Extrapolated ? ExtrapolatedCell(*e.Extrapolated) : DurationText(e.RuntimeAtFullMs),
            e.AverageMw ? WattsNumber(int64_t(*e.AverageMw)) : kUnknown,
            RunHealthText(e.HealthPercent),
            PrintableText(e.Folder),
        });
    }
    // Each column is as wide as its longest cell: "stopped (mains)" has 15 characters, so the
    // header "State" is padded by 10.
    std::vector<qsizetype> width(columns.size(), 0);
    for (const QStringList& row : rows)
        for (size_t i = 0; i < columns.size(); ++i)
            width[i] = std::max(width[i], row[qsizetype(i)].size());
    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (size_t i = 0; i < columns.size(); ++i) {
            const QString& cell = row[qsizetype(i)];
            if (i > 0)
                line += QStringLiteral("  ");
            if (i + 1 == columns.size())
                line += cell; // the last column unpadded
            else
                line += columns[i].Right ? cell.rightJustified(width[i]) : cell.leftJustified(width[i]);
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString ExtrapolatedCell(const RuntimeExtrapolation& x)
{
    // A missing figure at full charge gives "- (extrapolated)", so the label stays even without a
    // number.
    const auto ms = [](const std::optional<uint64_t>& v) { return v ? std::optional<double>(double(*v)) : std::nullopt; };
    return DurationText(ms(x.AtFullMs)) + QStringLiteral(" (extrapolated)");
}

QByteArray RunListJson(const std::vector<RunListEntry>& entries)
{
    QJsonArray array;
    for (const RunListEntry& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("folder"), e.Folder);
        o.insert(QStringLiteral("started"),
                 e.Started.isValid() ? QJsonValue(IsoTimeText(e.Started)) : QJsonValue());
        o.insert(QStringLiteral("machine"), Nullable(e.Machine));
        o.insert(QStringLiteral("load_profile"), Nullable(e.Profile));
        o.insert(QStringLiteral("state"), e.State);
        o.insert(QStringLiteral("reason"), Nullable(e.Reason));
        // JSON numbers are doubles here, and a double holds every uint32_t exactly.
        o.insert(QStringLiteral("elapsed_ms"),
                 e.ElapsedMs ? QJsonValue(double(*e.ElapsedMs)) : QJsonValue());
        o.insert(QStringLiteral("runtime_at_full_ms"), Nullable(e.RuntimeAtFullMs));
        if (e.Extrapolated) {
            const auto ms = [](const std::optional<uint64_t>& v) { return v ? QJsonValue(double(*v)) : QJsonValue(); };
            QJsonObject x;
            x.insert(QStringLiteral("from_start_ms"), ms(e.Extrapolated->FromStartMs));
            x.insert(QStringLiteral("at_full_ms"), ms(e.Extrapolated->AtFullMs));
            o.insert(QStringLiteral("extrapolated"), x);
        } else {
            o.insert(QStringLiteral("extrapolated"), QJsonValue());
        }
        o.insert(QStringLiteral("average_mw"), Nullable(e.AverageMw));
        // Stays null when the result lists no battery; one battery of unknown health gives [null]
        // instead, a difference the table's "-" does not show.
        QJsonValue health;
        if (!e.HealthPercent.empty()) {
            QJsonArray h;
            for (const std::optional<double>& v : e.HealthPercent)
                h.append(Nullable(v));
            health = h;
        }
        o.insert(QStringLiteral("health_percent"), health);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

int RunsCommand(bool json)
{
    std::vector<RunListEntry> entries;
    // The history's order, newest first, is kept all the way to the output.
    for (const QString& folder : RunHistory())
        entries.push_back(ReadListEntry(folder));
    QByteArray out;
    if (json)
        out = RunListJson(entries);
    else if (entries.empty())
        out = (QStringLiteral("No test runs yet (the history %1 lists none).\n")
                   .arg(PrintableText(RunHistoryPath())))
                  .toUtf8();
    else
        out = RunTable(entries).toUtf8();
    // The length is passed along and the UTF-8 bytes go out as they are, with no conversion to the
    // locale's encoding.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}
