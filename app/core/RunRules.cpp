/*
 * Reads the time limit given as text into milliseconds and words the active stop rules for
 * display. Input passes a strict digit reader, becomes one minute count and is range-checked once
 * as that count. The display text goes the other way, from milliseconds to hours and minutes.
 */
#include "core/RunRules.h"

#include <charconv>

namespace {

// A whole number of at most five digits, without a sign.
std::optional<uint32_t> Whole(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    uint32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "90x".
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

std::string HoursMinutes(uint32_t ms)
{
    // Seconds are dropped: 5400000 ms gives "1:30", 300000 ms gives "0:05".
    const uint32_t minutes = ms / 60000;
    const uint32_t m = minutes % 60;
    return std::to_string(minutes / 60) + (m < 10 ? ":0" : ":") + std::to_string(m);
}

} // namespace

std::optional<uint32_t> ParseStopAfter(std::string_view text)
{
    std::optional<uint32_t> minutes;
    if (const size_t colon = text.find(':'); colon == std::string_view::npos) {
        minutes = Whole(text);
    } else {
        const std::optional<uint32_t> h = Whole(text.substr(0, colon));
        const std::string_view mText = text.substr(colon + 1);
        // Two digits are required after the colon, so "1:5" is refused rather than read as 1:05.
        const std::optional<uint32_t> m = mText.size() == 2 ? Whole(mText) : std::nullopt;
        if (h && m && *m < 60)
            minutes = *h * 60 + *m;
    }
    if (!minutes || *minutes < kMinStopAfterMinutes || *minutes > kMaxStopAfterMinutes)
        return std::nullopt;
    // The largest result, 10080 * 60000 = 604800000, fits 32 bits.
    return *minutes * 60000u;
}

std::string StopRuleText(const RunRules& rules)
{
    std::string s;
    if (rules.StopAtPercent)
        s = "stops at " + std::to_string(*rules.StopAtPercent) + " %";
    if (rules.StopAfterMs)
        s += (s.empty() ? "stops after " : " or after ") + HoursMinutes(*rules.StopAfterMs);
    return s;
}
