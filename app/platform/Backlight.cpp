/*
 * Dims or brightens the screen for a run and puts the earlier values back afterwards, even in a
 * later process if this one dies. SetAll notes each backlight's value in saved_, writes these
 * values to the record file, and only then changes the brightness. SetEach does the setting for
 * all paths: it asks logind over D-Bus and falls back to writing the sysfs attribute. RestoreAll
 * puts saved_ back and drops the record once nothing is left in it. PutBackLeft does the same at
 * start-up from the record of a process that has ended. The free functions at the end share one
 * program-wide object.
 */
#include "platform/Backlight.h"

#include "platform/Diag.h"
#include "platform/OutsideText.h"
#include "platform/Paths.h"
#include "platform/SignalQuit.h"

#include "durable/Durable.h"

#include "PowerSupplySysfs.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More value lines than this make ParseBacklightRecord refuse the whole record.
constexpr size_t kMaxRecordValues = 4096;
constexpr const char* kRecordHeader = "quorvel-brightness 1";
const QString kLogind = QStringLiteral("org.freedesktop.login1");

// An error of 0 means the write failed without a system error; it is worded as "not a regular
// file". SetEach clears errno before the write so that 0 can be told apart.
QString ErrnoText(int err)
{
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("not a regular file");
}

// What is left of the deadline, at least 1 ms (a call's timeout).
int LeftMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

// Waits until every call is answered, the deadline passes or a quit signal
// arrives (unless one had arrived before: `quitBefore`).  The connection's
// own thread takes the answers in; this thread only looks.
void WaitForAll(const std::vector<QDBusPendingCall>& calls, const QDeadlineTimer& deadline, bool quitBefore)
{
    auto open = [&] {
        return std::any_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return !c.isFinished(); });
    };
    // Looks every 5 ms. With quitBefore set, the signal is ignored here: it is already pending and
    // would end the wait at once, before logind had any time to answer.
    while (open() && !deadline.hasExpired() && (quitBefore || !QuitSignalReceived()))
        QThread::msleep(5);
}

// One call within the deadline; an invalid message when unanswered.
QDBusMessage CallWithin(const QDBusConnection& bus, const QDBusMessage& call, const QDeadlineTimer& deadline,
                        bool quitBefore)
{
    // Copies of a QDBusPendingCall share one state, so the copy handed to WaitForAll and this one
    // finish together.
    const QDBusPendingCall pending = bus.asyncCall(call, LeftMs(deadline));
    WaitForAll({pending}, deadline, quitBefore);
    // The default message is of type InvalidMessage, neither a reply nor an error, so callers can
    // tell silence from a refusal.
    return pending.isFinished() ? pending.reply() : QDBusMessage();
}

// Dividing by 1000.0 keeps fractions: 1500 gives "1.5 s", 2000 gives "2 s".
QString NoAnswerText(int deadlineMs)
{
    return QStringLiteral("no answer within %1 s").arg(deadlineMs / 1000.0);
}

// Removes the record file at `path`; a failure is one line.
void RemoveRecordFile(const std::string& path)
{
    try {
        durable::RemoveFile(path);
    } catch (const std::exception& e) {
        Diag("the brightness record is not removed: %s", OutsideText(e.what()).c_str());
    }
}

// Takes unsigned decimal text only: "600" is accepted, while "", "+600" and "-0" are not, although
// the last two have a value that is not negative. As the number passes through int64_t, the
// largest result is 2^63 - 1.
std::optional<unsigned long long> ParseUnsigned(std::string_view text)
{
    const std::optional<int64_t> v = qvsysfs::ParseInt(text);
    if (!v || *v < 0 || text.empty() || text[0] == '+' || text[0] == '-')
        return std::nullopt;
    return static_cast<unsigned long long>(*v);
}

} // namespace

// A name read from the record becomes part of a path in SetEach, so it must stay one entry of the
// backlight folder: no "/", no "..". Control characters are refused too, as a newline would split
// a record line. Blanks are allowed; the parser copes with them.
bool IsPlainEntryName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The text that ParseBacklightRecord reads back: header, process, then one line for each
// backlight. For process 4242 started at tick 98765 with one backlight at 600 it is
// "quorvel-brightness 1", "pid 4242 98765", "panel0 600", each ended by a newline. A change of
// this format needs the same change in the parser.
std::string BacklightRecordText(const BacklightRecord& record)
{
    std::string text = std::string(kRecordHeader) + "\npid " + std::to_string(record.Pid) + " " +
                       std::to_string(record.Started) + "\n";
    for (const auto& [name, value] : record.Values)
        text += name + " " + std::to_string(value) + "\n";
    return text;
}

