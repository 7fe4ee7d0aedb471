/*
 * Gathers the run conditions that come from Qt or the program's globals and hands them to
 * ReadRunConditions, which joins them to the sysfs values. ReadProgramRunConditions drives the
 * rest: it asks the system bus for the power profile, takes the screen's mode and copies load
 * threads and renderer out of the shared SystemInfo. A value that cannot be had stays an empty
 * optional. The bus calls block the calling thread.
 */
#include "sysinfo/ConditionsProbe.h"

#include "core/qvVars.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QScreen>
#include <QVariant>

#include "PowerSupplySysfs.h"

namespace {

// Asks one service; an error reply, a timeout, a wrong type and an empty text all come back as
// none, so the caller can try the next name.
std::optional<std::string> ActiveProfile(const QDBusConnection& bus, const QString& service, const QString& path,
                                         int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // Get takes an interface and a property name; the service's name doubles as the interface.
    call << service << QStringLiteral("ActiveProfile");
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps its result in a D-Bus variant. A reply of another shape gives an invalid QVariant
    // here, which the type check then rejects.
    const QVariant v = reply.arguments().first().value<QDBusVariant>().variant();
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    std::string s = qvsysfs::SanitizeText(v.toString().toStdString(), 255);
    if (s.empty())
        return std::nullopt;
    return s;
}

} // namespace

std::optional<std::string> ReadDaemonPowerProfile(const QDBusConnection& systemBus, int timeoutMs)
{
    if (!systemBus.isConnected())
        return std::nullopt;
    // Each name gets the whole timeout, so two silent services can hold the caller for twice
    // timeoutMs.
    if (auto p = ActiveProfile(systemBus, QStringLiteral("net.hadess.PowerProfiles"),
                               QStringLiteral("/net/hadess/PowerProfiles"), timeoutMs))
        return p;
    return ActiveProfile(systemBus, QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
                         QStringLiteral("/org/freedesktop/UPower/PowerProfiles"), timeoutMs);
}

std::optional<ScreenMode> ScreenModeOf(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    // geometry() is in device-independent pixels: 1280×720 at a ratio of 1.5 gives 1920×1080.
    const QSize px = screen->geometry().size() * screen->devicePixelRatio();
    return ScreenMode{px.width(), px.height(), screen->refreshRate()};
}

RunConditions ReadProgramRunConditions(const QScreen* screen, bool simulatedBattery,
                                       const std::optional<LoadSettings>& runLoad)
{
    ProgramConditions p;
    p.DaemonPowerProfile = ReadDaemonPowerProfile(QDBusConnection::systemBus());
    p.Screen = ScreenModeOf(screen);
    if (runLoad)
        p.LoadProfile = std::string(LoadProfileName(runLoad->Profile));
    if (SystemInfo.LoadThreads != 0)
        p.LoadThreads = SystemInfo.LoadThreads;
    if (!SystemInfo.Display.GLRenderer.isEmpty())
        p.GLRenderer = SystemInfo.Display.GLRenderer.toStdString();
    p.SimulatedBattery = simulatedBattery;
    return ReadRunConditions(ConditionSourcesFromEnvironment(), p);
}
