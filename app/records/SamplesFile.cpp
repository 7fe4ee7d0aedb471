/*
 * Writes a run's samples as CSV rows and reads them back. SamplesFile::Append adds a row through
 * the descriptor of the file it made itself and syncs it; Create writes the header together with
 * the first row. SamplesReader takes pieces of any size, cuts them into lines, settles the layout
 * from the header line and hands each parsed row to a callback; Finish must follow the last piece.
 * Header, AppendRow and ParseRow walk the same column tables, which keeps their order in step. A
 * bad row is skipped and recorded, while a wrong header fails the whole read.
 */
#include "records/SamplesFile.h"
#include "core/RunFiles.h"

#include "durable/Durable.h"
#include "platform/Diag.h"
#include "report/DurableFile.h"
#include "records/ResultFile.h"

#include <QFile>

#include <algorithm>
#include <climits>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The optional unsigned fields of a battery's sample, in column order after
// batN_present and batN_percent (the rate comes after the energy).
struct OptionalField {
    const char* Name;
    // A pointer to the member lets the writer and the parser loop over one table instead of naming
    // each field twice.
    std::optional<uint32_t> BatterySample::*Member;
};
constexpr OptionalField kBeforeRate[] = {{"energy_mwh", &BatterySample::EnergyMWh}};
// The order here is the column order. slope_mw has to stay last, because the first layout is
// handled by stopping one entry short; with a field added behind it, that layout would wrongly
// expect slope_mw.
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
// The work and CPU columns after the total slope_mw (the third layout).
struct WorkField {
    const char* Name;
    std::optional<uint32_t> EnergySample::*Member; // null: cpu_temp_mc, a signed value
};
constexpr WorkField kWorkColumns[] = {
    {"dropped", &EnergySample::Dropped},           {"pages", &EnergySample::Pages},
    {"vector_passes", &EnergySample::VectorPasses}, {"cpu_khz", &EnergySample::CpuKHz},
    {"cpu_temp_mc", nullptr},
};
// elapsed_ms, the batteries, then frames, passes and the total slope_mw. A battery takes 2 + 1 + 1
// + 6 = 10 columns, so two slots would give 1 + 20 + 3 = 24.
constexpr int kSlopeColumns = 1 + EnergySample::kSlots * kBatteryColumns + 3;
constexpr int kColumns = kSlopeColumns + int(std::size(kWorkColumns));
// One slope column less for each battery and one less for the total: the 24 columns of two slots
// would become 21.
constexpr int kFirstLayoutColumns = kSlopeColumns - EnergySample::kSlots - 1;

// The layouts, oldest first: 0 the first (no slope columns), 1 with the
// slope columns, 2 with the work and CPU columns too.
constexpr int kNewestLayout = 2;

// The exact first line of a layout, newline included. It is both written to new files and compared
// with the first line of read ones, so a changed name or order makes existing files unreadable
// unless it comes as a new layout.
std::string Header(int layout)
{
    const bool withSlope = layout >= 1;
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
    h += withSlope ? ",frames,passes,slope_mw" : ",frames,passes";
    if (layout >= 2)
        for (const WorkField& f : kWorkColumns)
            h += std::string(",") + f.Name;
    return h + "\n";
}

