// The rules a lab sets for its runs: where a run stops on its own terms
// (a charge, a time), whether warnings of the checklist keep a run from
// starting, and whether the recharge after the run is recorded.  Plain
// values: the command line sets them; the run and the main window read
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// --stop-at takes a whole percent in this range.
constexpr int kMinStopAtPercent = 1;
constexpr int kMaxStopAtPercent = 99;
// --stop-after takes minutes (or H:MM) in this range: a minute to a week.
constexpr uint32_t kMinStopAfterMinutes = 1;
constexpr uint32_t kMaxStopAfterMinutes = 10080;

struct RunRules {
    std::optional<int> StopAtPercent;   // --stop-at: the charge the run ends at
    std::optional<uint32_t> StopAfterMs; // --stop-after: the elapsed time it ends at
    bool RequireChecklist = false;      // --require-checklist
    bool operator==(const RunRules&) const = default;
};

// "90" (minutes) or "1:30" (hours and minutes, the minutes below 60) as
// milliseconds; none for any other text or a time outside the range.
std::optional<uint32_t> ParseStopAfter(std::string_view text);

// The rule as the main window and the log show it while a run goes:
// "stops at 20 %", "stops after 1:30", "stops at 20 % or after 1:30";
// empty without a rule.
std::string StopRuleText(const RunRules& rules);
