// "Samples.csv" of a run folder: the run's time series, one row per
// estimate tick, appended as the run goes (one short write and its
// fdatasync a tick), so the cost of a tick stays the same however long the
// run is, and a power cut loses at most the row being written.
//
// The format: a header line, then one row per tick; fields are separated by
// commas, lines end with LF; every field is a decimal integer, an unknown
// value is an empty field.  The columns:
//   elapsed_ms
//   for each battery slot N = 1, 2:
//     batN_present (0 or 1; an absent battery's other fields are empty),
//     batN_percent, batN_energy_mwh (remaining), batN_rate_mw (as the
//     battery reports it: negative while discharging), batN_voltage_mv,
//     batN_temperature_dk (tenths of a kelvin), batN_full_mwh,
//     batN_design_mwh, batN_cycles, batN_slope_mw (the battery's power
//     from the slope of all the run's readings up to the row)
//   frames (render frames since the previous row; the video profile's:
//   the frames shown), passes (load-thread passes since the previous
//   row), slope_mw (the batteries' slope power, summed)
//   dropped (video frames dropped since the previous row), pages (web
//   pages loaded since the previous row), vector_passes (the companions'
//   vector passes since the previous row): each empty in a profile that
//   does no such work
//   cpu_khz (the CPUs' average clock), cpu_temp_mc (the CPU's highest
//   temperature, milli-degrees Celsius, may be negative): empty where
//   they cannot be read
// Files of earlier versions lack the slope columns or the work and CPU
// columns; they are read as well (those fields empty).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Expected.h"
#include "records/EnergySample.h"

namespace qvdurable {
class FolderHandle;
}

// "Samples.csv"
QString SamplesFileName();

// The header line and a row, each with its LF.
std::string SamplesHeader();
std::string SampleRow(const EnergySample& sample);

// A row left out of the reading: its line (the header is line 1) and why.
struct SkippedSampleRow {
    long long Line = 0;
    QString Why;
    bool operator==(const SkippedSampleRow&) const = default;
};

struct SamplesTable {
    std::vector<EnergySample> Samples;
    bool TornLastLine = false; // a last line without its LF was left out
    // The rows left out (the first kSkippedRowsKept of them) and how many.
    std::vector<SkippedSampleRow> Skipped;
    long long SkippedCount = 0;
};

// The longest row taken (a row of this format is a few hundred bytes); a
// longer line is left out without being held.
constexpr size_t kLongestSampleRow = 4096;
// The skipped rows a reading keeps to tell of; the rest are counted.
constexpr size_t kSkippedRowsKept = 10;

// Reads a samples file's text in pieces as they come, each row handed on
// as it is read: the header first (this layout or the first one, without
// the slope columns; another header refuses the whole text), then the
// rows.  A row that is not in the format (a field that is no number of its
// column's range, a NUL, a CR before the LF, the wrong number of fields, a
// line longer than kLongestSampleRow) is left out and recorded; a last
// line without its LF (a write a power cut interrupted) is left out
// quietly.  It holds one row at a time.
class SamplesReader {
public:
    explicit SamplesReader(std::function<void(const EnergySample&)> row);
    void Feed(std::string_view piece);
    // After the last piece: a failure ("line 1: ...") when the header is
    // not one of the format's.
    Expected<void> Finish();
    bool TornLastLine() const { return torn_; }
    const std::vector<SkippedSampleRow>& Skipped() const { return skipped_; }
    long long SkippedCount() const { return skippedCount_; }

private:
    void Line(std::string_view line);
    void Skip(const QString& why);

    std::function<void(const EnergySample&)> row_;
    std::string pending_; // the line so far, without its LF
    bool overlong_ = false; // the line so far is past kLongestSampleRow
    long long line_ = 0;    // lines complete so far
    // The header's layout: the first one (0), with the slope columns (1),
    // with the work and CPU columns (2).
    enum class Layout { FirstLayout = 0, WithSlope = 1, WithWork = 2, Unread, Wrong } layout_ = Layout::Unread;
    bool torn_ = false;
    std::vector<SkippedSampleRow> skipped_;
    long long skippedCount_ = 0;
};

// The rows of a file's text (SamplesReader's rules); a failure for a text
// whose header is not one of the format's.
Expected<SamplesTable> SamplesFromCsv(const QByteArray& text);

// Reads the file at `path` row by row (a link is not followed, nothing but
// a regular file is read, nothing blocks), each row handed to `row` as it
// is read; a failure when it is missing, unreadable or its header is not
// the format's.  Each row left out is one stderr line naming the
// file and the line (the first kSkippedRowsKept of them, then one line of
// how many more).
Expected<void> ReadSamplesFileRows(const QString& path, const std::function<void(const EnergySample&)>& row);
// The same, the rows kept in a table.
Expected<SamplesTable> ReadSamplesFile(const QString& path);

// The writer of a run's Samples.csv in its held folder.
class SamplesFile {
public:
    explicit SamplesFile(std::shared_ptr<const qvdurable::FolderHandle> folder);
    ~SamplesFile();
    SamplesFile(const SamplesFile&) = delete;
    SamplesFile& operator=(const SamplesFile&) = delete;

    // Appends the sample's row.  The first call creates the file with its
    // header (a file already at the name is not the run's: it is left as it
    // is and refused); later calls append to the file the run made, and
    // when it is gone (removed during the run) make it anew with its header
    // first.  A link, anything but a regular file, or another file at the
    // name is refused and left as it is.  The row is on disk when the call
    // returns, else the failure names the step and the file.
    Expected<void> Append(const EnergySample& sample);

private:
    std::shared_ptr<const qvdurable::FolderHandle> folder_;
    // None: not made yet; Made: made, its header not yet on disk; Ready.
    enum class State { None, Made, Ready } state_ = State::None;
    std::string line_; // the row's buffer, kept between ticks
    // The file the run made, held open from its making (so its inode is
    // never another file's while the run holds it), -1 before.
    int fd_ = -1;

    // Whether the name in the folder is still the file the run made; false
    // with errno ENOENT when nothing is there.
    bool NameIsOurs() const;

    Expected<void> Create();
    // "cannot write" the file, with the system's message.
    Failure WriteFailure(int err) const;
};