// All or nothing: one bad line refuses the whole record, so PutBackLeft never acts on part of a
// damaged file. A record with no value lines is accepted.
std::optional<BacklightRecord> ParseBacklightRecord(std::string_view text)
{
    if (text.size() > kBacklightRecordBytes)
        return std::nullopt;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short: every line ends
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // The test for fewer than two lines comes first: the size is unsigned, and subtracting 2 from
    // 0 or 1 would wrap to a huge number.
    if (lines.size() < 2 || lines[0] != kRecordHeader || lines.size() - 2 > kMaxRecordValues)
        return std::nullopt;
    BacklightRecord record;
    std::string_view pid = lines[1];
    if (pid.substr(0, 4) != "pid ")
        return std::nullopt;
    pid.remove_prefix(4);
    const size_t blank = pid.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const std::optional<unsigned long long> number = ParseUnsigned(pid.substr(0, blank));
    const std::optional<unsigned long long> started = ParseUnsigned(pid.substr(blank + 1));
    // The upper bound keeps the process number within a 32-bit pid_t, which RecordedProcessAlive
    // casts it to. Process 0 is refused because kill() would take it for the caller's own process
    // group. A start time of 0 passes: it stands for "not known".
    if (!number || !started || *number == 0 || *number > 0x7fffffffULL)
        return std::nullopt;
    record.Pid = static_cast<long long>(*number);
    record.Started = *started;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Splits at the last blank, so a name with blanks stays whole: "my panel 600" gives the
        // name "my panel" and the value 600.
        const size_t last = line.rfind(' ');
        if (last == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = line.substr(0, last);
        const std::optional<unsigned long long> value = ParseUnsigned(line.substr(last + 1));
        if (!IsPlainEntryName(name) || !value || *value > static_cast<unsigned long long>(kLargestMaxBrightness))
            return std::nullopt;
        record.Values.emplace_back(std::string(name), static_cast<int64_t>(*value));
    }
    return record;
}

// The start time in clock ticks since boot, or 0 when it cannot be read. Together with the process
// number it tells a process from a later one that was given the same number.
unsigned long long ProcessStartTime(long long pid)
{
    durable::ReadRules rules;
    rules.limit = 4096;
    rules.cutAtLimit = true;
    const durable::ReadResult r = durable::ReadFile("/proc/" + std::to_string(pid) + "/stat", rules);
    if (!r.Ok())
        return 0;
    // "PID (COMM) STATE ...": the name may hold anything, so the fields
    // count from its last ')'; the start time is field 22, the 20th after it.
    const size_t close = r.data.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::string_view rest = std::string_view(r.data).substr(close + 1);
    // `field` counts the fields already passed, starting with the name as field 2. Each turn skips
    // one more: at 2 the text stands at field 3 (the state), and at 21 it stands at field 22,
    // which is read.
    for (int field = 2; field < 22; ++field) {
        const size_t b = rest.find_first_not_of(' ');
        if (b == std::string_view::npos)
            return 0;
        rest.remove_prefix(b);
        if (field == 21) {
            const std::optional<unsigned long long> v = ParseUnsigned(rest.substr(0, rest.find_first_of(" \n")));
            return v ? *v : 0;
        }
        const size_t e = rest.find(' ');
        if (e == std::string_view::npos)
            return 0;
        rest.remove_prefix(e);
    }
    return 0;
}

// Decides whether a record still belongs to a running process, which then restores the screen
// itself.
bool RecordedProcessAlive(const BacklightRecord& record)
{
    if (record.Pid <= 0)
        return false;
    // Signal 0 sends nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user, so it counts as alive.
    if (::kill(pid_t(record.Pid), 0) != 0 && errno != EPERM)
        return false;
    const unsigned long long started = ProcessStartTime(record.Pid);
    // Two known start times that differ mean the number was reused: recorded 5000, now 9000, so
    // the recorded process is gone. If either is 0 (unknown), the process counts as alive and its
    // record is left alone.
    return !(record.Started && started && started != record.Started);
}

QString BacklightRoot()
{
    return QFile::decodeName(BacklightDir().c_str());
}

