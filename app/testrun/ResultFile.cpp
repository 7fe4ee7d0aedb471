/*
 * Turns a RunResult into JSON and back, and keeps it as Result.json in the run's folder. Writing
 * goes from ResultToJson to a durable file write; reading goes through a size-limited read of a
 * regular file and then ResultFromJson. The two converters must agree on key names and on null for
 * an unknown value. Reading insists on the state and the elapsed time and lets other fields fall
 * back to defaults, so a partly filled file still gives a result.
 */
#include "testrun/ResultFile.h"

#include "report/DurableFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Largest result file we read back; a real one is far smaller.
constexpr qint64 kMaxResultBytes = 16 * 1024 * 1024;

// Leaves *out untouched when it returns false, so callers that ignore the result keep the field's
// earlier value. A fraction is cut off: 1500.9 gives 1500, while -1 and 4294967296 are refused,
// since converting an out-of-range double to uint32_t is undefined.
bool ToU32(const QJsonValue& v, uint32_t* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d < 0 || d > 4294967295.0)
        return false;
    *out = uint32_t(d);
    return true;
}

} // namespace

QByteArray ResultToJson(const RunResult& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), r.Version);
    o.insert(QStringLiteral("started"), r.Started.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("updated"), r.Updated.toString(Qt::ISODateWithMs));
    // JSON numbers are doubles here, which hold every 32-bit integer exactly, so the counters
    // survive the round trip.
    o.insert(QStringLiteral("elapsed_ms"), double(r.ElapsedMs));
    // An unknown estimate becomes null, which ToU32 refuses on reading, so it comes back as unset
    // and stays distinct from an estimate of 0.
    o.insert(QStringLiteral("estimate_ms"), r.EstimateMs ? QJsonValue(double(*r.EstimateMs)) : QJsonValue());
    QJsonArray batteries;
    for (const BatteryResult& b : r.Batteries) {
        QJsonObject jb;
        jb.insert(QStringLiteral("slot"), b.Slot);
        jb.insert(QStringLiteral("start_mwh"), double(b.StartMWh));
        jb.insert(QStringLiteral("last_mwh"), double(b.LastMWh));
        // 255 marks an unknown percent in memory; the file says null instead, and ResultFromJson
        // turns that back into 255.
        jb.insert(QStringLiteral("percent"), b.Percent == 255 ? QJsonValue() : QJsonValue(int(b.Percent)));
        QJsonArray samples;
        for (const ResultSample& s : b.Samples) {
            QJsonObject js;
            js.insert(QStringLiteral("elapsed_ms"), double(s.ElapsedMs));
            js.insert(QStringLiteral("percent"), int(s.Percent));
            samples.append(js);
        }
        jb.insert(QStringLiteral("samples"), samples);
        batteries.append(jb);
    }
    o.insert(QStringLiteral("batteries"), batteries);
    QJsonObject work;
    work.insert(QStringLiteral("cycles"), double(r.Cycles));
    work.insert(QStringLiteral("memory"), double(r.Memory));
    work.insert(QStringLiteral("disk"), double(r.Disk));
    work.insert(QStringLiteral("render"), double(r.Render));
    o.insert(QStringLiteral("work"), work);
    o.insert(QStringLiteral("os"), r.Os);
    o.insert(QStringLiteral("library"), r.Library);
    o.insert(QStringLiteral("state"), r.Running ? QStringLiteral("running") : QStringLiteral("stopped"));
    // A reason is written only for a stopped run that has one; null reads back as an empty string.
    o.insert(QStringLiteral("reason"), r.Running || r.Reason.isEmpty() ? QJsonValue() : QJsonValue(r.Reason));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<RunResult> ResultFromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    RunResult r;
    const QString state = o.value(QStringLiteral("state")).toString();
    // An absent or unfamiliar state rejects the whole file, because callers decide from it whether
    // the run ended properly.
    if (state != QLatin1String("running") && state != QLatin1String("stopped"))
        return std::nullopt;
    r.Running = state == QLatin1String("running");
    if (!ToU32(o.value(QStringLiteral("elapsed_ms")), &r.ElapsedMs))
        return std::nullopt;
    r.Version = o.value(QStringLiteral("version")).toInt(0);
    r.Started = QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    r.Updated = QDateTime::fromString(o.value(QStringLiteral("updated")).toString(), Qt::ISODateWithMs);
    uint32_t estimate = 0;
    if (ToU32(o.value(QStringLiteral("estimate_ms")), &estimate))
        r.EstimateMs = estimate;
    // A missing or mistyped array reads as empty, which gives a result without batteries rather
    // than a failure.
    for (const QJsonValue& v : o.value(QStringLiteral("batteries")).toArray()) {
        const QJsonObject jb = v.toObject();
        BatteryResult b;
        b.Slot = jb.value(QStringLiteral("slot")).toInt(0);
        ToU32(jb.value(QStringLiteral("start_mwh")), &b.StartMWh);
        ToU32(jb.value(QStringLiteral("last_mwh")), &b.LastMWh);
        const QJsonValue p = jb.value(QStringLiteral("percent"));
        // A number is held to 0 to 254 so that it can't turn into the unknown mark: 300 becomes
        // 254, -5 becomes 0, and null becomes 255.
        b.Percent = p.isDouble() ? uint8_t(qBound(0, p.toInt(), 254)) : 255;
        for (const QJsonValue& sv : jb.value(QStringLiteral("samples")).toArray()) {
            const QJsonObject js = sv.toObject();
            ResultSample s;
            ToU32(js.value(QStringLiteral("elapsed_ms")), &s.ElapsedMs);
            // Samples are written as plain numbers without a null form, so 255 has to pass through
            // unchanged here.
            s.Percent = uint8_t(qBound(0, js.value(QStringLiteral("percent")).toInt(), 255));
            b.Samples.push_back(s);
        }
        r.Batteries.push_back(std::move(b));
    }
    const QJsonObject work = o.value(QStringLiteral("work")).toObject();
    ToU32(work.value(QStringLiteral("cycles")), &r.Cycles);
    ToU32(work.value(QStringLiteral("memory")), &r.Memory);
    ToU32(work.value(QStringLiteral("disk")), &r.Disk);
    ToU32(work.value(QStringLiteral("render")), &r.Render);
    r.Os = o.value(QStringLiteral("os")).toString();
    r.Library = o.value(QStringLiteral("library")).toString();
    r.Reason = o.value(QStringLiteral("reason")).toString();
    return r;
}

QString ResultFilePath(const QString& folder)
{
    return folder + QStringLiteral("/Result.json");
}

void WriteResultFile(const QString& folder, const RunResult& result)
{
    qvdurable::WriteFile(ResultFilePath(folder), ResultToJson(result), durable::Target::RunFile);
}

// Returns an empty array when the file can't be opened, isn't a regular file or is larger than the
// limit, and also when it is empty; callers can't tell these apart.
QByteArray ReadSmallRegularFile(const QString& path, qint64 limit)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOFOLLOW
    // makes it fail when the last part of the path is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat st {};
    // The check is made on the open descriptor, so it describes the very file that is read, even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        data.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        // One read may return less than asked: 1000 bytes can come as 600 and then 400. An early
        // end or an error leaves the loop, and the truncate drops the unfilled tail.
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);
    }
    ::close(fd);
    return data;
}

std::optional<RunResult> ReadResultFile(const QString& folder)
{
    const QByteArray data = ReadSmallRegularFile(ResultFilePath(folder), kMaxResultBytes);
    if (data.isEmpty())
        return std::nullopt;
    return ResultFromJson(data);
}
