// The screen's backlights (/sys/class/backlight, or the folder named by
// QUORVEL_BACKLIGHT_DIR): reading them, and setting every one of them to a
// share of its maximum for a test run, with the values before the run put
// back afterwards.
//
// A value is set through logind (org.freedesktop.login1.Session.
// SetBrightness on the caller's session, which lets the session's user set
// it without root); when logind is absent or refuses, the backlight's
// `brightness` attribute is written directly, which works for root (or
// where the file is writable).  Nothing is created, the attribute is opened
// without following a link and without blocking.
//
// logind is asked asynchronously: the calls for every backlight go out at
// once and are waited for with one deadline (kBusDeadlineMs, kQuitDeadlineMs
// once a quit signal has arrived); a quit signal that arrives meanwhile ends
// the wait.  What logind refuses or leaves unanswered goes to the attribute.
//
// The values to put back are written durably into the state folder before
// any backlight changes (the brightness record, one small file), and the
// record is removed once they are back.  A process that died before
// (SIGKILL, OOM, abort) leaves its record: the next start puts those values
// back (PutBackLeft).
#pragma once

#include "platform/BacklightList.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one deadline of a set or put-back through logind, for all backlights.
inline constexpr int kBusDeadlineMs = 2000;
// The deadline once a quit signal has arrived: the program ends within 1 s.
inline constexpr int kQuitDeadlineMs = 400;

// The largest maximum a backlight may have to be set: its values fit
// logind's 32-bit argument.  A backlight with a larger one is left alone.
inline constexpr int64_t kLargestMaxBrightness = int64_t(1) << 31;

// One backlight as the kernel shows it.
struct BacklightState {
    std::string Name;          // the entry's name, e.g. "intel_backlight"
    int64_t Brightness = 0;    // `brightness`
    int64_t MaxBrightness = 0; // `max_brightness`, above 0
};

// The backlights folder: QUORVEL_BACKLIGHT_DIR when set and not empty,
// else /sys/class/backlight.
QString BacklightRoot();

// Every entry of `dir` whose `brightness` and `max_brightness` read as
// whole numbers with a maximum above 0, sorted by name.  Entries are
// usually links into /sys/devices (the kernel's layout); they are followed.
// An unreadable or missing folder has none.
std::vector<BacklightState> ReadBacklights(const QString& dir);

// The value for `percent` (clamped to 0..100) of `max`: rounded to the
// nearest step, halves up (percent × max / 100 + 0.5, in 128-bit integers,
// so no maximum overflows), so 50 % of 255 is 128.  A percent above 0 never gives 0 (the screen stays lit);
// 0 gives 0.
int64_t BrightnessForPercent(int percent, int64_t max);

// The brightness record: the values to put back, and who changed them.
//
//     quorvel-brightness 1
//     pid PID START
//     NAME VALUE
//     ...
//
// START is the process's start time (/proc/PID/stat), 0 when unknown.
struct BacklightRecord {
    long long Pid = 0;
    unsigned long long Started = 0;
    std::vector<std::pair<std::string, int64_t>> Values; // name, value before
};
// The most bytes a record may have (a stranger's file is never read whole).
inline constexpr size_t kBacklightRecordBytes = 64 * 1024;

std::string BacklightRecordText(const BacklightRecord& record);
// nullopt when `text` is no record: a wrong header or pid line, a name that
// is no plain entry name, a value outside 0..kLargestMaxBrightness, more
// than 4096 values.
std::optional<BacklightRecord> ParseBacklightRecord(std::string_view text);
// A plain entry name of a folder: not empty, not "." or "..", no slash, no
// control character, at most 255 bytes.
bool IsPlainEntryName(std::string_view name);
// The start time of process `pid` (field 22 of /proc/PID/stat), 0 when
// unknown.
unsigned long long ProcessStartTime(long long pid);
// Whether the record's process still lives: the pid exists and, where both
// are known, started when the record says (a reused pid is another process).
bool RecordedProcessAlive(const BacklightRecord& record);

