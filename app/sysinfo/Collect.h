// The start-up's system information collection: display, power status,
// memory, processor, maker and model, system disk, each stage announced
// first.  Fills SystemInfo once; nothing refreshes it later.  The
// processor's clock takes a second of its own: the caller measures it
// beside the stages (ClockMeasurement) and stores it (StoreCpuClock).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct QVSystemInfo;

// A stage's announcement: shows the stage's message and progress, makes
// its pause and runs the stage's work once, within the pause (the start-up
// starts the pause's timer first, so the work's time is the pause's), and
// returns after both.
using StageAnnouncer =
    std::function<void(const QString& message, int progress, const std::function<void()>& work)>;

// announce is called with "Extracting Video Info..." 65, "Extracting
// Memory Info..." 75, "Extracting CPU Info..." 80 and "Extracting HDD
// Info..." 90, in this order; each stage's figures are in SystemInfo when
// its announcement returns.  The video stage also reads PowerStatus and
// fills the power snapshot.  Runs on the GUI thread (the OpenGL query
// needs it; loading the driver is most of the video stage's time).
void CollectSystemInfo(const StageAnnouncer& announce);

// The stages themselves, into a given record (no announcements).
void CollectVideoInfo(QVSystemInfo& info);
void CollectMemoryInfo(QVSystemInfo& info);
void CollectCpuInfo(QVSystemInfo& info); // all but the clock
void CollectMachineInfo(QVSystemInfo& info);
void CollectDiskInfo(QVSystemInfo& info);

// The measured clock (CpuClockMhz) into the record, held to 16 bits.
void StoreCpuClock(QVSystemInfo& info, uint32_t mhz);
