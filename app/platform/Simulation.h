// The simulated battery inside the program (--simulate): its own temporary
// power-supply folder, brought up to date once a second, and the battery
// library pointed at it.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "SimOptions.h"

namespace qvsim {
class SimulatedBattery;
}

class TSimulatedPower : public QObject {
    Q_OBJECT
public:
    // `clockMs`: the clock the simulation's time runs on, in ms that wrap
    // at 2^32 (the run clock's, so that the simulated battery and the run
    // keep together under a time scale); `stepMs`: the machine's ms
    // between two updates of the folder (the simulation's 1 s step).
    TSimulatedPower(uint32_t (*clockMs)(), int stepMs);
    ~TSimulatedPower() override;

    // Create the folder and the simulated supplies and set
    // QVBATTERY_POWER_SUPPLY_DIR to it; call before the first library call.
    // False with a message when it cannot be done.
    bool Start(const qvsim::SimOptions& options, QString* error);
    // The simulation's time starts now: its schedule (--unplug-after,
    // --replug-after, the drain) counts from here, once the program watches
    // the mains, so an unplug is never over before the program could see
    // it.  Until then the supplies stay as Start made them.  Once.
    void Begin();
    QString Dir() const;
    // The simulation's seconds since Begin, on its clock; 0 before it.
    double Seconds() const;
    // Brings the folder to the simulation's time now and tells what
    // changed; the step timer calls it.
    void Step();

    // The folder the simulated supplies live in: under $XDG_RUNTIME_DIR,
    // else under /tmp, whichever keeps the device paths within the
    // library's limit; empty when neither does.
    static QString ChooseBaseFolder(const QString& runtimeDir);

signals:
    // The simulated mains went away or came back (the folder is up to date).
    void MainsChanged();
    // Off mains, every simulated battery reached 0: the simulated battery
    // ran empty.  Once.
    void BatteryEmpty();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<qvsim::SimulatedBattery> battery_;
    uint32_t (*clockMs_)();
    QTimer timer_;
    uint32_t lastMs_ = 0;   // the clock at Begin or the latest step
    uint64_t passedMs_ = 0; // the simulation's time up to then
    bool begun_ = false;
    bool online_ = true;
    bool empty_ = false;
};