// Backlights without a readable value and a maximum above 0 are left out, so callers can use both
// numbers unchecked.
std::vector<BacklightState> ReadBacklights(const QString& dir)
{
    std::vector<BacklightState> out;
    for (const BacklightReading& b : ReadBacklightReadings(QFile::encodeName(dir).toStdString()))
        if (b.Brightness && b.MaxBrightness && *b.MaxBrightness > 0)
            out.push_back(BacklightState{b.Name, *b.Brightness, *b.MaxBrightness});
    return out;
}

// Rounds to the nearest step, halves up: 50 % of 937 is (46850 + 50) / 100 = 469. A percentage
// above 0 never gives 0, which may turn the panel off: 1 % of 15 rounds to 0 and becomes 1. Only 0
// % gives 0.
int64_t BrightnessForPercent(int percent, int64_t max)
{
    if (max <= 0)
        return 0;
    percent = std::clamp(percent, 0, 100);
    // In 128 bits: percent × max never overflows, whatever the maximum.
    const __int128 value = (__int128(percent) * max + 50) / 100;
    if (percent > 0 && value == 0)
        return 1;
    return int64_t(std::min<__int128>(value, max));
}

Backlights::Backlights(const QDBusConnection& systemBus, const QString& dir, const QString& recordPath)
    : bus_(systemBus), dir_(dir), recordPath_(recordPath)
{
}

Backlights::~Backlights() = default;

