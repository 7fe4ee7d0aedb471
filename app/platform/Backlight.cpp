#include "platform/Backlight.h"

#include "platform/Diag.h"
#include "platform/LogindInhibit.h"

#include "PowerSupplySysfs.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

constexpr int kCallTimeoutMs = 3000;
const QString kLogind = QStringLiteral("org.freedesktop.login1");

QString ErrnoText(int err)
{
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("not a regular file");
}

} // namespace

QString BacklightRoot()
{
    return QFile::decodeName(BacklightDir().c_str());
}

std::vector<BacklightState> ReadBacklights(const QString& dir)
{
    std::vector<BacklightState> out;
    for (const BacklightReading& b : ReadBacklightReadings(QFile::encodeName(dir).toStdString()))
        if (b.Brightness && b.MaxBrightness && *b.MaxBrightness > 0)
            out.push_back(BacklightState{b.Name, *b.Brightness, *b.MaxBrightness});
    return out;
}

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

Backlights::Backlights(const QDBusConnection& systemBus, const QString& dir) : bus_(systemBus), dir_(dir) {}

Backlights::~Backlights() = default;

QString Backlights::SessionPath()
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
    call << uint(getpid());
    QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage && !qEnvironmentVariableIsEmpty("XDG_SESSION_ID")) {
        call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                              QStringLiteral("org.freedesktop.login1.Manager"),
                                              QStringLiteral("GetSession"));
        call << qEnvironmentVariable("XDG_SESSION_ID");
        reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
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

bool Backlights::SetThroughLogind(const std::string& name, int64_t value, QString* error)
{
    const QString session = SessionPath();
    if (session.isEmpty()) {
        *error = QStringLiteral("no logind");
        return false;
    }
    if (value < 0 || value > int64_t(UINT32_MAX)) {
        *error = QStringLiteral("the value does not fit logind's call");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, session, QStringLiteral("org.freedesktop.login1.Session"),
                                                       QStringLiteral("SetBrightness"));
    call << QStringLiteral("backlight") << QString::fromStdString(name) << uint(value);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    *error = BusErrorText(reply);
    return false;
}

bool Backlights::SetOne(const std::string& name, int64_t value, QString* error)
{
    QString busError;
    if (SetThroughLogind(name, value, &busError))
        return true;
    // logind is absent or refused: the attribute itself, which only root
    // (or a writable file) may change.  WriteAttr never creates the file,
    // never follows a link for it and never blocks.
    const std::string entry = QFile::encodeName(dir_ + QLatin1Char('/')).toStdString() + name;
    errno = 0;
    if (qvsysfs::WriteAttr(entry, "brightness", std::to_string(value)))
        return true;
    const int err = errno;
    *error = QStringLiteral("logind: %1; %2/brightness: %3")
                 .arg(busError, QString::fromStdString(OutsideText(entry)), ErrnoText(err));
    return false;
}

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
    bool any = false;
    for (const BacklightState& b : now) {
        if (b.MaxBrightness > kLargestMaxBrightness) {
            if (std::find(tooLargeTold_.begin(), tooLargeTold_.end(), b.Name) == tooLargeTold_.end())
                Diag("the screen's brightness is left as it is (%s): its maximum %lld is above %lld",
                     OutsideText(b.Name).c_str(), (long long)b.MaxBrightness, (long long)kLargestMaxBrightness);
            tooLargeTold_.push_back(b.Name);
            continue;
        }
        const int64_t target = BrightnessForPercent(percent, b.MaxBrightness);
        const auto kept = std::find_if(saved_.begin(), saved_.end(),
                                       [&](const BacklightState& s) { return s.Name == b.Name; });
        QString error;
        if (!SetOne(b.Name, target, &error)) {
            if (!setFailTold_)
                Diag("the screen's brightness is not set to %d %% (%s): %s", percent, OutsideText(b.Name).c_str(),
                     qPrintable(error));
            setFailTold_ = true;
            continue;
        }
        any = true;
        if (kept == saved_.end())
            saved_.push_back(b);
    }
    return any;
}

void Backlights::RestoreAll()
{
    std::vector<BacklightState> saved;
    saved.swap(saved_);
    for (const BacklightState& b : saved) {
        QString error;
        if (!SetOne(b.Name, b.Brightness, &error) && !restoreFailTold_) {
            Diag("the screen's brightness is not put back to %lld (%s): %s", (long long)b.Brightness,
                 OutsideText(b.Name).c_str(),
                 qPrintable(error));
            restoreFailTold_ = true;
        }
    }
}

Backlights& ProgramBacklights()
{
    static Backlights* program = new Backlights(QDBusConnection::systemBus(), BacklightRoot());
    return *program;
}

void SetRunBrightness(std::optional<int> percent)
{
    if (!percent)
        return;
    Backlights& b = ProgramBacklights();
    static bool exitHooked = false;
    if (!exitHooked && QCoreApplication::instance()) {
        // The last chance at exit, also when a quit signal ends the program.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { RestoreRunBrightness(); });
        exitHooked = true;
    }
    b.SetAll(*percent);
}

void RestoreRunBrightness()
{
    Backlights& b = ProgramBacklights();
    if (b.Changed())
        b.RestoreAll();
}
