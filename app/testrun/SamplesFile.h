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
//   frames (render frames since the previous row), passes (load-thread
//   passes since the previous row), slope_mw (the batteries' slope power,
//   summed)
// Files of earlier versions lack the slope columns; they are read as well.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testrun/EnergySample.h"

namespace qvdurable {
class FolderHandle;
}

// "Samples.csv"
QString SamplesFileName();

// The header line and a row, each with its LF.
std::string SamplesHeader();
std::string SampleRow(const EnergySample& sample);

struct SamplesTable {
    std::vector<EnergySample> Samples;
    bool TornLastLine = false; // a last line without its LF was left out
};

// The rows of a file's text.  A last line without its LF (a write a power
// cut interrupted) is left out.  nullopt for a text that is not in this
// format (another header, a row with the wrong number of fields, a field
// that is no number of its column's range); `why` then says where and what.
std::optional<SamplesTable> SamplesFromCsv(const QByteArray& text, QString* why = nullptr);

// Reads the file at `path` (a link is not followed, nothing but a regular
// file is read); nullopt with `why` when it is missing, unreadable or not
// in the format.
std::optional<SamplesTable> ReadSamplesFile(const QString& path, QString* why = nullptr);

// The writer of a run's Samples.csv in its held folder.
class SamplesFile {
public:
    explicit SamplesFile(std::shared_ptr<const qvdurable::FolderHandle> folder);

    // Appends the sample's row.  The first call creates the file with its
    // header (a file already at the name is not the run's: it is left as it
    // is and refused); later calls append (a link or anything but a regular
    // file at the name is refused).  The row is on disk when the call
    // returns.  Throws QVError.
    void Append(const EnergySample& sample);

private:
    std::shared_ptr<const qvdurable::FolderHandle> folder_;
    // None: not made yet; Made: made, its header not yet on disk; Ready.
    enum class State { None, Made, Ready } state_ = State::None;
    std::string line_; // the row's buffer, kept between ticks
};
