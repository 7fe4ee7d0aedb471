// The memory and disk load thread of a test run.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

// Work units of a pass that resized the buffer to n elements:
// n / 20000 rounded to the nearest integer, ties to even (0..12).
uint32_t MemoryWorkUnits(uint32_t n);

// One rewrite of the load file: created or truncated, never through a
// symbolic link, mode 0600 when created; `bytes` written in one go.
// False on any failure.
bool WriteLoadFile(const QString& path, const void* bytes, size_t size);

// Floating-point work, buffer resize and load-file rewrite, pass after
// pass at idle priority until interruption is requested; counts
// SystemInfo.DiskWrites and SystemInfo.MemoryWork.  A failed write ends
// the thread quietly.  Deletes itself once finished.
class MemoryDraw : public QThread {
    Q_OBJECT
public:
    explicit MemoryDraw(QObject* parent = nullptr);

    // The scheduling policy the thread ended up with (SCHED_IDLE on Linux
    // when it could set it), -1 before it runs.
    int SchedulingPolicy() const { return policy_.load(); }

protected:
    void run() override;

private:
    bool Pass(const QString& path);

    float WorkFloats[128] = {};
    std::vector<double> LoadBuffer;
    std::atomic<int> policy_{-1};
};
