/*
 * Runs a simulated battery in a temporary folder. Start creates it from the settings, publishes
 * the folder in an environment variable and starts a clock and a one-second timer, whose ticks
 * pass the elapsed time to the battery.
 */
#include "ui/Simulation.h"

#include "SimBattery.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>

TSimulatedPower::TSimulatedPower()
    : dir_(QDir::tempPath() + QStringLiteral("/quorvel-sim-XXXXXX"))
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TSimulatedPower::Tick);
}

TSimulatedPower::~TSimulatedPower() = default;

QString TSimulatedPower::Dir() const
{
    return dir_.path();
}

bool TSimulatedPower::Start(const SimulationSettings& settings, QString* error)
{
    if (!dir_.isValid()) {
        if (error)
            *error = QStringLiteral("cannot create a temporary folder: ") + dir_.errorString();
        return false;
    }
    qvsim::SimOptions o;
    o.drainMinutes = settings.DrainMinutes;
    o.unplugAfter = settings.UnplugAfter;
    o.replugAfter = settings.ReplugAfter;
    o.batteries = settings.Batteries;
    battery_ = std::make_unique<qvsim::SimulatedBattery>(o);
    std::string why;
    if (!battery_->Create(dir_.path().toStdString(), &why)) {
        if (error)
            *error = QStringLiteral("cannot create the simulated battery: ") + QString::fromStdString(why);
        battery_.reset();
        return false;
    }
    // Set only after Create succeeded, replacing an existing value; code that read the variable
    // earlier does not see this folder.
    setenv("QVBATTERY_POWER_SUPPLY_DIR", QFile::encodeName(dir_.path()).constData(), 1);
    clock_.start();
    timer_.start();
    return true;
}

void TSimulatedPower::Tick()
{
    // An exception must not leave a slot called by Qt. The timer keeps running, so the next tick
    // tries again.
    try {
        // Time counts from Start, not per tick, so late ticks add no drift: 2500 ms gives 2.5.
        if (battery_ && !battery_->Update(double(clock_.elapsed()) / 1000.0))
            std::fprintf(stderr, "quorvel: the simulated battery could not be updated\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: the simulated battery: %s\n", e.what());
    }
}
