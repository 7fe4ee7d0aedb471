// "Result.json" of a run folder: what a run measured so far, rewritten
// atomically while the run goes on, so the last one on disk is the result
// of a run whose machine died.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "QVbattery.h"
#include "core/Expected.h"
#include "core/LoadProfile.h"
#include "core/RunRules.h"
#include "records/Extrapolation.h"
#include "sysinfo/Checklist.h"
#include "sysinfo/Conditions.h"
#include "records/Energy.h"

namespace qvdurable {
class FolderHandle;
}

struct ResultSample {
    uint32_t ElapsedMs = 0;
    uint8_t Percent = 0; // QV_UNKNOWN_PERCENT unknown
};

struct BatteryResult {
    int Slot = 0;            // 0 or 1 ("[Bat #1]", "[Bat #2]")
    uint32_t StartMWh = 0;   // StartCapacity of the slot, 4294967295 unknown
    uint32_t LastMWh = 0;    // the last polled remaining capacity, 4294967295 unknown
    uint8_t Percent = QV_UNKNOWN_PERCENT; // the last life percent
    // The graph samples of a version-1 file; a version-2 file has none
    // (the run's samples are in Samples.csv).
    std::vector<ResultSample> Samples;
    // The battery's name and maker as the kernel gives them ("model" in a
    // version-2 file, null when unknown); empty when unknown.
    QString Model = QString();
};

// The GPU the run drew on ("gpu" in the file).
struct GpuResult {
    QString Choice;                  // "default", "discrete" or "integrated"
    QStringList Environment;         // "NAME=VALUE" set for the choice
    std::optional<QString> Renderer; // GL_RENDERER; nullopt: no context drew
    std::optional<QString> Vendor;   // GL_VENDOR
    std::optional<QString> Version;  // GL_VERSION
    bool operator==(const GpuResult&) const = default;
};

// The run's load: its settings at the start and its load threads (the
// render thread included).
// The video profile's clip and how it was played ("video" of "load"; none
// in the other profiles and in files of earlier versions).
struct ResultLoad {
    LoadSettings Settings;
    uint32_t Threads = 0;
    std::optional<VideoRecord> Video;
    std::optional<WebRecord> Web; // "web" of "load": the web profile's pages and engine
};

// The web profile's counters ("web_*" of "work"): none in the other
// profiles.
struct ResultWebWork {
    uint64_t PagesLoaded = 0;
    uint64_t PagesFailed = 0;
    uint64_t Crashes = 0;
    uint64_t ScrollSteps = 0;
    std::optional<uint32_t> LoadMedianMs; // none before a page loaded
    std::optional<uint32_t> LoadP90Ms;
    bool operator==(const ResultWebWork&) const = default;
};

// The video profile's counters ("video_frames_shown", "video_frames_dropped"
// and "video_loops" of "work"): none in the other profiles.
struct ResultVideoWork {
    uint64_t FramesShown = 0;
    uint64_t FramesDropped = 0;
    uint64_t Loops = 0;
    bool operator==(const ResultVideoWork&) const = default;
};

// The work of the max profile's companion threads and the load thread's
// device work.  The bytes read and written are none in a file of an
// older version of the program.
struct ResultLoadWork {
    uint64_t VectorPasses = 0;
    uint64_t MemoryBytes = 0;
    uint64_t DiskBytesSynced = 0;
    std::optional<uint64_t> DiskBytesRead;    // SystemInfo.DiskBytesRead
    std::optional<uint64_t> DiskBytesWritten; // SystemInfo.DiskBytesWritten
};

// The machine ("system" in the file); nullopt: unknown.
struct ResultSystem {
    std::optional<QString> Maker; // SystemInfo.SystemManufacturer
    std::optional<QString> Model; // SystemInfo.SystemModel
    std::optional<QString> Host;  // the host name
    bool operator==(const ResultSystem&) const = default;
};

// The conditions of the run as ConditionFields gives them: the start's,
// and the stop's once the run has stopped (nullopt while it goes on or
// after a power loss).
struct ResultConditions {
    std::vector<ConditionField> Start;
    std::optional<std::vector<ConditionField>> Stop;
};

// The version ResultToJson writes.
constexpr int kResultVersion = 2;

// The largest Result.json read back (a real one is far smaller): every
// reader of the file reads it through ReadResultFile.
constexpr qint64 kMaxResultFileBytes = 16 * 1024 * 1024;

// Why a run stopped: its name in the file's "reason" and the summary's
// words for it.  The reader accepts these names and no other.
struct StopReasonEntry {
    const char* Name;
    const char* EndText;
};
inline constexpr StopReasonEntry kStopReasons[] = {
    {"mains", "mains power came back"},
    {"render-window-closed", "the render window was closed"},
    {"shift-f3", "Shift+F3 stopped it"},
    {"exit", "the program was left during the run"},
    {"empty", "the simulated battery ran empty"},
    {"render-failed", "the render window could not draw: no usable OpenGL context"},
    {"stop-at", "the charge reached the --stop-at percent"},
    {"stop-after", "the --stop-after time was reached"},
};
// The entry of `name`; nullptr for a name not in the table.
const StopReasonEntry* FindStopReason(const QString& name);
// The words for a stop of a run of `profile`: the entry's, but for the
// video profile, whose render-failed is the clip's, "the video could not
// be played"; empty for a name not in the table.
QString StopEndText(const QString& reason, std::optional<LoadProfile> profile);

