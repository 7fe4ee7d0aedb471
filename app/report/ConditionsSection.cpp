/*
 * Writes the report's table of run conditions as HTML pieces appended to a string list, one row
 * per entry that CompareConditions returns. ConditionLabel and ConditionDisplayText turn keys and
 * values into plain text, both looking the key up in kLabels, and Cell escapes that text as it
 * goes into the row.
 */
#include "report/ConditionsSection.h"

#include "report/Report.h"

namespace {

struct Label {
    const char* Key;
    const char* Text;
    const char* Unit; // after a known number
};

constexpr Label kLabels[] = {
    {"kernel", "Kernel release", ""},
    {"power_profile", "Power profile", ""},
    {"power_profile_source", "Power profile source", ""},
    {"cpu_frequency_driver", "CPU frequency driver", ""},
    {"cpu_governor", "CPU governor", ""},
    {"cpu_energy_preference", "CPU energy-performance preference", ""},
    {"backlight_percent", "Backlight", " %"},
    {"screen_width_px", "Screen width", " px"},
    {"screen_height_px", "Screen height", " px"},
    {"screen_refresh_hz", "Screen refresh rate", " Hz"},
    {"wifi", "Wi-Fi", ""},
    {"bluetooth", "Bluetooth", ""},
    {"load_profile", "Load profile", ""},
    {"load_threads", "Load threads", ""},
    {"gl_renderer", "OpenGL renderer", ""},
    {"simulated_battery", "Simulated battery", ""},
};

// A key that is not in the table gives nullptr, which callers must check: the label then falls
// back to the key itself and the value gets no unit.
const Label* Find(const std::string& key)
{
    for (const Label& l : kLabels)
        if (key == l.Key)
            return &l;
    return nullptr;
}

// Only the width passes through arg(); the text is joined afterwards, so a percent sign in it, as
// in the backlight's unit, is not taken for a placeholder.
QString Cell(const char* width, const QString& text)
{
    return QStringLiteral("<td width=\"%1\">").arg(QLatin1String(width)) + HtmlEscape(text) + QStringLiteral("</td>");
}

} // namespace

QString ConditionLabel(const std::string& key, const std::string& member)
{
    const Label* l = Find(key);
    QString text = l ? QString::fromLatin1(l->Text) : QString::fromStdString(key);
    if (!member.empty())
        text += QLatin1Char(' ') + QString::fromStdString(member);
    return text;
}

QString ConditionDisplayText(const std::string& key, const ConditionValue& value)
{
    const QString text = QString::fromStdString(ConditionValueText(value));
    // An unknown value returns before the unit is looked up, so it never reads as a quantity.
    if (std::holds_alternative<std::monostate>(value))
        return text;
    if (const auto* s = std::get_if<std::string>(&value); s && (key == "wifi" || key == "bluetooth")) {
        if (*s == RadioStateName(RadioState::SoftBlocked))
            return QStringLiteral("off (blocked by software)");
        if (*s == RadioStateName(RadioState::HardBlocked))
            return QStringLiteral("off (blocked by hardware)");
        return text;
    }
    const Label* l = Find(key);
    // Only the two number types take a unit; a string or other kind under the same key stays bare.
    if (l && (std::holds_alternative<int64_t>(value) || std::holds_alternative<double>(value)))
        return text + QString::fromUtf8(l->Unit);
    return text;
}

QString NoStopText() { return QStringLiteral("(no stop at the last save)"); }

// `stop` may be null, for a run with no stop saved; the table then has three columns instead of
// four. The header and the rows test the same pointer, which keeps their cells in line.
void ConditionsSection(QStringList& L, const RunConditions& start, const RunConditions* stop)
{
    ReportWideSection(L, QStringLiteral("Conditions"));
    L << QStringLiteral("<tr bgcolor=\"#3399FF\">") << Cell("179", QString()) << Cell("170", QStringLiteral("Start"))
      << Cell("170", QStringLiteral("Stop"));
    if (stop)
        L << Cell("68", QStringLiteral("Change"));
    L << QStringLiteral("</tr>");
    // With no stop the start is compared with itself, which still yields the rows to show; their
    // Stop cells then hold NoStopText rather than the start's values repeated.
    for (const ConditionChange& c : CompareConditions(start, stop ? *stop : start)) {
        // This one flag sets both the row's colour and the word in its last cell, so they cannot
        // disagree.
        const bool changed = stop && c.Changed;
        L << (changed ? QStringLiteral("<tr bgcolor=\"#CC3300\" class=\"changed\">")
                      : QStringLiteral("<tr bgcolor=\"#0066FF\">"))
          << Cell("179", ConditionLabel(c.Key, c.Member)) << Cell("170", ConditionDisplayText(c.Key, c.Start))
          << Cell("170", stop ? ConditionDisplayText(c.Key, c.Stop) : NoStopText());
        if (stop)
            L << Cell("68", changed ? QStringLiteral("changed") : QStringLiteral("same"));
        L << QStringLiteral("</tr>");
    }
    ReportSectionEnd(L);
}
