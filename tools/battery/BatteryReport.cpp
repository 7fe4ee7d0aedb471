/*
 * Calls the battery library's exports and turns their answers into a report of sections, calls and
 * fields, then renders that report as text or JSON. CollectReport fills the tree, with Battery
 * doing the work for one battery number. Each field is encoded for both outputs as it is built, so
 * FormatText and FormatJson only lay out finished strings and never touch the library. Result
 * codes are recorded, not acted on: the fields are added even after a failing call, and the values
 * set beforehand show through wherever the library wrote nothing.
 */
#include "BatteryReport.h"

#include <cstdio>
#include <cstring>

#include "QVbattery.h"

namespace qvtool {

namespace {

// Takes Length bytes from Text, so the result neither needs a terminating zero nor stops at one
// inside the text.
std::string ShortText(const QVShortString& s)
{
    return std::string(s.Text, s.Length);
}

std::string ResultText(int32_t code)
{
    // Zeroed first, so the text comes out empty if the call writes nothing.
    QVShortString s{};
    QV_GetErrorCode(code, &s);
    return ShortText(s);
}

// The format must hold exactly one conversion for a double. Text longer than 63 characters is cut
// off by snprintf.
std::string Fmt(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The same raw bytes are encoded twice, by Printable for the terminal and by JsonString for JSON,
// so callers must pass the value unescaped.
ReportField Text(const std::string& key, const std::string& jsonKey, const std::string& value)
{
    return {key, Printable(value), jsonKey, JsonString(value)};
}

ReportField Flag(const std::string& key, const std::string& jsonKey, unsigned v)
{
    return {key, v ? "yes" : "no", jsonKey, v ? "true" : "false"};
}

// JSON gets the plain number, even when it is a marker for "unknown"; only the display text
// interprets it. The long long parameter holds both the int32_t and uint32_t values passed here
// without changing them.
ReportField Number(const std::string& key, const std::string& jsonKey, long long v, const std::string& display)
{
    return {key, display, jsonKey, std::to_string(v)};
}

// The unknown marker is tested first, since otherwise it would be printed as a huge reading. 52440
// becomes "52.440 Wh", or "52440 (relative)" when the battery reports capacity without a real
// unit.
std::string Energy(uint32_t mWh, bool relative)
{
    if (mWh == QV_UNKNOWN_CAPACITY)
        return "unknown";
    if (relative)
        return std::to_string(mWh) + " (relative)";
    return Fmt("%.3f Wh", mWh / 1000.0);
}

// The raw hex value always leads, so bits other than the four tested here stay visible. When none
// of the four is set, the hex stands alone without brackets.
std::string PowerStateText(uint32_t s)
{
    std::string t;
    auto add = [&t](const char* w) {
        if (!t.empty())
            t += ", ";
        t += w;
    };
    if (s & QV_POWER_ONLINE)
        add("on mains");
    if (s & QV_POWER_DISCHARGING)
        add("discharging");
    if (s & QV_POWER_CHARGING)
        add("charging");
    if (s & QV_POWER_CRITICAL)
        add("critical");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", s);
    return t.empty() ? std::string(hex) : std::string(hex) + " (" + t + ")";
}

// Shared by the info and status calls so both show the same fields. For a relative battery the
// JSON keys lose their _mWh and _mW endings, so a reader of the JSON must accept either name.
void AddStatusFields(std::vector<ReportField>& f, const BatteryStatus& s, bool relative)
{
    f.push_back(Number("power-state", "power_state", s.PowerState, PowerStateText(s.PowerState)));
    f.push_back(Number("energy", relative ? "capacity" : "capacity_mWh", s.Capacity, Energy(s.Capacity, relative)));
    f.push_back(Number("energy-rate", relative ? "rate" : "rate_mW", s.Rate,
                       s.Rate == QV_UNKNOWN_RATE ? "unknown"
                       : relative                ? std::to_string(s.Rate) + " (relative)"
                                                 : Fmt("%.3f W", s.Rate / 1000.0)));
    f.push_back(Number("voltage", "voltage_mV", s.Voltage,
                       s.Voltage == QV_UNKNOWN_VOLTAGE ? "unknown" : Fmt("%.3f V", s.Voltage / 1000.0)));
}

// The library call is written as the argument, so it has run, and its output variables are filled,
// before this body starts. Callers must read those variables in a later statement, as the blocks
// in Battery do.
ReportCall Call(const char* name, int32_t result)
{
    ReportCall c;
    c.name = name;
    c.result = result;
    c.resultText = ResultText(result);
    return c;
}

// Each block makes one call with its own output variable, preset to the value that is displayed as
// unavailable where such a value exists. A call that leaves its output alone is then not mistaken
// for a reading.
ReportSection Battery(uint32_t n, const CollectOptions& options)
{
    ReportSection sec;
    sec.title = "battery " + std::to_string(n);
    sec.jsonKey = "battery" + std::to_string(n);

    {
        uint8_t present = 0;
        ReportCall c = Call("QV_GetBatteryPresence", QV_GetBatteryPresence(n, &present));
        c.fields.push_back(Flag("present", "present", present));
        sec.calls.push_back(c);
    }
    // Declared outside the blocks because the status call further down also needs it, and only the
    // info call supplies it.
    bool relative = false;
    {
        BatteryInfo info{};
        info.CellCount = 255;
        info.DesignVoltage = -1;
        info.Temperature = QV_UNKNOWN_TEMPERATURE;
        ReportCall c = Call("QV_GetBatteryInfo", QV_GetBatteryInfo(n, &info));
        // Must be read after the call and before the first capacity field, as it picks both the
        // keys and the units. It stays false if the call left info untouched.
        relative = info.CapacityRelative != 0;
        auto& f = c.fields;
        f.push_back(Flag("present", "present", info.Present));
        f.push_back(Text("model", "device_name", ShortText(info.DeviceName)));
        f.push_back(Text("vendor", "manufacture_name", ShortText(info.ManufactureName)));
        f.push_back(Text("serial", "serial_number", ShortText(info.SerialNumber)));
        f.push_back(Text("unique-id", "unique_id", ShortText(info.UniqueID)));
        f.push_back(Text("technology", "chemistry", ShortText(info.Chemistry)));
        // Zero means "not available" only for a capacity in mWh. A relative battery with zero goes
        // through Energy and shows "0 (relative)".
        f.push_back(Number("energy-full-design", relative ? "designed_capacity" : "designed_capacity_mWh",
                           info.DesignedCapacity,
                           info.DesignedCapacity || relative ? Energy(info.DesignedCapacity, relative)
                                                             : "0 (not available)"));
        f.push_back(Number("energy-full", relative ? "full_charged_capacity" : "full_charged_capacity_mWh",
                           info.FullChargedCapacity, Energy(info.FullChargedCapacity, relative)));
        f.push_back(Number("charge-cycles", "cycle_count", info.CycleCount,
                           info.CycleCount ? std::to_string(info.CycleCount) : "0 (not counted)"));
        f.push_back(Flag("capacity-relative", "capacity_relative", info.CapacityRelative));
        f.push_back(Flag("charge-supported", "charge_supported", info.ChargeSupported));
        f.push_back(Flag("discharge-supported", "discharge_supported", info.DischargeSupported));
        AddStatusFields(f, info.Status, relative);
        sec.calls.push_back(c);
    }
    {
        BatteryStatus s{};
        ReportCall c = Call("QV_GetBatteryStatus", QV_GetBatteryStatus(n, &s));
        AddStatusFields(c.fields, s, relative);
        sec.calls.push_back(c);
    }
    {
        uint8_t percent = QV_UNKNOWN_PERCENT;
        ReportCall c = Call("QV_GetBatteryLifePercent", QV_GetBatteryLifePercent(n, &percent));
        c.fields.push_back(Number("percentage", "percent", percent,
                                  percent == QV_UNKNOWN_PERCENT ? "not available (255)"
                                                                : std::to_string(percent) + " %"));
        sec.calls.push_back(c);
    }
    {
        uint32_t t = QV_UNKNOWN_TEMPERATURE;
        ReportCall c = Call("QV_GetBatteryTemperature", QV_GetBatteryTemperature(n, &t));
        // The value is in tenths of a kelvin, with 2732 as zero Celsius: 2982 gives (2982 - 2732)
        // / 10 = 25.0. The cast to double comes before the subtraction because t is unsigned and
        // readings below freezing would wrap round.
        c.fields.push_back(Number("temperature", "temperature_tenths_kelvin", t,
                                  t == QV_UNKNOWN_TEMPERATURE
                                      ? "not available"
                                      : Fmt("%.1f degrees C", (double(t) - 2732.0) / 10.0)));
        sec.calls.push_back(c);
    }
    {
        BatteryManDate d{};
        ReportCall c = Call("QV_GetBatteryManDate", QV_GetBatteryManDate(n, &d));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned(d.Year), unsigned(d.Month), unsigned(d.Day));
        // Built by hand because the JSON value is an object, which none of the field helpers
        // makes. Its members are plain numbers and need no escaping.
        c.fields.push_back({"manufactured", buf, "manufacture_date",
                            "{\"day\": " + std::to_string(d.Day) + ", \"month\": " + std::to_string(d.Month)
                                + ", \"year\": " + std::to_string(d.Year) + "}"});
        sec.calls.push_back(c);
    }
    {
        QVShortString uid{};
        ReportCall c = Call("QV_GetBatteryUID", QV_GetBatteryUID(n, &uid));
        c.fields.push_back(Text("unique-id", "unique_id", ShortText(uid)));
        sec.calls.push_back(c);
    }
    {
        uint8_t cells = 255;
        ReportCall c = Call("QV_GetBatteryCellCount", QV_GetBatteryCellCount(n, &cells));
        c.fields.push_back(Number("cells", "cell_count", cells,
                                  cells == 255 ? "not available (255)" : std::to_string(cells)));
        sec.calls.push_back(c);
    }
    {
        int32_t mV = -1;
        ReportCall c = Call("QV_GetBatteryDesVoltage", QV_GetBatteryDesVoltage(n, &mV));
        c.fields.push_back(Number("design-voltage", "design_voltage_mV", mV,
                                  mV == -1 ? "not available (-1)" : Fmt("%.3f V", mV / 1000.0)));
        sec.calls.push_back(c);
    }
    {
        uint16_t mAh = 0;
        ReportCall c = Call("QV_GetBatteryDesCapacity", QV_GetBatteryDesCapacity(n, &mAh));
        c.fields.push_back(Number("design-capacity", "design_capacity_mAh", mAh,
                                  mAh == 0 ? "not available (0)" : std::to_string(mAh) + " mAh"));
        sec.calls.push_back(c);
    }
    // First pass charge, second pass discharge. These calls change the battery, so each runs only
    // when its own option asks for it; otherwise the entry is still listed, with a note.
    for (int k = 0; k < 2; ++k) {
        const bool charge = k == 0;
        ReportCall c;
        c.name = charge ? "QV_SetBatteryCharge" : "QV_SetBatteryDischarge";
        if (charge ? options.forceCharge : options.forceDischarge) {
            // Call copies the name into a new ReportCall before the assignment replaces c, so the
            // pointer into c.name lives long enough.
            c = Call(c.name.c_str(), charge ? QV_SetBatteryCharge(n) : QV_SetBatteryDischarge(n));
        } else {
            c.called = false;
            c.fields.push_back({"note", charge ? "not called (changes the battery; use --charge)"
                                               : "not called (changes the battery; use --discharge)",
                                "note", "\"not called\""});
        }
        sec.calls.push_back(c);
    }
    return sec;
}

// At least one space always follows, so a key as long as the column still stands apart from its
// value.
std::string Pad(const std::string& s, size_t width)
{
    return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

} // namespace

int CountPresentBatteries()
{
    int count = 0;
    // A failing call ends the count, while an empty bay is merely skipped: flags 1, 0, 1 and then
    // an error give 2. The bound of 256 ends the loop if no call ever fails.
    for (uint32_t n = 0; n < 256; ++n) {
        uint8_t present = 0;
        if (QV_GetBatteryPresence(n, &present) != QV_OK)
            break;
        count += present ? 1 : 0;
    }
    return count;
}

Report CollectReport(const CollectOptions& options)
{
    Report r;
    {
        ReportSection lib;
        lib.title = "library";
        lib.jsonKey = "library";
        DllInfo info;
        // With zero lengths, ShortText gives empty strings for whatever the call does not fill.
        std::memset(&info, 0, sizeof info);
        ReportCall c = Call("QV_GetDllInfo", QV_GetDllInfo(&info));
        c.fields.push_back(Text("version", "version", ShortText(info.Version)));
        c.fields.push_back(Text("author", "author", ShortText(info.Author)));
        c.fields.push_back(Text("date", "date", ShortText(info.Date)));
        c.fields.push_back(Text("os", "os", ShortText(info.OS)));
        c.fields.push_back(Text("compatibility", "compatibility", ShortText(info.Compatibility)));
        lib.calls.push_back(c);
        r.sections.push_back(lib);
    }
    // Both batteries are queried whether or not they are present, so the report keeps the same
    // sections on every machine.
    r.sections.push_back(Battery(0, options));
    r.sections.push_back(Battery(1, options));
    {
        ReportSection est;
        est.title = "estimate";
        est.jsonKey = "estimate";
        int32_t total = -1;
        ReportCall c = Call("QV_CalculateResultTime", QV_CalculateResultTime(options.elapsedMs, &total));
        // Parts of a second are dropped and hours do not wrap at 24. 5025000 ms is 5025 s: 5025 /
        // 3600 = 1, 83 % 60 = 23 and 5025 % 60 = 45, giving "1:23:45".
        auto hms = [](long long ms) {
            char buf[48];
            const long long s = ms / 1000;
            std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
            return std::string(buf);
        };
        c.fields.push_back(Number("elapsed", "elapsed_ms", options.elapsedMs,
                                  hms(options.elapsedMs) + " (" + std::to_string(options.elapsedMs) + " ms)"));
        c.fields.push_back(Number("time-to-empty-total", "total_ms", total,
                                  total == -1 ? "unknown (-1)"
                                              : hms(total) + " (" + std::to_string(total) + " ms)"));
        est.calls.push_back(c);
        r.sections.push_back(est);
    }
    return r;
}

std::string FormatText(const Report& report)
{
    constexpr size_t kKeyWidth = 26;
    std::string out;
    for (const auto& sec : report.sections) {
        out += sec.title + "\n";
        for (const auto& c : sec.calls) {
            if (c.called)
                out += "  " + Pad(c.name + ":", kKeyWidth) + std::to_string(c.result) + " (" + c.resultText + ")\n";
            else
                out += "  " + c.name + "\n";
            // Fields are indented two more than calls, so their key column is two narrower and the
            // values line up: 2 + 26 = 4 + 24. An empty display gets no padding, which avoids
            // trailing spaces.
            for (const auto& f : c.fields)
                out += "    " + (f.display.empty() ? f.key + ":" : Pad(f.key + ":", kKeyWidth - 2) + f.display) + "\n";
        }
    }
    return out;
}

std::string FormatJson(const Report& report)
{
    std::string out = "{\n";
    for (size_t i = 0; i < report.sections.size(); ++i) {
        const auto& sec = report.sections[i];
        out += "  " + JsonString(sec.jsonKey) + ": {\n";
        for (size_t j = 0; j < sec.calls.size(); ++j) {
            const auto& c = sec.calls[j];
            out += "    " + JsonString(c.name) + ": {";
            // Gathered first and joined afterwards, so commas fall only between members however
            // many there are.
            std::vector<std::string> members;
            members.push_back("\"called\": " + std::string(c.called ? "true" : "false"));
            if (c.called) {
                members.push_back("\"result\": " + std::to_string(c.result));
                members.push_back("\"result_text\": " + JsonString(c.resultText));
            }
            // The value goes in as it stands, so f.json must already be valid JSON; only the key
            // is encoded here.
            for (const auto& f : c.fields)
                members.push_back(JsonString(f.jsonKey) + ": " + f.json);
            for (size_t k = 0; k < members.size(); ++k)
                out += (k ? ", " : "") + members[k];
            out += std::string("}") + (j + 1 < sec.calls.size() ? "," : "") + "\n";
        }
        out += std::string("  }") + (i + 1 < report.sections.size() ? "," : "") + "\n";
    }
    out += "}\n";
    return out;
}

namespace {
// Length of a valid UTF-8 sequence at s[i] (1 for ASCII), 0 when invalid.
size_t Utf8Len(const std::string& s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // C0 and C1 could only begin overlong forms, and lead bytes above F4 lie beyond the Unicode
    // range. The size test rejects a sequence cut off by the end of the string and keeps the loop
    // below inside it.
    if (len == 0 || c == 0xC0 || c == 0xC1 || c > 0xF4 || i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return len;
}
} // namespace

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    // There is no step in the loop header because the advance varies: a valid sequence is copied
    // whole and skips len bytes, while an escaped byte moves on by one.
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const size_t len = Utf8Len(bytes, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F || len == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else {
            out.append(bytes, i, len);
            i += len;
            continue;
        }
        ++i;
    }
    return out + "\"";
}

std::string Printable(const std::string& bytes)
{
    std::string out;
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
    // and pass the control test. As it is they are copied unchanged, which leaves UTF-8 text
    // intact.
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace qvtool