struct RunResult {
    int Version = kResultVersion; // of a file read back: the file's
    QDateTime Started;
    QDateTime Updated;                 // when this version was written
    uint32_t ElapsedMs = 0;
    std::optional<uint32_t> EstimateMs; // nullopt: no estimate
    std::vector<BatteryResult> Batteries; // present batteries only
    uint32_t Cycles = 0, Memory = 0, Disk = 0, Render = 0;
    // "load" and the three companion counters of "work"; none in a file of
    // an older version of the program.
    std::optional<ResultLoad> Load;
    std::optional<ResultLoadWork> LoadWork;
    std::optional<ResultVideoWork> VideoWork;
    std::optional<ResultWebWork> WebWork;
    QString Os;
    QString Library;
    bool Running = true;
    QString Reason; // a name of kStopReasons; empty while running
    // Why the load could not go on ("failure"): the render window's or the
    // video pipeline's message of a run that stopped for render-failed;
    // empty otherwise and in files of earlier versions.
    QString Failure;
    std::optional<GpuResult> Gpu; // nullopt: a file without "gpu"
    // Version 2: nullopt in a version-1 file (and null in the file).
    // Energy.ElapsedMs is not in the file (it reads back as ElapsedMs).
    std::optional<EnergyFigures> Energy;
    std::optional<ResultConditions> Conditions;
    std::optional<ResultSystem> System;
    // The run's rules ("rules": --stop-at, --stop-after,
    // --require-checklist); none when it had none and in older files.
    std::optional<RunRules> Rules;
    // The runtime extrapolated from the energy used ("extrapolated"), in a
    // run that stopped by its rule (stop-at, stop-after); none otherwise.
    std::optional<RuntimeExtrapolation> Extrapolated;
    // The checklist as it stood at the run's start ("checklist": each
    // item's name, value and "ok" or "warn"); none in older files.
    std::optional<std::vector<ChecklistItem>> Checklist;
};

// What became of a run, by one rule: a result "running" on disk is running
// while its program holds the run lock (`locked`), else it died (the
// machine lost power or the program was killed: it ended without a stop);
// a "stopped" one is stopped, for its reason.
enum class RunState { Running, Died, Stopped };
RunState RunStateOf(const RunResult& result, bool locked);
// "running", "died", "stopped".
QString RunStateName(RunState state);

// `text` with each control (and format) character as "?", for a terminal
// and for the file: the reader refuses a text that holds one.
QString PrintableText(const QString& text);

// The file's text (UTF-8 JSON, indented), version 2: no per-sample arrays;
// every unknown value (capacity 4294967295, percent QV_UNKNOWN_PERCENT, no
// estimate, no reason, no brightness set, an unknown energy figure,
// condition or machine field) is null.  The times are IsoTimeText's.  A
// control character in a text is written as '?', so every file written
// reads back.
QByteArray ResultToJson(const RunResult& result);
// Back from the text, each field's type and range checked (the reason one
// of kStopReasons, no control character in a text, no number that is not
// finite); every value ResultToJson writes is taken back.  A failure when
// it is not a result file, saying why: "not a JSON object", "version N is
// newer than this program knows", or "not a Quorvel result (FIELD ...)"
// naming the first field that is wrong.
// "load" and the companion counters of "work" may be missing (files of
// older versions); when there, they are checked as well.  Versions 1 (with
// its samples) and 2 (with "energy", "conditions" and "system", each
// present, possibly null) are read; another version is refused.
Expected<RunResult> ResultFromJson(const QByteArray& json);

// A small regular file's bytes, read (durable::ReadFile) without following a
// link or blocking on a FIFO; empty when it is missing, not a regular file,
// larger than `limit` or unreadable.
QByteArray ReadSmallRegularFile(const QString& path, qint64 limit);

QString ResultFilePath(const QString& folder); // folder + "/Result.json"
// Replaces the folder's Result.json atomically.  Throws QVError.
void WriteResultFile(const QString& folder, const RunResult& result);
// The same in the held run folder, by name relative to it
// (durable::WriteFileAt).  Throws QVError.
void WriteResultFile(const qvdurable::FolderHandle& folder, const RunResult& result);
// The same with a result's text made before (ResultToJson); any thread.
void WriteResultBytes(const qvdurable::FolderHandle& folder, const QByteArray& json);
// Reads it back (at most kMaxResultFileBytes, never through a link or from
// a FIFO), the one reader of --last-result, --runs and --compare; a
// failure when missing, unreadable or not a result (its text says which:
// "missing, empty, too large or no regular file", else ResultFromJson's).
// `text`, when given, gets the file's bytes.
Expected<RunResult> ReadResultFile(const QString& folder, QByteArray* text = nullptr);
