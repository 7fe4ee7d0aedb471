/*
 * Runs a simulated battery in a temporary folder and keeps it in step with a given clock. Start
 * creates the folder and the supplies and points the battery library at them, Begin starts the
 * time, and from then on the timer calls Step, which updates the folder first and then emits what
 * changed. The order is Start, then Begin; without a successful Start, Begin does nothing.
 */
#include "platform/Simulation.h"

#include "platform/Diag.h"

#include "SimBattery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

// Device paths handed to the library's callers hold at most 127
// characters: base + "/quorvel-sim-XXXXXX" + "/BAT1".
constexpr int kDevicePathCapacity = 127;
const QString kTemplate = QStringLiteral("/quorvel-sim-XXXXXX");
const QString kLongestEntry = QStringLiteral("/BAT1");

// The length is taken from the encoded name, in bytes, not characters. The template adds 19 bytes
// and the entry 5, so a base of up to 103 bytes fits.
bool Fits(const QString& base)
{
    return !base.isEmpty() &&
           QFile::encodeName(base + kTemplate + kLongestEntry).size() <= kDevicePathCapacity;
}

bool UsableFolder(const QString& path)
{
    QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

} // namespace

QString TSimulatedPower::ChooseBaseFolder(const QString& runtimeDir)
{
    if (Fits(runtimeDir) && UsableFolder(runtimeDir))
        return runtimeDir;
    const QString tmp = QStringLiteral("/tmp");
    if (UsableFolder(tmp))
        return tmp;
    return QString();
}

TSimulatedPower::TSimulatedPower(uint32_t (*clockMs)(), int stepMs) : clockMs_(clockMs)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(std::max(1, stepMs));
    connect(&timer_, &QTimer::timeout, this, &TSimulatedPower::Step);
}

// Defined here because the header has SimulatedBattery as a forward declaration and the unique_ptr
// needs the complete type to delete it. Members go in reverse order: the battery before the
// temporary folder it lives in.
TSimulatedPower::~TSimulatedPower() = default;

QString TSimulatedPower::Dir() const
{
    return dir_ ? dir_->path() : QString();
}

bool TSimulatedPower::Start(const qvsim::SimOptions& options, QString* error)
{
    const QString base = ChooseBaseFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("no folder for the simulated battery: $XDG_RUNTIME_DIR is unset, too long "
                                    "or not writable, and /tmp is not writable");
        return false;
    }
    dir_ = std::make_unique<QTemporaryDir>(base + kTemplate);
    if (!dir_->isValid()) {
        if (error)
            *error = QStringLiteral("cannot create a folder in ") + base + QStringLiteral(": ") + dir_->errorString();
        dir_.reset();
        return false;
    }
    battery_ = std::make_unique<qvsim::SimulatedBattery>(options);
    std::string why;
    if (!battery_->Create(dir_->path().toStdString(), &why)) {
        if (error)
            *error = QStringLiteral("cannot create the simulated battery: ") + QString::fromStdString(why);
        battery_.reset();
        return false;
    }
    // Set last, so that a failed Start leaves the library's directory as it was.
    setenv("QVBATTERY_POWER_SUPPLY_DIR", QFile::encodeName(dir_->path()).constData(), 1);
    return true;
}

void TSimulatedPower::Begin()
{
    if (!battery_ || begun_)
        return;
    begun_ = true;
    lastMs_ = clockMs_();
    timer_.start();
}

double TSimulatedPower::Seconds() const
{
    if (!begun_)
        return 0;
    return double(passedMs_ + uint32_t(clockMs_() - lastMs_)) / 1000.0;
}

void TSimulatedPower::Step()
{
    try {
        if (!battery_ || !begun_)
            return;
        // The clock's ms are summed at every step, so its wrap at 2^32 does
        // not reach the simulation's time.
        const uint32_t now = clockMs_();
        // Unsigned subtraction bridges the wrap: from 4294967290 to 10 it gives 16 ms. Two steps
        // must lie less than 2^32 ms apart.
        passedMs_ += uint32_t(now - lastMs_);
        lastMs_ = now;
        const double t = Seconds();
        if (!battery_->Update(t))
            Diag("the simulated battery could not be updated");
        const qvsim::SimState state = battery_->StateAt(t);
        // online_ starts as true, so a simulation that is off mains at its first step emits
        // MainsChanged there.
        if (state.online != online_) {
            online_ = state.online;
            emit MainsChanged();
        }
        bool empty = !state.online;
        for (int n = 0; n < battery_->Options().batteries; ++n)
            empty = empty && state.fraction[n] <= 0.0;
        // empty_ is not reset, so a battery that is recharged and drained again does not emit a
        // second time.
        if (empty && !empty_) {
            empty_ = true;
            emit BatteryEmpty();
        }
    } catch (const std::exception& e) {
        // Caught here so that no exception passes through Qt's event loop; the timer goes on and
        // the next step tries again.
        Diag("the simulated battery: %s", e.what());
    }
}