template <typename T>
void Number(std::string& out, T value)
{
    // Room for any 64-bit integer, whose longest decimal form has 20 characters. to_chars writes
    // no terminating NUL, so the text ends at r.ptr.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

template <typename T>
void Field(std::string& out, const std::optional<T>& value)
{
    // The comma comes even without a value: an unknown value is an empty field, and the number of
    // columns stays the same in every row.
    out += ',';
    if (value)
        Number(out, *value);
}

void AppendRow(std::string& out, const EnergySample& s)
{
    Number(out, s.ElapsedMs);
    for (const BatterySample& b : s.Battery) {
        out += b.Present ? ",1" : ",0";
        // An absent battery is written from a default sample, so values left over in `b` do not
        // reach the file; ParseRow refuses a row where an absent battery has any.
        const BatterySample none;
        const BatterySample& v = b.Present ? b : none;
        Field(out, v.Percent);
        for (const OptionalField& f : kBeforeRate)
            Field(out, v.*f.Member);
        // A rate of 0 is written as an empty field, and ParseRow turns an empty rate back into 0.
        Field(out, v.RateMW != 0 ? std::optional<int32_t>(v.RateMW) : std::nullopt);
        for (const OptionalField& f : kAfterRate)
            Field(out, v.*f.Member);
    }
    out += ',';
    Number(out, s.Frames);
    out += ',';
    Number(out, s.Passes);
    Field(out, s.SlopeMW);
    for (const WorkField& f : kWorkColumns) {
        if (f.Member)
            Field(out, s.*f.Member);
        else
            Field(out, s.CpuTempMC);
    }
    out += '\n';
}

// A field of a row: empty, or a decimal integer in [low, high].
template <typename T>
bool ParseField(std::string_view text, long long low, long long high, std::optional<T>* out)
{
    // Cleared first, so a field that fails to parse leaves no earlier value behind.
    out->reset();
    if (text.empty())
        return true;
    long long v = 0;
    // The whole text must be the number: "12x", "+5" and " 5" fail, and digits beyond a long long
    // fail through r.ec. The range check comes before the cast to T, which could otherwise cut the
    // value.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    *out = T(v);
    return true;
}

QString Where(int line, const char* what)
{
    return QStringLiteral("line %1: %2").arg(line).arg(QString::fromLatin1(what));
}

// One complete row, or why it is none ("line N: ...").
Expected<EnergySample> ParseRow(std::string_view row, int line, int layout)
{
    const bool withSlope = layout >= 1;
    EnergySample sample;
    const int columns = layout >= 2 ? kColumns : withSlope ? kSlopeColumns : kFirstLayoutColumns;
    const int afterRate = withSlope ? int(std::size(kAfterRate)) : kFirstLayoutAfterRate;
    // Sized for the widest layout; the narrower ones leave the end unused.
    std::string_view fields[kColumns];
    int count = 0;
    size_t from = 0;
    for (;;) {
        const size_t comma = row.find(',', from);
        const std::string_view f = row.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        // Checked before the field is stored, which keeps `count` inside the array however many
        // commas the row has.
        if (count == columns)
            return Fail(Where(line, "more fields than the header names"));
        fields[count++] = f;
        if (comma == std::string_view::npos)
            break;
        // A comma at the very end leads to one more round with an empty field, so a row ending in
        // "," has an empty last column and not one column fewer.
        from = comma + 1;
    }
    if (count != columns)
        return Fail(Where(line, "fewer fields than the header names"));
    const long long kU32 = 4294967295LL;
    int i = 0;
    std::optional<uint32_t> u;
    // ParseField accepts an empty field, so the second test is what makes this column mandatory.
    if (!ParseField(fields[i++], 0, kU32, &u) || !u)
        return Fail(Where(line, "elapsed_ms is no number of milliseconds"));
    sample.ElapsedMs = *u;
    for (BatterySample& b : sample.Battery) {
        b = BatterySample();
        std::optional<uint8_t> present;
        if (!ParseField(fields[i++], 0, 1, &present) || !present)
            return Fail(Where(line, "a present field is neither 0 nor 1"));
        b.Present = *present == 1;
        // From here on a failure stops the parsing of this battery's later fields, and with it the
        // steps of `i`. That does no harm, since the row is refused on !ok before `i` is used
        // again.
        bool ok = ParseField(fields[i++], 0, 100, &b.Percent);
        // Notes whether the battery has any value at all. The fields are parsed for an absent
        // battery as well, because `i` has to move past them.
        bool anything = b.Percent.has_value();
        for (const OptionalField& f : kBeforeRate) {
            ok = ok && ParseField(fields[i++], 0, kU32, &(b.*f.Member));
            anything = anything || (b.*f.Member).has_value();
        }
        std::optional<int32_t> rate;
        ok = ok && ParseField(fields[i++], INT32_MIN, INT32_MAX, &rate);
        b.RateMW = rate.value_or(0);
        anything = anything || rate.has_value();
        for (int k = 0; k < afterRate; ++k) {
            const OptionalField& f = kAfterRate[k];
            ok = ok && ParseField(fields[i++], 0, kU32, &(b.*f.Member));
            anything = anything || (b.*f.Member).has_value();
        }
        if (!ok)
            return Fail(Where(line, "a battery field is no number of its column's range"));
        if (!b.Present && anything)
            return Fail(Where(line, "an absent battery has values"));
    }
    std::optional<uint32_t> frames, passes;
    if (!ParseField(fields[i++], 0, kU32, &frames) || !frames || !ParseField(fields[i++], 0, kU32, &passes) ||
        !passes)
        return Fail(Where(line, "frames or passes is no count"));
    sample.Frames = *frames;
    sample.Passes = *passes;
    sample.SlopeMW.reset();
    if (withSlope && !ParseField(fields[i++], 0, kU32, &sample.SlopeMW))
        return Fail(Where(line, "slope_mw is no number of milliwatts"));
    if (layout >= 2) {
        for (const WorkField& f : kWorkColumns) {
            // The temperature is the one work column that may be negative: -5000 is accepted there
            // and refused in the others.
            const bool ok = f.Member ? ParseField(fields[i++], 0, kU32, &(sample.*f.Member))
                                     : ParseField(fields[i++], -273150, 1000000, &sample.CpuTempMC);
            if (!ok)
                return Fail(Where(line, "a work or CPU field is no number of its column's range"));
        }
    }
    return sample;
}

// Opens `name` in the folder as a new file; -1 with errno.
int CreateNew(int dirFd, const char* name)
{
    int fd;
    do {
        // O_EXCL makes an existing name, a link included, fail with EEXIST instead of being
        // opened. O_APPEND puts each later write at the file's end.
        fd = ::openat(dirFd, name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QString SamplesFileName() { return runfiles::Name(runfiles::kSamples); }

std::string SamplesHeader() { return Header(kNewestLayout); }

std::string SampleRow(const EnergySample& sample)
{
    std::string row;
    AppendRow(row, sample);
    return row;
}

SamplesReader::SamplesReader(std::function<void(const EnergySample&)> row) : row_(std::move(row)) {}

void SamplesReader::Skip(const QString& why)
{
    // Every skipped row is counted, but only the first kSkippedRowsKept are kept with their
    // reason, so a badly damaged file does not fill the memory.
    ++skippedCount_;
    if (skipped_.size() < kSkippedRowsKept)
        skipped_.push_back({line_, why});
}

void SamplesReader::Line(std::string_view line)
{
    ++line_;
    if (layout_ == Layout::Wrong)
        return;
    if (layout_ == Layout::Unread) {
        std::string withEnd(line);
        withEnd += '\n';
        // Wrong unless a header matches. The Layout values of the known layouts equal their
        // numbers, which both casts rely on. An overlong first line arrives here empty and so
        // matches none.
        layout_ = Layout::Wrong;
        for (int l = 0; l <= kNewestLayout; ++l)
            if (withEnd == Header(l))
                layout_ = Layout(l);
        return;
        return;
    }
    if (overlong_) {
        Skip(QStringLiteral("line %1: longer than %2 bytes").arg(line_).arg(kLongestSampleRow));
        return;
    }
    // ParseRow takes an int, so the number is held at INT_MAX for it. The message below drops
    // ParseRow's own "line N: " and puts the full count in its place.
    const Expected<EnergySample> s = ParseRow(line, int(std::min<long long>(line_, INT_MAX)), int(layout_));
    if (!s) {
        Skip(QStringLiteral("line %1: %2").arg(line_).arg(s.error().Text.section(QStringLiteral(": "), 1)));
        return;
    }
    if (row_)
        row_(*s);
}

// A line may be spread over several pieces: after "12,1" and then "0\n34", the line "12,10" is
// handed on and "34" waits in pending_ for its newline.
void SamplesReader::Feed(std::string_view piece)
{
    while (!piece.empty()) {
        const size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        if (!overlong_) {
            if (pending_.size() + part.size() > kLongestSampleRow) {
                // Not held: the line is told of by its number once it ends.
                overlong_ = true;
                // From now until the newline the line's bytes are dropped, so pending_ never grows
                // past kLongestSampleRow.
                pending_.clear();
            } else {
                pending_.append(part);
            }
        }
        if (end == std::string_view::npos)
            return;
        // Line gets a view into pending_ and looks at overlong_, so both are reset only after it
        // returns.
        Line(pending_);
        pending_.clear();
        overlong_ = false;
        piece.remove_prefix(end + 1);
    }
}

Expected<void> SamplesReader::Finish()
{
    // Text after the last newline, held or dropped as overlong. It is noted before the reset below
    // and is never parsed as a row.
    const bool partLine = !pending_.empty() || overlong_;
    // An empty file, or a header without its newline, is still Unread here and fails like a wrong
    // one.
    if (layout_ == Layout::Unread || layout_ == Layout::Wrong)
        return Fail(QStringLiteral("line 1: not the header of a samples file"));
    torn_ = partLine; // cut by a power loss: left out
    pending_.clear();
    overlong_ = false;
    return {};
}

Expected<SamplesTable> SamplesFromCsv(const QByteArray& text)
{
    SamplesTable table;
    SamplesReader reader([&table](const EnergySample& s) { table.Samples.push_back(s); });
    reader.Feed(std::string_view(text.constData(), size_t(text.size())));
    if (Expected<void> finished = reader.Finish(); !finished)
        return finished.error();
    table.TornLastLine = reader.TornLastLine();
    table.Skipped = reader.Skipped();
    table.SkippedCount = reader.SkippedCount();
    return table;
}

namespace {

// Reads the file into `reader` (a link is not followed, nothing but a
// regular file is read); a failure when it cannot be read.
Expected<void> ReadInto(const QString& path, SamplesReader& reader)
{
    durable::ReadRules rules;
    rules.followLinks = false;
    const durable::ReadResult r = durable::ReadFilePieces(QFile::encodeName(path).toStdString(), rules,
                                                          [&reader](std::string_view piece) { reader.Feed(piece); });
    if (r.Ok())
        return {};
    if (r.notRegular)
        return Fail(QStringLiteral("not a regular file"));
    return SystemFailure(r.error);
}

} // namespace

Expected<void> ReadSamplesFileRows(const QString& path, const std::function<void(const EnergySample&)>& row)
{
    SamplesReader reader(row);
    // Rows go to the callback while the file is being read, so a read that fails midway may
    // already have handed some over. With a wrong header there are none.
    if (Expected<void> read = ReadInto(path, reader); !read)
        return read;
    if (Expected<void> finished = reader.Finish(); !finished)
        return finished;
    const QByteArray shown = PrintableText(path).toLocal8Bit();
    for (const SkippedSampleRow& r : reader.Skipped())
        Diag("%s: %s (the row is left out)", shown.constData(), PrintableText(r.Why).toLocal8Bit().constData());
    // The rows counted but not kept: with 25 skipped and 20 kept, the line tells of 5 more.
    if (const long long more = reader.SkippedCount() - (long long)(reader.Skipped().size()); more > 0)
        Diag("%s: %lld more rows are left out", shown.constData(), more);
    return {};
}

Expected<SamplesTable> ReadSamplesFile(const QString& path)
{
    SamplesTable table;
    // The rows are gathered in the local table, so a failure returns none of those read before it.
    if (Expected<void> read = ReadSamplesFileRows(path, [&table](const EnergySample& s) { table.Samples.push_back(s); });
        !read)
        return read.error();
    return table;
}

SamplesFile::SamplesFile(std::shared_ptr<const qvdurable::FolderHandle> folder) : folder_(std::move(folder)) {}

SamplesFile::~SamplesFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool SamplesFile::NameIsOurs() const
{
    // Compares device and inode of the open file with those now at the name; a link at the name is
    // looked at itself and not followed.
    struct stat mine {}, there {};
    if (fd_ < 0 || ::fstat(fd_, &mine) != 0)
        return false;
    if (::fstatat(folder_->Fd(), QFile::encodeName(SamplesFileName()).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Both lookups worked, so errno is set to 0: after a false result Append can tell another file
    // at the name (0) from a removed one (ENOENT).
    errno = 0;
    return there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
}

Expected<void> SamplesFile::Append(const EnergySample& sample)
{
    if (!folder_)
        return Fail(QStringLiteral("no run folder"), EINVAL);
    if (state_ == State::Ready) {
        if (NameIsOurs()) {
            // Written through the file the run made, never by its name.
            line_.clear();
            AppendRow(line_, sample);
            int err = durable::WriteAll(fd_, line_);
            if (!err && ::fdatasync(fd_) != 0)
                err = errno;
            if (err)
                return WriteFailure(err);
            return {};
        }
        // Anything but a missing name is refused. state_ stays Ready, so the next Append looks at
        // the name again.
        if (errno != ENOENT)
            return Fail(QStringLiteral("cannot write \"") + folder_->Shown(SamplesFileName()) +
                            QStringLiteral("\": a file the run did not make is left as it is"),
                        EEXIST);
        // Removed during the run: made anew, its header first.
        state_ = State::None;
    }
    // This has to come before the close below, as NameIsOurs needs the open descriptor. If another
    // file has taken the name, nothing is removed and Create then fails with EEXIST.
    if (state_ == State::Made && NameIsOurs()) {
        // The run's own file, whose header did not reach the disk: made anew.
        ::unlinkat(folder_->Fd(), QFile::encodeName(SamplesFileName()).constData(), 0);
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::None;
    // After a removal the new file starts with this sample; the rows written before are not
    // written again.
    line_ = SamplesHeader();
    AppendRow(line_, sample);
    return Create();
}

Failure SamplesFile::WriteFailure(int err) const
{
    return Fail(QString::fromStdString(qvdurable::ErrorText("cannot write", folder_->Shown(SamplesFileName()), err)),
                err);
}

Expected<void> SamplesFile::Create()
{
    // The file is made new, with its header, in the same write as the row.
    const QByteArray name = QFile::encodeName(SamplesFileName());
    const int fd = CreateNew(folder_->Fd(), name.constData());
    if (fd < 0) {
        const int err = errno;
        std::string text = qvdurable::ErrorText("cannot create", folder_->Shown(SamplesFileName()), err);
        if (err == EEXIST)
            text += " (a file the run did not make is left as it is)";
        return Fail(QString::fromStdString(text), err);
    }
    fd_ = fd;
    // Set before the write, so that after a failure from here on the next Append knows the file is
    // the run's own and may remove it.
    state_ = State::Made;
    int err = durable::WriteAll(fd_, line_);
    if (!err && ::fdatasync(fd_) != 0)
        err = errno;
    // fdatasync covers the file's contents; the new name in the folder needs a sync of its own to
    // outlast a power loss.
    if (!err && ::fsync(folder_->Fd()) != 0)
        err = errno;
    if (err)
        return WriteFailure(err);
    // Reached only with the header, the first row and the name all synced; from now on Append adds
    // rows to this file.
    state_ = State::Ready;
    return {};
}
