/*
 * Times batches of D-Bus GetAll calls to UPower against batches of a caller-supplied library call
 * and gives the median cost of each in nanoseconds. CompareWithUpower looks for the bus, the
 * service and a battery in turn, and returns early with `ok` still false and `reason` set when one
 * is missing. Only then does it warm up, time the rounds and fill in the figures. Without
 * QV_BENCH_DBUS, a stub with the same signature just gives a reason.
 */
#include "UpowerCompare.h"

#include <algorithm>
#include <chrono>
#include <vector>

#ifdef QV_BENCH_DBUS
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#endif

namespace qvbench {

#ifdef QV_BENCH_DBUS

namespace {

// Needs at least one sample, as n / 2 - 1 wraps around for n = 0; {4, 1, 3, 2} gives (2 + 3) / 2 =
// 2.5.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double NanosPerCall(int batch, F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i)
        f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / batch;
}

} // namespace

UpowerResult CompareWithUpower(const std::string&, int rounds, const std::function<void()>& libraryCall)
{
    UpowerResult r;
    // QCoreApplication keeps a reference to argc and uses argv later, so both must outlive this
    // function.
    static int argc = 1;
    static char name[] = "bench_battery";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives to the end of the program
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        r.reason = "no system bus (bench/battery/upower-compare.sh starts a private one with upowerd)";
        return r;
    }
    const QString service = QStringLiteral("org.freedesktop.UPower");
    if (!bus.interface()->isServiceRegistered(service).value()) {
        r.reason = "UPower is not on the system bus (bench/battery/upower-compare.sh starts it on the same tree)";
        return r;
    }
    QDBusMessage enumerate = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/UPower"),
                                                            service, QStringLiteral("EnumerateDevices"));
    const QDBusReply<QList<QDBusObjectPath>> devices = bus.call(enumerate);
    QString battery;
    // An invalid reply leaves `battery` empty and so ends in the same reason as a list without a
    // battery.
    if (devices.isValid()) {
        for (const QDBusObjectPath& p : devices.value()) {
            if (p.path().contains(QStringLiteral("/battery_"))) {
                battery = p.path();
                break;
            }
        }
    }
    if (battery.isEmpty()) {
        r.reason = "UPower lists no battery";
        return r;
    }
    QDBusMessage getAll = QDBusMessage::createMethodCall(service, battery, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("GetAll"));
    getAll << QStringLiteral("org.freedesktop.UPower.Device");
    bool failed = false;
    auto upower = [&] {
        // call() blocks until the reply arrives, so a sample covers the whole round trip.
        const QDBusMessage reply = bus.call(getAll);
        // Sticky: one error reply, even in the warm-up, voids the comparison, since the time of an
        // error says nothing about GetAll.
        failed = failed || reply.type() != QDBusMessage::ReplyMessage;
    };
    constexpr int kBatch = 50;
    for (int i = 0; i < kBatch; ++i) { // warm-up
        upower();
        libraryCall();
    }
    std::vector<double> up, lib;
    for (int i = 0; i < rounds; ++i) {
        // Swapping who goes first keeps drift, such as a changing CPU clock, from favouring one
        // side.
        if (i % 2 == 0) {
            up.push_back(NanosPerCall(kBatch, upower));
            lib.push_back(NanosPerCall(kBatch, libraryCall));
        } else {
            lib.push_back(NanosPerCall(kBatch, libraryCall));
            up.push_back(NanosPerCall(kBatch, upower));
        }
    }
    if (failed) {
        r.reason = "GetAll on " + battery.toStdString() + " failed";
        return r;
    }
    r.ok = true;
    r.getAllNs = Median(up);
    r.libraryNs = Median(lib);
    return r;
}

#else

UpowerResult CompareWithUpower(const std::string&, int, const std::function<void()>&)
{
    UpowerResult r;
    r.reason = "built without Qt D-Bus (QV_BUILD_APP off)";
    return r;
}

#endif

} // namespace qvbench
