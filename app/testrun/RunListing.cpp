/*
 * Builds the list of known test runs and prints it as an aligned text table or as JSON. The
 * command takes the folders of the run history, newest first, and turns each into one entry from
 * its Result.json and from whether a live run is found in the folder. The entry's core values come
 * from the checked result; machine, load and energy values are looked up in the raw JSON and may
 * each be unknown. The table shows an unknown value as "-", the JSON as null. A folder whose
 * result can't be used still gets an entry, so one bad run doesn't hide the others.
 */
#include "testrun/RunListing.h"

#include "core/TimeText.h"
#include "testrun/LastRun.h"
#include "testrun/ResultFile.h"
#include "testrun/RunHistory.h"
#include "testrun/RunLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Where the listing's values beyond the checked result (ResultFromJson)
// are in Result.json: every lookup of such a field is here.  A field that
// is missing or of another type is unknown.
namespace fields {

// Empty means unknown to the callers. A string of blanks also ends up empty, because trimming
// comes last.
QString Text(const QJsonValue& v)
{
    return v.isString() ? PrintableText(v.toString()).trimmed() : QString();
}

std::optional<double> Number(const QJsonValue& v)
{
    // Zero is kept as a known value; only negative and non-finite numbers are dropped.
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0)
        return std::nullopt;
    return v.toDouble();
}

// "system": {"maker": ..., "model": ..., "host": ...}
QString Machine(const QJsonObject& o)
{
    // A missing or mistyped "system" becomes an empty object here, so the lookups below then yield
    // empty texts without a check of their own.
    const QJsonObject system = o.value(QStringLiteral("system")).toObject();
    const QString maker = Text(system.value(QStringLiteral("maker")));
    const QString model = Text(system.value(QStringLiteral("model")));
    // Trimming removes the joining space when maker or model is missing; with neither, the result
    // is empty and the host name is used.
    const QString both = (maker + QLatin1Char(' ') + model).trimmed();
    return both.isEmpty() ? Text(system.value(QStringLiteral("host"))) : both;
}

// "load": {"profile": "heavy", "threads": N}
QString Profile(const QJsonObject& o)
{
    return Text(o.value(QStringLiteral("load")).toObject().value(QStringLiteral("profile")));
}

// "energy": {"runtime_at_full_ms": N|null, "total": {"average_mw": N|null},
//            "batteries": [{"health_percent": N|null}, ...]}
QJsonObject Energy(const QJsonObject& o)
{
    return o.value(QStringLiteral("energy")).toObject();
}

std::optional<double> RuntimeAtFullMs(const QJsonObject& o)
{
    return Number(Energy(o).value(QStringLiteral("runtime_at_full_ms")));
}

std::optional<double> AverageMw(const QJsonObject& o)
{
    return Number(Energy(o).value(QStringLiteral("total")).toObject().value(QStringLiteral("average_mw")));
}

// An unknown health keeps its place in the list, so the position still tells which battery a value
// belongs to.
std::vector<std::optional<double>> HealthPercent(const QJsonObject& o)
{
    std::vector<std::optional<double>> out;
    for (const QJsonValue& b : Energy(o).value(QStringLiteral("batteries")).toArray())
        out.push_back(Number(b.toObject().value(QStringLiteral("health_percent"))));
    return out;
}

} // namespace fields

const QString kUnknown = QStringLiteral("-");


QString DurationText(std::optional<double> ms)
{
    // Converting a double beyond the range of uint32_t is undefined, so larger values are capped
    // first: 5000000000 becomes 4294967295.
    return ms ? TimeText(uint32_t(std::min(*ms, 4294967295.0))) : kUnknown;
}