// The object path of this process's logind session, asked for once and kept in session_. An empty
// path is a kept answer too and means there is no logind to call; SetEach then goes straight to
// the attribute.
QString Backlights::SessionPath(const QDeadlineTimer& deadline, bool quitBefore)
{
    if (session_)
        return *session_;
    if (!bus_.isConnected()) {
        session_ = QString();
        return *session_;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    // The cast matters: D-Bus calls are typed, and logind's method takes an unsigned 32-bit
    // number.
    call << uint(getpid());
    QDBusMessage reply = CallWithin(bus_, call, deadline, quitBefore);
    // A process can run outside any session that logind knows by its number; the environment may
    // still name the session. This second call has only what is left of the same deadline.
    if (reply.type() == QDBusMessage::ErrorMessage && !qEnvironmentVariableIsEmpty("XDG_SESSION_ID")) {
        call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                              QStringLiteral("org.freedesktop.login1.Manager"),
                                              QStringLiteral("GetSession"));
        call << qEnvironmentVariable("XDG_SESSION_ID");
        reply = CallWithin(bus_, call, deadline, quitBefore);
    }
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        session_ = reply.arguments().first().value<QDBusObjectPath>().path();
    else if (reply.type() == QDBusMessage::ErrorMessage &&
             reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        session_ = QString(); // no logind on this bus
    else
        session_ = QStringLiteral("/org/freedesktop/login1/session/auto"); // logind's caller's session
    return *session_;
}

// Tries to set every job's value and leaves the outcome in the job. Set means that logind or the
// direct write succeeded, Refused that both failed, NoAnswer that the direct write failed while
// logind's answer is still open. Callers rely on the last difference: after NoAnswer the
// brightness may yet change.
void Backlights::SetEach(std::vector<Job>& jobs, int deadlineMs)
{
    if (jobs.empty())
        return;
    // Once a quit signal has come the program ends within a second.
    if (QuitSignalReceived())
        deadlineMs = std::min(deadlineMs, kQuitDeadlineMs);
    // One deadline covers the session lookup and all the calls together, so more backlights do not
    // make the wait longer.
    const QDeadlineTimer deadline(deadlineMs);
    // A quit signal ends the waits, unless one had arrived before (then
    // the deadline is the quit's short one).
    const bool quitBefore = QuitSignalReceived();
    const QString session = SessionPath(deadline, quitBefore);
    // Every call goes out before any answer is waited for.
    std::vector<QDBusPendingCall> calls;
    std::vector<size_t> asked; // jobs[asked[i]] is calls[i]
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Refused is the starting point; the branches below that only fill in Error leave it so.
        jobs[i].Result = Outcome::Refused;
        if (session.isEmpty()) {
            jobs[i].Error = QStringLiteral("no logind");
            continue;
        }
        // Without this check the cast to uint below would wrap: 4294967296 would be sent as 0.
        if (jobs[i].Value < 0 || jobs[i].Value > int64_t(UINT32_MAX)) {
            jobs[i].Error = QStringLiteral("the value does not fit logind's call");
            continue;
        }
        // Jobs not sent for lack of time are not given up: the loop over the attributes below
        // still tries them.
        if (deadline.hasExpired() || (!quitBefore && QuitSignalReceived())) {
            jobs[i].Result = Outcome::NoAnswer;
            jobs[i].Error = NoAnswerText(deadlineMs);
            continue;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            kLogind, session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
        call << QStringLiteral("backlight") << QString::fromStdString(jobs[i].Name) << uint(jobs[i].Value);
        calls.push_back(bus_.asyncCall(call, LeftMs(deadline)));
        asked.push_back(i);
    }
    WaitForAll(calls, deadline, quitBefore);
    for (size_t k = 0; k < calls.size(); ++k) {
        Job& job = jobs[asked[k]];
        if (!calls[k].isFinished()) {
            job.Result = Outcome::NoAnswer; // logind may still set it
            job.Error = NoAnswerText(deadlineMs);
            continue;
        }
        const QDBusMessage reply = calls[k].reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            job.Result = Outcome::Set;
        else
            job.Error = BusErrorText(reply);
    }
    // logind is absent, refused or did not answer: the attribute itself,
    // which only root (or a writable file) may change.  WriteAttr never
    // creates the file, never follows a link for it and never blocks.
    for (Job& job : jobs) {
        if (job.Result == Outcome::Set)
            continue;
        const std::string entry = QFile::encodeName(dir_ + QLatin1Char('/')).toStdString() + job.Name;
        // Cleared so that an old error is not reported when WriteAttr fails without setting one.
        errno = 0;
        if (qvsysfs::WriteAttr(entry, "brightness", std::to_string(job.Value))) {
            job.Result = Outcome::Set;
            continue;
        }
        const int err = errno;
        // Only the text changes here; Result stays Refused or NoAnswer as logind's part left it.
        // Both reasons are joined, since either way could have worked.
        job.Error = QStringLiteral("logind: %1; %2/brightness: %3")
                        .arg(job.Error, QString::fromStdString(OutsideText(entry)), ErrnoText(err));
    }
}

// Writes all of saved_ to the record, replacing this process's earlier one. False means that
// nothing was recorded; SetAll goes on all the same, and the values can then be put back only
// while this process lives.
bool Backlights::WriteRecord()
{
    if (recordPath_.isEmpty())
        return false;
    const std::string path = QFile::encodeName(recordPath_).toStdString();
    QString why;
    struct stat st {};
    // Until this process has written a record, whatever is at the path is someone else's, perhaps
    // values that PutBackLeft kept for the next start, and must not be overwritten. lstat sees a
    // dangling link as well.
    if (!recorded_ && ::lstat(path.c_str(), &st) == 0) {
        why = QStringLiteral("a file not of this process is at its name");
    } else {
        BacklightRecord record;
        record.Pid = ::getpid();
        record.Started = ProcessStartTime(record.Pid);
        for (const BacklightState& b : saved_)
            record.Values.emplace_back(b.Name, b.Brightness);
        try {
            if (!qvpaths::EnsureParentDir(recordPath_))
                throw durable::Error("cannot create the folder", errno);
            durable::WriteFile(path, BacklightRecordText(record), durable::Target::RunFile);
            recorded_ = true;
            return true;
        } catch (const std::exception& e) {
            why = QString::fromLocal8Bit(e.what());
        }
    }
    if (!recordFailTold_)
        Diag("the brightness to put back is not recorded in %s (%s): after a crash the screen stays as the run set it",
             OutsideText(path).c_str(), OutsideText(why.toStdString()).c_str());
    recordFailTold_ = true;
    return false;
}

void Backlights::RemoveRecord()
{
    if (!recorded_)
        return;
    // Cleared before the checks, so a later WriteRecord looks again at what is at the path.
    recorded_ = false;
    const std::string path = QFile::encodeName(recordPath_).toStdString();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return; // what stands there now is not the record written
    RemoveRecordFile(path);
}

// Sets every usable backlight to the percentage; true when at least one was set. It may be called
// again during a run: only the first value seen of a backlight is saved. If 600 was saved and the
// screen now stands at 300, a second call still leaves 600 to be put back.
bool Backlights::SetAll(int percent)
{
    const std::vector<BacklightState> now = ReadBacklights(dir_);
    if (now.empty()) {
        if (!noneTold_)
            Diag("no backlight in %s: the screen's brightness is left as it is",
                 OutsideText(QFile::encodeName(dir_).toStdString()).c_str());
        noneTold_ = true;
        return false;
    }
    std::vector<Job> jobs;
    std::vector<BacklightState> added; // backlights changed for the first time
    for (const BacklightState& b : now) {
        // Such a backlight is skipped altogether: a saved value above the limit would make
        // ParseBacklightRecord refuse the whole record, and the other backlights' values with it.
        if (b.MaxBrightness > kLargestMaxBrightness) {
            if (std::find(tooLargeTold_.begin(), tooLargeTold_.end(), b.Name) == tooLargeTold_.end())
                Diag("the screen's brightness is left as it is (%s): its maximum %lld is above %lld",
                     OutsideText(b.Name).c_str(), (long long)b.MaxBrightness, (long long)kLargestMaxBrightness);
            tooLargeTold_.push_back(b.Name);
            continue;
        }
        jobs.push_back(MakeJob(b.Name, BrightnessForPercent(percent, b.MaxBrightness)));
        if (std::none_of(saved_.begin(), saved_.end(), [&](const BacklightState& s) { return s.Name == b.Name; }))
            added.push_back(b);
    }
    if (jobs.empty())
        return false;
    // The values before reach the disk before any backlight changes.
    const size_t savedBefore = saved_.size();
    if (!added.empty()) {
        // New entries go at the end, so those from index savedBefore on are the ones this call
        // added. The refusal handling below depends on that order.
        saved_.insert(saved_.end(), added.begin(), added.end());
        WriteRecord();
    }
    SetEach(jobs, kBusDeadlineMs);
    bool any = false;
    for (const Job& job : jobs) {
        if (job.Result == Outcome::Set) {
            any = true;
            continue;
        }
        if (!setFailTold_)
            Diag("the screen's brightness is not set to %d %% (%s): %s", percent, OutsideText(job.Name).c_str(),
                 qPrintable(job.Error));
        setFailTold_ = true;
        // Refused both ways: unchanged, nothing to put back.
        if (job.Result == Outcome::Refused) {
            // Only entries added by this call may be dropped. An older one was saved for an
            // earlier change and still has to be put back, even if this change was refused. After
            // NoAnswer the entry stays as well, as logind may still carry out the call.
            const auto it = std::find_if(saved_.begin() + std::ptrdiff_t(savedBefore), saved_.end(),
                                         [&](const BacklightState& s) { return s.Name == job.Name; });
            if (it != saved_.end())
                saved_.erase(it);
        }
    }
    if (saved_.empty())
        RemoveRecord();
    return any;
}

// Puts back every saved value and keeps in saved_ just those that failed.
void Backlights::RestoreAll()
{
    std::vector<Job> jobs;
    for (const BacklightState& b : saved_)
        jobs.push_back(MakeJob(b.Name, b.Brightness));
    SetEach(jobs, kBusDeadlineMs);
    std::vector<BacklightState> notBack;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].Result == Outcome::Set)
            continue;
        // jobs was built from saved_ in order with nothing skipped, so the same index names the
        // same backlight in both.
        notBack.push_back(saved_[i]);
        if (!restoreFailTold_)
            Diag("the screen's brightness is not put back to %lld (%s): %s", (long long)jobs[i].Value,
                 OutsideText(jobs[i].Name).c_str(), qPrintable(jobs[i].Error));
        restoreFailTold_ = true;
    }
    // A value not back is tried again at the next restore (at the latest at
    // exit) and stays recorded: the next start puts it back.
    saved_.swap(notBack);
    if (saved_.empty())
        RemoveRecord();
}

