// What the qvbattery tool shows: every export's result code, its text and
// the values it wrote, for batteries 0 and 1, as aligned "key: value"
// lines or as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

struct ReportField {
    std::string key;      // text key, "energy-full"
    std::string display;  // text value with unit, "52.440 Wh"
    std::string jsonKey;  // "energy_full_mWh"
    std::string json;     // JSON value, already encoded: 52440, "Quorvel", true
};

struct ReportCall {
    std::string name;     // "QV_GetBatteryInfo"
    bool called = true;   // false: listed but not run (writes to the battery)
    int32_t result = 0;
    std::string resultText;
    std::vector<ReportField> fields;
};

struct ReportSection {
    std::string title;    // "battery 0"
    std::string jsonKey;
    std::vector<ReportCall> calls;
};

struct Report {
    std::vector<ReportSection> sections;
};

struct CollectOptions {
    uint32_t elapsedMs = 3600000; // elapsed time given to QV_CalculateResultTime
    bool forceCharge = false;     // call QV_SetBatteryCharge
    bool forceDischarge = false;  // call QV_SetBatteryDischarge
};

// Runs the exports of the library and records what they answered.
Report CollectReport(const CollectOptions& options);

// How many batteries are in their bays: battery numbers 0, 1, ... whose
// QV_GetBatteryPresence gives the flag 1, up to the first number without a
// device path.
int CountPresentBatteries();

std::string FormatText(const Report& report);
std::string FormatJson(const Report& report);

// JSON string literal of arbitrary bytes: quotes, backslashes and control
// bytes escaped; bytes that are not valid UTF-8 become \u00XX.
std::string JsonString(const std::string& bytes);

// Short-string text for a terminal: control bytes shown as \xNN.
std::string Printable(const std::string& bytes);

} // namespace qvtool
