// The start-up's system information collection: display, power status,
// memory, processor, maker and model, system disk, each stage announced
// first.  Fills SystemInfo once; nothing refreshes it later.
#pragma once

#include <QString>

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
void CollectCpuInfo(QVSystemInfo& info);
void CollectMachineInfo(QVSystemInfo& info);
void CollectDiskInfo(QVSystemInfo& info);