// Puts back the values that an ended process left recorded. The record stays if it cannot be read
// or parsed, if its process seems alive, or if a call went unanswered; otherwise it is removed and
// the outcome told in one line. The caller checks first that no live run holds the lock.
void Backlights::PutBackLeft()
{
    if (recordPath_.isEmpty())
        return;
    const std::string path = QFile::encodeName(recordPath_).toStdString();
    const std::string shown = OutsideText(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return; // nothing left
    if (!S_ISREG(st.st_mode)) {
        Diag("%s is not a regular file: left alone, no brightness put back", shown.c_str());
        return;
    }
    // The parser's own size limit is applied to the read as well.
    durable::ReadRules rules;
    rules.followLinks = false;
    rules.limit = kBacklightRecordBytes;
    const durable::ReadResult r = durable::ReadFile(path, rules);
    if (!r.Ok()) {
        Diag("%s cannot be read (%s): left alone, no brightness put back", shown.c_str(),
             r.notRegular ? "not a regular file" : qPrintable(ErrnoText(r.error)));
        return;
    }
    const std::optional<BacklightRecord> record = ParseBacklightRecord(r.data);
    if (!record) {
        Diag("%s is no brightness record: left alone, no brightness put back", shown.c_str());
        return;
    }
    if (RecordedProcessAlive(*record))
        return; // its process puts them back itself
    const std::vector<BacklightState> now = ReadBacklights(dir_);
    std::vector<Job> jobs;
    QStringList notBack;
    for (const auto& [name, value] : record->Values) {
        // The record is checked against the backlights present now, which may differ from those of
        // the ended run: a recorded 900 is not sent to a backlight whose maximum is now 255.
        const auto b = std::find_if(now.begin(), now.end(), [&](const BacklightState& s) { return s.Name == name; });
        if (b == now.end())
            notBack << QStringLiteral("%1 (no such backlight)").arg(QString::fromStdString(OutsideText(name)));
        else if (b->MaxBrightness > kLargestMaxBrightness || value > b->MaxBrightness)
            notBack << QStringLiteral("%1 (%2 is above its maximum %3)")
                           .arg(QString::fromStdString(OutsideText(name)))
                           .arg(value)
                           .arg(b->MaxBrightness);
        else
            jobs.push_back(MakeJob(name, value));
    }
    SetEach(jobs, kBusDeadlineMs);
    QStringList back;
    bool unanswered = false;
    for (const Job& job : jobs) {
        if (job.Result == Outcome::Set)
            back << QStringLiteral("%1 %2").arg(QString::fromStdString(OutsideText(job.Name))).arg(job.Value);
        else
            notBack << QStringLiteral("%1 (%2)").arg(QString::fromStdString(OutsideText(job.Name)), job.Error);
        // One open answer is enough to keep the whole record, so values already put back are set
        // again at the next start.
        unanswered = unanswered || job.Result == Outcome::NoAnswer;
    }
    QString line = QStringLiteral("process %1 ended without putting the screen's brightness back: ").arg(record->Pid);
    line += back.isEmpty() ? QStringLiteral("nothing put back") : QStringLiteral("put back ") + back.join(", ");
    if (!notBack.isEmpty())
        line += QStringLiteral("; not put back: ") + notBack.join(", ");
    Diag("%s", qPrintable(line));
    if (unanswered)
        return; // logind may answer at the next start
    // The record goes even when some values were refused or their backlight is missing; these are
    // not tried again. While it stayed, WriteRecord could not record this process's own values.
    RemoveRecordFile(path);
}

// Empty when there is no state folder. WriteRecord and PutBackLeft then do nothing, but the
// brightness can still be set and restored within the process.
QString BrightnessRecordPath()
{
    const QString state = qvpaths::StateDir();
    return state.isEmpty() ? QString() : state + QStringLiteral("/brightness.before");
}

// Created at the first call, which also connects to the system bus. It is allocated and not
// destroyed at exit, so a late restore never meets a destroyed object.
Backlights& ProgramBacklights()
{
    static Backlights* program =
        new Backlights(QDBusConnection::systemBus(), BacklightRoot(), BrightnessRecordPath());
    return *program;
}

void PutBackLeftBrightness()
{
    // No record, the usual case: the system bus is not even connected to.
    const QString path = BrightnessRecordPath();
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    ProgramBacklights().PutBackLeft();
}

// Without a percentage the run leaves the screen alone, and neither the object nor the bus
// connection is made.
void SetRunBrightness(std::optional<int> percent)
{
    if (!percent)
        return;
    Backlights& b = ProgramBacklights();
    static bool exitHooked = false;
    // Connected once. If no application object exists yet, the flag stays false and the next call
    // tries again.
    if (!exitHooked && QCoreApplication::instance()) {
        // The last chance at exit, also when a quit signal ends the program.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { RestoreRunBrightness(); });
        exitHooked = true;
    }
    b.SetAll(*percent);
}

// Can run more than once on the way out: from aboutToQuit and again at the end of RunProgram. The
// later call is another try for values that the first could not put back.
void RestoreRunBrightness()
{
    Backlights& b = ProgramBacklights();
    if (b.Changed())
        b.RestoreAll();
}
