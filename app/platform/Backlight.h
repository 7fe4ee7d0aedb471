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
#pragma once

#include "platform/BacklightList.h"

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Sets the backlights of one folder for a run and puts them back.
class Backlights {
public:
    // `systemBus` is where logind is asked (a disconnected one: the
    // attributes are written directly); `dir` the backlights folder.
    Backlights(const QDBusConnection& systemBus, const QString& dir);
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
    // first SetAll; nothing when none was changed.  A failure says so once.
    void RestoreAll();
    // Whether SetAll has changed a backlight that RestoreAll has not put
    // back yet.
    bool Changed() const { return !saved_.empty(); }

private:
    // Sets one backlight; the error text on failure.
    bool SetOne(const std::string& name, int64_t value, QString* error);
    bool SetThroughLogind(const std::string& name, int64_t value, QString* error);
    // The caller's session object, asked of logind once.
    QString SessionPath();

    QDBusConnection bus_;
    QString dir_;
    std::vector<BacklightState> saved_; // the values before the run
    std::optional<QString> session_;    // empty: logind has none for us
    bool noneTold_ = false;
    std::vector<std::string> tooLargeTold_; // backlights said to be too large
    bool setFailTold_ = false;
    bool restoreFailTold_ = false;
};

// The program's backlights (the system bus, BacklightRoot()).  Main thread.
Backlights& ProgramBacklights();

// A run's screen: sets the program's backlights to `percent` when it has a
// value, nothing otherwise.
void SetRunBrightness(std::optional<int> percent);
// Puts the program's backlights back when a run changed them; at every
// stop of a run and at exit.
void RestoreRunBrightness();
