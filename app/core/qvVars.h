// Program-wide state: one instance of each, owned by the main thread.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

#include "core/qvTypes.h"
#include "platform/PowerStatusRecord.h"

class TLog;     // report/RunLog.h
class TQVgraph; // report/DischargeGraph.h

extern QVSystemInfo SystemInfo;

extern uint8_t TestRunning;
extern uint8_t BeginOnUnplug;
extern uint32_t ElapsedTotal;      // ms
extern uint32_t StartCapacity[2];  // mWh, one per slot
// The dated folder name of this program start; each run takes it or the
// next " (N)" name (testrun/RunFolder.h).
extern QString RunFolder;
// The run's log (replaced at each run start) and the discharge graph (from
// start-up to exit).  Each has one owner, this state; they are shared_ptrs
// only so that they can be defined here without the reporting types.
extern std::shared_ptr<TLog> RunLog;
extern std::shared_ptr<TQVgraph> DischargeGraph;
extern uint8_t SaveToggle;
extern QString StatusMessage;
extern uint8_t SplashProgress;
extern QVPowerStatus PowerStatus;
extern QImage BackgroundTile;      // 500 x 4, 24-bit
extern uint32_t LastEstimateTick;  // tick count, ms

// Millisecond tick count of CLOCK_BOOTTIME (it goes on while the machine
// sleeps, so a suspend shows in a run's elapsed time) in the program's time
// (below); wraps at 2^32.
uint32_t GetTickCount32();
// A clock of the tests' own in place of the system's, for GetTickCount32
// and the run clock's monotonic reading alike (no suspend between them);
// null puts the system's back.
void SetTestClock(uint32_t (*clock)());
// The test clock, when one is set.
uint32_t (*TestClock())();

// The program's time can run faster than the machine's, for tests of the
// simulated battery only (--time-scale N, accepted only with --simulate):
// then every reading of GetTickCount32 and of the run clock's monotonic
// clock (on the machine's clock or the test clock) advances N ms for each
// ms of the machine, and every timer or deadline of the program's time
// waits MachineMs of its interval, so the simulated battery, the run's
// elapsed time and the poll, estimate and save intervals keep together.
// 1, the machine's time, unless set; set once at the start, before any
// clock is read.
inline constexpr uint32_t kMinTimeScale = 1;
inline constexpr uint32_t kMaxTimeScale = 100;
void SetTimeScale(uint32_t scale); // clamped to kMinTimeScale..kMaxTimeScale
uint32_t TimeScale();
// The machine's milliseconds a timer or deadline waits for `programMs` of
// the program's time: programMs / the scale, at least 1 for an interval
// above 0.  The one place the scale meets a wait.
int MachineMs(int programMs);
// A reading of the machine's clock `clockId` (CLOCK_BOOTTIME,
// CLOCK_MONOTONIC), or of the test clock when one is set, in milliseconds
// of the program's time; wraps at 2^32.
uint32_t ProgramClockMs(int clockId);

// Short date of the user's locale with every "/" replaced by "-", so the
// run folder is one path component.
QString RunFolderDateText(const QString& shortDate);
