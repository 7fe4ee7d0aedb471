// Record types shared by every part of the program.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "QVbattery.h"
#include "core/LoadProfile.h"

// The display block of the system information.
struct QVDisplayDevice {
    QString Adapter;      // display adapter description, any length
    QString GLRenderer;   // renderer name reported by OpenGL
    QString GLVersion;    // OpenGL driver version string
    QString Resolution;   // "<width>x<height>"
    QString PixelShader;  // "major.minor", "0.0" when there is none
    QString VertexShader; // same form
    QString Server;       // display server and desktop, "Wayland (GNOME)"
};

// The GPU of the test runs: what the start-up chose and the environment
// it set, and the strings of the render window's context, read on the
// window's first frame (empty before it, and when the window has no
// context).  Main thread.
struct QVRunGpu {
    QString Choice = QStringLiteral("default"); // or "discrete", "integrated"
    QStringList Environment; // "NAME=VALUE" the start-up set for it
    QString Renderer;        // GL_RENDERER, cut to 255 bytes
    QString Vendor;          // GL_VENDOR, cut to 255 bytes
    QString Version;         // GL_VERSION, cut to 255 bytes
};

// A counter with a single writer on a worker thread; the main thread
// zeroes it at run start and reads it for the report.
class RelaxedCounter {
public:
    uint32_t load() const { return v_.load(std::memory_order_relaxed); }
    void store(uint32_t x) { v_.store(x, std::memory_order_relaxed); }
    void add(uint32_t x) { v_.fetch_add(x, std::memory_order_relaxed); }
    operator uint32_t() const { return load(); }
    RelaxedCounter& operator=(uint32_t x) { store(x); return *this; }
private:
    std::atomic<uint32_t> v_{0};
};

// A 64-bit counter that several worker threads add to; the main thread
// zeroes it at run start and reads it for the report.
class SharedCounter64 {
public:
    uint64_t load() const { return v_.load(std::memory_order_relaxed); }
    void store(uint64_t x) { v_.store(x, std::memory_order_relaxed); }
    void add(uint64_t x) { v_.fetch_add(x, std::memory_order_relaxed); }
    operator uint64_t() const { return load(); }
    SharedCounter64& operator=(uint64_t x) { store(x); return *this; }
private:
    std::atomic<uint64_t> v_{0};
};

// Everything learned about the machine, plus the work counters of a run.
// Texts are UTF-8 QStrings cut to 255 characters by whoever fills them,
// except Display.Adapter.
struct QVSystemInfo {
    QVDisplayDevice Display;
    uint8_t CpuFamily = 0;
    uint8_t CpuModel = 0;
    uint8_t CpuStepping = 0;
    uint16_t CacheL1Code = 0; // KB
    uint16_t CacheL1Data = 0; // KB
    uint16_t CacheL2 = 0;     // KB
    int32_t CpuClock = 0;     // MHz
    QString CpuVendor;
    QString CpuName;
    QString CpuExtensions;
    uint64_t TotalMemory = 0; // bytes (64-bit: machines of 4 GiB and more)
    int32_t MemoryLoad = 0;   // percent
    DllInfo LibraryInfo{};
    BatteryInfo BatterySlot[2]{}; // the library writes straight into these
    QString SystemManufacturer;
    QString SystemModel;
    QString OSName;
    uint8_t SmartEnabled = 0;
    QString DiskModel;
    QString DiskSerial;
    QString DiskFirmware;
    uint32_t PowerSnapshot[3] = {0, 0, 0};
    RelaxedCounter DiskWrites;   // load thread
    RelaxedCounter MemoryWork;   // load thread
    uint32_t RenderFrames = 0;   // main thread (render frames run there)
    RelaxedCounter ClockCycles;  // clock thread
    // The work of the max profile's companion threads and the load
    // thread's device work.
    SharedCounter64 VectorPasses;     // companion passes of vector work
    SharedCounter64 MemoryBytes;      // bytes the companions' sweeps read and wrote
    SharedCounter64 DiskBytesSynced;  // load-file bytes synced to the device
    SharedCounter64 DiskBytesRead;    // read-file bytes read from the device past the page cache
    SharedCounter64 DiskBytesWritten; // bytes the load wrote to the device: the read file and the synced rewrites
    uint32_t LoadThreads = 0;        // the run's load threads, the render thread included
    QVRunGpu RunGpu;
    // The load settings of the current (or last) run, ChosenLoad() as it
    // was at the run's start (the run control sets it); none before the
    // first run.
    std::optional<LoadSettings> RunLoad;
    // The video profile's playback (main thread): what plays, set once its
    // decoder is known (none in the other profiles), the frames the sink
    // dropped and the times the clip came back to its start.  The frames
    // it showed count in RenderFrames.
    std::optional<VideoRecord> RunVideo;
    uint32_t VideoDropped = 0;
    uint32_t VideoLoops = 0;
    // The web profile's (main thread): what it browses, set at its start,
    // and its counters: pages loaded and failed, render process crashes,
    // scroll steps, and the load times' median and 90th percentile.
    std::optional<WebRecord> RunWeb;
    uint32_t WebPagesLoaded = 0;
    uint32_t WebPagesFailed = 0;
    uint32_t WebCrashes = 0;
    uint32_t WebScrollSteps = 0;
    std::optional<uint32_t> WebLoadMedianMs, WebLoadP90Ms;
};

// Short string <-> text helpers (short strings hold UTF-8 here).
QString ShortStringToQString(const QVShortString& s);
void QStringToShortString(const QString& text, QVShortString& out);
// Cut a text to at most 255 UTF-8 bytes at a character boundary.
QString CutTo255(const QString& text);
