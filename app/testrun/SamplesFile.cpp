/*
 * Writes and reads the CSV time series of a test run. Header, AppendRow and ParseRow walk the same
 * two column tables in the same order, which keeps names, written values and parsed values
 * aligned. Reading goes from ReadSamplesFile to SamplesFromCsv, which picks the layout by the
 * header and hands each complete line to ParseRow. Writing goes through SamplesFile::Append, whose
 * state decides between creating the file, writing it anew after a failed first write, and
 * appending one row.
 */
#include "testrun/SamplesFile.h"

#include "core/QVError.h"
#include "durable/Durable.h"
#include "report/DurableFile.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The optional unsigned fields of a battery's sample, in column order after
// batN_present and batN_percent (the rate comes after the energy).
struct OptionalField {
    const char* Name;
    // A member pointer lets one table serve both directions: AppendRow reads the field through it
    // and ParseRow stores into it.
    std::optional<uint32_t> BatterySample::*Member;
};
constexpr OptionalField kBeforeRate[] = {{"energy_mwh", &BatterySample::EnergyMWh}};
// The order here is the column order in the file. slope_mw has to stay last, because the first
// layout is this table cut by its final entry; a field added behind it would make files of the
// first layout be read with a slope column they lack.
constexpr OptionalField kAfterRate[] = {
    {"voltage_mv", &BatterySample::VoltageMV}, {"temperature_dk", &BatterySample::TemperatureDK},
    {"full_mwh", &BatterySample::FullMWh},     {"design_mwh", &BatterySample::DesignMWh},
    {"cycles", &BatterySample::Cycles},       {"slope_mw", &BatterySample::SlopeMW},
};
// The columns the first layout of the file lacks: each battery's slope_mw
// (the last of kAfterRate) and the total slope_mw after passes.
constexpr int kFirstLayoutAfterRate = int(std::size(kAfterRate)) - 1;
// present, percent, the fields before the rate, the rate, the fields after.
constexpr int kBatteryColumns = 2 + int(std::size(kBeforeRate)) + 1 + int(std::size(kAfterRate));
// The last 3 are frames, passes and the total slope_mw. With two slots a battery takes 2 + 1 + 1 +
// 6 = 10 columns, so a row has 1 + 2 * 10 + 3 = 24, and in the first layout 24 - 2 - 1 = 21.
constexpr int kColumns = 1 + EnergySample::kSlots * kBatteryColumns + 3;
constexpr int kFirstLayoutColumns = kColumns - EnergySample::kSlots - 1;

// SamplesFromCsv compares this text byte for byte, LF included, so a renamed or moved column makes
// the files already written unreadable.
std::string Header(bool withSlope)
{
    std::string h = "elapsed_ms";
    for (int n = 1; n <= EnergySample::kSlots; ++n) {
        const std::string p = ",bat" + std::to_string(n) + "_";
        h += p + "present" + p + "percent";
        for (const OptionalField& f : kBeforeRate)
            h += p + f.Name;
        h += p + "rate_mw";
        for (int i = 0; i < (withSlope ? int(std::size(kAfterRate)) : kFirstLayoutAfterRate); ++i)
            h += p + kAfterRate[i].Name;
    }
    h += withSlope ? ",frames,passes,slope_mw\n" : ",frames,passes\n";
    return h;
}