// Sets the backlights of one folder for a run and puts them back.
class Backlights {
public:
    // `systemBus` is where logind is asked (a disconnected one: the
    // attributes are written directly); `dir` the backlights folder;
    // `recordPath` the brightness record (empty: none is kept).
    Backlights(const QDBusConnection& systemBus, const QString& dir, const QString& recordPath = QString());
    ~Backlights();
    Backlights(const Backlights&) = delete;
    Backlights& operator=(const Backlights&) = delete;

    // Sets every backlight to `percent` of its maximum; one whose maximum is
    // above kLargestMaxBrightness is left alone and said so once.  The value each one
    // had is kept the first time (a second call before RestoreAll keeps the
    // first values).  A folder without a backlight says so in one line on
    // stderr, once per object; a failed set says so once per object.
    // False when nothing was set.
    bool SetAll(int percent);
    // Puts every backlight SetAll changed back to its value before the
    // first SetAll; nothing when none was changed.  A failure says so once;
    // a backlight not put back stays Changed() and recorded, for the next
    // RestoreAll and the next start.  The record is removed when every one
    // is back.
    void RestoreAll();
    // Puts back what the record of a process no longer alive holds, in one
    // line on stderr, and removes the record (kept only when logind left a
    // value unanswered).  A record of a live process is left to it.  The
    // record is a stranger's input: anything but a regular file at its
    // name, a file above kBacklightRecordBytes or no record is left alone
    // and said so; a value for a backlight the folder does not have, or
    // above its maximum, is not put back.
    void PutBackLeft();
    // Whether SetAll has changed a backlight that RestoreAll has not put
    // back yet.
    bool Changed() const { return !saved_.empty(); }

private:
    enum class Outcome { Set, Refused, NoAnswer };
    struct Job {
        std::string Name;
        int64_t Value = 0;
        Outcome Result = Outcome::NoAnswer; // NoAnswer: may still be set by logind
        QString Error;                      // when not Set
    };
    static Job MakeJob(const std::string& name, int64_t value)
    {
        Job job;
        job.Name = name;
        job.Value = value;
        return job;
    }
    // Sets every job's backlight: logind for all at once within one
    // deadline (at most kQuitDeadlineMs once a quit signal has come), then
    // the attribute for what logind did not set.
    void SetEach(std::vector<Job>& jobs, int deadlineMs);
    // The caller's session object, asked of logind once within the
    // deadline (a quit signal ends the wait unless it came before).
    QString SessionPath(const QDeadlineTimer& deadline, bool quitBefore);
    // Writes saved_ as the record; false (said once) when it cannot be.
    bool WriteRecord();
    void RemoveRecord();

    QDBusConnection bus_;
    QString dir_;
    QString recordPath_;
    bool recorded_ = false;             // the record at recordPath_ is this object's
    std::vector<BacklightState> saved_; // the values before the run
    std::optional<QString> session_;    // empty: logind has none for us
    bool noneTold_ = false;
    std::vector<std::string> tooLargeTold_; // backlights said to be too large
    bool setFailTold_ = false;
    bool restoreFailTold_ = false;
    bool recordFailTold_ = false;
};

// The brightness record's path: "brightness.before" in the state folder
// (qvpaths::StateDir()); empty when there is none.
QString BrightnessRecordPath();

// The program's backlights (the system bus, BacklightRoot(),
// BrightnessRecordPath()).  Main thread.
Backlights& ProgramBacklights();

// At the start: the program's backlights put back as a process that died
// left them (Backlights::PutBackLeft).
void PutBackLeftBrightness();

// A run's screen: sets the program's backlights to `percent` when it has a
// value, nothing otherwise.
void SetRunBrightness(std::optional<int> percent);
// Puts the program's backlights back when a run changed them; at every
// stop of a run and at exit.
void RestoreRunBrightness();
