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

// announce(message, progress) shows a stage's progress (and makes the
// pause); it is called with "Extracting Video Info..." 65, "Extracting
// Memory Info..." 75, "Extracting CPU Info..." 80 and "Extracting HDD
// Info..." 90, in this order.  Also reads PowerStatus and fills the power
// snapshot.  Runs on the GUI thread (the OpenGL query needs it).
void CollectSystemInfo(const std::function<void(const QString& message, int progress)>& announce);

// The stages themselves, into a given record (no announcements).
void CollectVideoInfo(QVSystemInfo& info);
void CollectMemoryInfo(QVSystemInfo& info);
void CollectCpuInfo(QVSystemInfo& info); // all but the clock
void CollectMachineInfo(QVSystemInfo& info);
void CollectDiskInfo(QVSystemInfo& info);

// The measured clock (CpuClockMhz) into the record, held to 16 bits.
void StoreCpuClock(QVSystemInfo& info, uint32_t mhz);