template <typename T>
void Number(std::string& out, T value)
{
    // A 64-bit integer needs at most 20 characters with its sign, so the conversion cannot run out
    // of room and its error code is not looked at.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// The comma goes before the value, so an unknown value still takes up its column. The first column
// has no comma and is written with Number directly.
template <typename T>
void Field(std::string& out, const std::optional<T>& value)
{
    out += ',';
    if (value)
        Number(out, *value);
}

void AppendRow(std::string& out, const EnergySample& s)
{
    Number(out, s.ElapsedMs);
    for (const BatterySample& b : s.Battery) {
        out += b.Present ? ",1" : ",0";
        // An absent battery is written from a default sample, so values left over in its slot stay
        // out of the row; ParseRow refuses an absent battery that has values.
        const BatterySample none;
        const BatterySample& v = b.Present ? b : none;
        Field(out, v.Percent);
        for (const OptionalField& f : kBeforeRate)
            Field(out, v.*f.Member);
        // A rate of 0 stands for unknown as well and becomes an empty field, which ParseRow turns
        // back into 0.
        Field(out, v.RateMW != 0 ? std::optional<int32_t>(v.RateMW) : std::nullopt);
        for (const OptionalField& f : kAfterRate)
            Field(out, v.*f.Member);
    }
    out += ',';
    Number(out, s.Frames);
    out += ',';
    Number(out, s.Passes);
    Field(out, s.SlopeMW);
    out += '\n';
}

// A field of a row: empty, or a decimal integer in [low, high].
template <typename T>
bool ParseField(std::string_view text, long long low, long long high, std::optional<T>* out)
{
    // Empty text succeeds without a value, so callers with a mandatory column also have to check
    // that the optional is set.
    out->reset();
    if (text.empty())
        return true;
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text, so "12x" and "+5" fail. The range is checked before
    // narrowing: a percent of 300 is refused here instead of wrapping to 44 in eight bits.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    *out = T(v);
    return true;
}

QString Where(int line, const char* what)
{
    return QStringLiteral("line %1: %2").arg(line).arg(QString::fromLatin1(what));
}

// One complete row into `s`; false with `why`.
bool ParseRow(std::string_view row, int line, bool withSlope, EnergySample* s, QString* why)
{
    // The array is sized for the wider layout; the narrower one leaves its tail unused.
    const int columns = withSlope ? kColumns : kFirstLayoutColumns;
    const int afterRate = withSlope ? int(std::size(kAfterRate)) : kFirstLayoutAfterRate;
    std::string_view fields[kColumns];
    int count = 0;
    size_t from = 0;
    for (;;) {
        const size_t comma = row.find(',', from);
        const std::string_view f = row.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        // Checked before the field is stored, which keeps count inside the array. A trailing comma
        // counts as one more, empty field.
        if (count == columns) {
            *why = Where(line, "more fields than the header names");
            return false;
        }
        fields[count++] = f;
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    if (count != columns) {
        *why = Where(line, "fewer fields than the header names");
        return false;
    }
    const long long kU32 = 4294967295LL;
    int i = 0;
    std::optional<uint32_t> u;
    if (!ParseField(fields[i++], 0, kU32, &u) || !u) {
        *why = Where(line, "elapsed_ms is no number of milliseconds");
        return false;
    }
    s->ElapsedMs = *u;
    for (BatterySample& b : s->Battery) {
        b = BatterySample();
        std::optional<uint8_t> present;
        if (!ParseField(fields[i++], 0, 1, &present) || !present) {
            *why = Where(line, "a present field is neither 0 nor 1");
            return false;
        }
        b.Present = *present == 1;
        bool ok = ParseField(fields[i++], 0, 100, &b.Percent);
        bool anything = b.Percent.has_value();
        for (const OptionalField& f : kBeforeRate) {
            // After a bad field the index stops advancing, since && skips the call. The check of
            // ok below returns before another column is read at the wrong place.
            ok = ok && ParseField(fields[i++], 0, kU32, &(b.*f.Member));
            anything = anything || (b.*f.Member).has_value();
        }
        std::optional<int32_t> rate;
        ok = ok && ParseField(fields[i++], INT32_MIN, INT32_MAX, &rate);
        b.RateMW = rate.value_or(0);
        // Tests the field and not RateMW: a written 0 counts as a value for an absent battery,
        // though the stored rate is 0 either way.
        anything = anything || rate.has_value();
        for (int k = 0; k < afterRate; ++k) {
            const OptionalField& f = kAfterRate[k];
            ok = ok && ParseField(fields[i++], 0, kU32, &(b.*f.Member));
            anything = anything || (b.*f.Member).has_value();
        }
        if (!ok) {
            *why = Where(line, "a battery field is no number of its column's range");
            return false;
        }
        if (!b.Present && anything) {
            *why = Where(line, "an absent battery has values");
            return false;
        }
    }
    std::optional<uint32_t> frames, passes;
    if (!ParseField(fields[i++], 0, kU32, &frames) || !frames || !ParseField(fields[i++], 0, kU32, &passes) ||
        !passes) {
        *why = Where(line, "frames or passes is no count");
        return false;
    }
    s->Frames = *frames;
    s->Passes = *passes;
    // Cleared first because a row of the first layout has no such column to set it from.
    s->SlopeMW.reset();
    if (withSlope && !ParseField(fields[i++], 0, kU32, &s->SlopeMW)) {
        *why = Where(line, "slope_mw is no number of milliwatts");
        return false;
    }
    return true;
}

// Opens `name` in the folder as a new file; -1 with errno.
int CreateNew(int dirFd, const char* name)
{
    int fd;
    do {
        // O_EXCL makes the call fail with EEXIST when anything is at the name, even a dangling
        // link, so an existing file is never opened or cut short. Only an interrupted call is
        // repeated.
        fd = ::openat(dirFd, name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QString SamplesFileName() { return QStringLiteral("Samples.csv"); }

std::string SamplesHeader() { return Header(true); }

std::string SampleRow(const EnergySample& sample)
{
    std::string row;
    AppendRow(row, sample);
    return row;
}

std::optional<SamplesTable> SamplesFromCsv(const QByteArray& text, QString* why)
{
    QString reason;
    QString& w = why ? *why : reason;
    const std::string_view all(text.constData(), size_t(text.size()));
    // This layout, or the first one (files of earlier versions, without
    // the slope columns).
    bool withSlope = true;
    // The comparison includes the LF, so an empty text or a header cut short matches neither
    // layout and is refused, unlike a torn last row.
    std::string header = SamplesHeader();
    if (all.substr(0, header.size()) != header) {
        withSlope = false;
        header = Header(false);
    }
    if (all.substr(0, header.size()) != header) {
        w = QStringLiteral("line 1: not the header of a samples file");
        return std::nullopt;
    }
    SamplesTable table;
    size_t from = header.size();
    int line = 1;
    while (from < all.size()) {
        ++line;
        const size_t end = all.find('\n', from);
        if (end == std::string_view::npos) {
            table.TornLastLine = true; // cut by a power loss: left out
            break;
        }
        EnergySample s;
        if (!ParseRow(all.substr(from, end - from), line, withSlope, &s, &w))
            return std::nullopt;
        table.Samples.push_back(s);
        from = end + 1;
    }
    return table;
}

std::optional<SamplesTable> ReadSamplesFile(const QString& path, QString* why)
{
    durable::ReadRules rules;
    rules.followLinks = false;
    rules.limit = 256u << 20;
    const durable::ReadResult r = durable::ReadFile(QFile::encodeName(path).toStdString(), rules);
    if (!r.Ok()) {
        if (why)
            *why = r.notRegular ? QStringLiteral("not a regular file")
                                : QString::fromLocal8Bit(std::strerror(r.error));
        return std::nullopt;
    }
    // The byte array only points into r, which lives until the call returns. The table holds
    // parsed numbers and keeps no view of the text.
    return SamplesFromCsv(QByteArray::fromRawData(r.data.data(), qsizetype(r.data.size())), why);
}

SamplesFile::SamplesFile(std::shared_ptr<const qvdurable::FolderHandle> folder) : folder_(std::move(folder)) {}

// A failed creation leaves the state at None, so the next call tries to create again. A failure
// after that leaves Made, and the next call writes header and its own sample; the failed call's
// sample is not kept for it.
void SamplesFile::Append(const EnergySample& sample)
{
    if (!folder_)
        throw QVError("no run folder", EINVAL);
    line_.clear();
    if (state_ == State::Ready) {
        AppendRow(line_, sample);
        qvdurable::AppendFileAt(*folder_, SamplesFileName(), QByteArray::fromRawData(line_.data(), qsizetype(line_.size())));
        return;
    }
    line_ = SamplesHeader();
    AppendRow(line_, sample);
    const QByteArray bytes = QByteArray::fromRawData(line_.data(), qsizetype(line_.size()));
    if (state_ == State::Made) {
        // The run's own file, whose header did not reach the disk: made anew.
        qvdurable::WriteFileAt(*folder_, SamplesFileName(), bytes, durable::Target::RunFile);
        state_ = State::Ready;
        return;
    }
    // The first row: the file is made new, with its header, in the same write.
    const QByteArray name = QFile::encodeName(SamplesFileName());
    const int fd = CreateNew(folder_->Fd(), name.constData());
    if (fd < 0) {
        // Saved at once, because building the message may change errno.
        const int err = errno;
        std::string text = qvdurable::ErrorText("cannot create", folder_->Shown(SamplesFileName()), err);
        if (err == EEXIST)
            text += " (a file the run did not make is left as it is)";
        throw QVError(text, err);
    }
    // Set before the write: if that fails, the next call knows the file as the run's own and
    // replaces it. Otherwise it would meet EEXIST on its own file.
    state_ = State::Made;
    int err = durable::WriteAll(fd, line_);
    if (!err && ::fdatasync(fd) != 0)
        err = errno;
    ::close(fd);
    // fdatasync covers the file's content, while its new name is an entry of the folder and needs
    // the folder's own sync to outlast a power cut. The first error is the one kept.
    if (!err && ::fsync(folder_->Fd()) != 0)
        err = errno;
    if (err)
        throw QVError(qvdurable::ErrorText("cannot write", folder_->Shown(SamplesFileName()), err), err);
    state_ = State::Ready;
}