// A default-constructed QJsonValue is JSON null, whereas an empty QString would be written as "".
QJsonValue Nullable(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue Nullable(std::optional<double> v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

QString RunStateText(const RunListEntry& e)
{
    return e.Reason.isEmpty() ? e.State : e.State + QStringLiteral(" (") + e.Reason + QLatin1Char(')');
}

// Whole percents in battery order, joined by a slash: 87.6 and an unknown give "88%/-". No
// batteries at all give a single "-".
QString RunHealthText(const std::vector<std::optional<double>>& health)
{
    if (health.empty())
        return kUnknown;
    QStringList parts;
    for (const std::optional<double>& h : health)
        parts << (h ? QString::number(*h, 'f', 0) + QLatin1Char('%') : kUnknown);
    return parts.join(QLatin1Char('/'));
}

void ReadListFields(const QJsonObject& o, RunListEntry* e)
{
    e->Machine = fields::Machine(o);
    e->Profile = fields::Profile(o);
    e->RuntimeAtFullMs = fields::RuntimeAtFullMs(o);
    e->AverageMw = fields::AverageMw(o);
    e->HealthPercent = fields::HealthPercent(o);
}

// `live` matters only when the result still says it is running: with a live run that is "running",
// without one "died". A result that says it ended is "stopped" whatever `live` is, and only then
// is the reason taken over.
RunListEntry ListEntryFromResult(const QString& folder, const QByteArray& json, bool live)
{
    RunListEntry e;
    e.Folder = folder;
    // Stands when the early return below is taken, with all other fields but the folder left at
    // their defaults.
    e.State = QStringLiteral("unreadable");
    const std::optional<RunResult> r = json.isEmpty() ? std::nullopt : ResultFromJson(json);
    if (!r)
        return e;
    // Parsed a second time because the listing's extra fields are looked up in the JSON object,
    // not in RunResult.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    e.State = !r->Running ? QStringLiteral("stopped") : live ? QStringLiteral("running") : QStringLiteral("died");
    e.Reason = r->Running ? QString() : r->Reason;
    e.Started = r->Started;
    e.ElapsedMs = r->ElapsedMs;
    ReadListFields(o, &e);
    return e;
}

RunListEntry ReadListEntry(const QString& folder)
{
    const QByteArray data = ReadSmallRegularFile(ResultFilePath(folder), 16 * 1024 * 1024);
    return ListEntryFromResult(folder, data, LiveRunIn(folder).has_value());
}

QString RunTable(const std::vector<RunListEntry>& entries)
{
    struct Column {
        QString Header;
        bool Right; // numbers align to the right
    };
    // The order here must match the order of the cells in each row below, since both are indexed
    // by the same position.
    const std::vector<Column> columns = {
        {QStringLiteral("Started"), false}, {QStringLiteral("Machine"), false},
        {QStringLiteral("Load"), false},    {QStringLiteral("State"), false},
        {QStringLiteral("Elapsed"), true},  {QStringLiteral("Runtime at full"), true},
        {QStringLiteral("Average W"), true},    {QStringLiteral("Health"), true},
        {QStringLiteral("Folder"), false},
    };
    std::vector<QStringList> rows;
    QStringList header;
    for (const Column& c : columns)
        header << c.Header;
    rows.push_back(header);
    for (const RunListEntry& e : entries) {
        const auto orUnknown = [](const QString& t) { return t.isEmpty() ? kUnknown : t; };
        // Start times are shown in local time. Power is stored in milliwatts and shown in watts:
        // 15230 gives "15.23".
        rows.push_back({
            e.Started.isValid() ? e.Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : kUnknown,
            orUnknown(e.Machine),
            orUnknown(e.Profile),
            RunStateText(e),
            e.ElapsedMs ? TimeText(*e.ElapsedMs) : kUnknown,
            DurationText(e.RuntimeAtFullMs),
            e.AverageMw ? QString::number(*e.AverageMw / 1000.0, 'f', 2) : kUnknown,
            RunHealthText(e.HealthPercent),
            PrintableText(e.Folder),
        });
    }
    // The header is among the rows, so a column is at least as wide as its title. All rows must
    // exist before the first can be padded.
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

// Unlike the table, this keeps the folder's path as it is, state and reason apart, and numbers
// unrounded in their stored units.
QByteArray RunListJson(const std::vector<RunListEntry>& entries)
{
    QJsonArray array;
    for (const RunListEntry& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("folder"), e.Folder);
        o.insert(QStringLiteral("started"),
                 e.Started.isValid() ? QJsonValue(e.Started.toString(Qt::ISODateWithMs)) : QJsonValue());
        o.insert(QStringLiteral("machine"), Nullable(e.Machine));
        o.insert(QStringLiteral("load_profile"), Nullable(e.Profile));
        o.insert(QStringLiteral("state"), e.State);
        o.insert(QStringLiteral("reason"), Nullable(e.Reason));
        o.insert(QStringLiteral("elapsed_ms"),
                 e.ElapsedMs ? QJsonValue(double(*e.ElapsedMs)) : QJsonValue());
        o.insert(QStringLiteral("runtime_at_full_ms"), Nullable(e.RuntimeAtFullMs));
        o.insert(QStringLiteral("average_mw"), Nullable(e.AverageMw));
        // Stays null when no battery is listed; otherwise an array in which an unknown battery is
        // null.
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

// With no runs, the JSON form still prints an array, an empty one, while the text form prints a
// sentence naming the history's path. Unreadable runs don't change the return value.
int RunsCommand(bool json)
{
    std::vector<RunListEntry> entries;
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
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}
