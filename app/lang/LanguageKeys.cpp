/*
 * Holds the table of text keys with their English defaults and the lookups that turn a key into a
 * text. The table and LanguageTexts.Texts share one index: entry i of LanguageKeys names the text
 * in slot i. A lookup goes from the key through LanguageKeyIndex to that slot, which stays empty
 * until a language load fills it. LTOrDefault bridges that gap by going back to the table for the
 * English wording. The table itself is constant, while LanguageTexts is the one mutable object
 * that loading and lookup have in common.
 */
#include "lang/LanguageTexts.h"

#include <cassert>

// The entry count is tied to LanguageTextCount: one entry too many does not compile, while one too
// few leaves a null Key at the end, which the string_view comparison in LanguageKeyIndex must not
// meet. Keys are ASCII because the loader reads them as Latin-1; defaults are read as UTF-8. Two
// keys must differ in more than letter case, since the ini reader folds case and would give both
// the same value. "PluralRule" is a rule name that CountText compares, so its value has to be
// spelled exactly. Markers such as %1 are stored as plain text and are not filled in by the
// lookup.
const std::array<LanguageKey, LanguageTextCount> LanguageKeys = {{
    {"ACStatus", "AC Status:"},
    {"Offline", "Offline"},
    {"Online", "Online"},
    {"Unknown", "Unknown"},
    {"BatStatus", "Bat Status:"},
    {"High", "High"},
    {"Low", "Low"},
    {"Critical", "Critical"},
    {"Charging", "Charging"},
    {"NoBattery", "No System Battery"},
    {"UnknownStatus", "Unknown Status"},
    {"Unavailable", "Battery Unavailable"},
    {"ElapsedTime", "Elapsed:"},
    {"TotalTime", "Total:"},
    {"CPU_Info", "CPU"},
    {"RAM_Info", "RAM"},
    {"DD_Info", "Display Device"},
    {"PS_Info", "Power Supply"},
    {"PS_BATTERIES", "Battery"},
    {"PS_B_Info", "Basic"},
    {"PS_A_Info", "Advanced"},
    {"SYS_Info", "System"},
    {"HDD_Info", "HDD"},
    {"AUD_Info", "Audio"},
    {"INF_Info", "libQVbattery.so"},
    {"ButtonInfo", "Info"},
    {"ButtonOptions", "Options"},
    {"ButtonAbout", "About"},
    {"ButtonExit", "Exit"},
    {"ButtonOk", "Ok"},
    {"ButtonReport", "Report"},
    {"_CPU_CPU", "CPU"},
    {"_CPU_CLOCK", "CPU Clock"},
    {"_CPU_EXT", "CPU Extensions"},
    {"_CPU_CACHE", "CPU Cache"},
    {"_CPU_L1I", "Level 1 Instructions:"},
    {"_CPU_L1D", "Level 1 Data:"},
    {"_CPU_L2D", "Level 2 Data:"},
    {"_RAM_RAM", "RAM"},
    {"_RAM_LOAD", "RAM load"},
    {"_DD_GLRENDERER", "OpenGL render device"},
    {"_DD_GLVERSION", "OpenGL driver version"},
    {"_DD_RESOLUTION", "Screen resolution"},
    {"_DD_ADAPTER", "Adapter"},
    {"_DD_VS", "Vertex shader version"},
    {"_DD_PS", "Pixel shader version"},
    {"_DD_NOPS", "Pixel shaders not supported"},
    {"_DD_NOVS", "Vertex shaders not supported"},
    {"_DD_SERVER", "Display server"},
    {"_PS_BATCOUNT", "Batteries count"},
    {"_PS_BATAVAIL", "batteries available"},
    {"_PS_NAME", "Battery Name"},
    {"_PS_MANNAME", "Manufacture Name"},
    {"_PS_SERIAL", "Serial Number"},
    {"_PS_UID", "Unique ID"},
    {"_PS_TEMPERATURE", "Temperature"},
    {"_PS_CHEMISTRY", "Chemistry"},
    {"_PS_ELECTRIC", "Electrical Info"},
    {"_PS_CAPACITY", "Current capacity"},
    {"_PS_VOLTAGE", "Current voltage"},
    {"_PS_DESVOLTAGE", "Designed voltage"},
    {"_PS_DCAPACITY", "Design capacity"},
    {"_PS_FCCAPACITY", "Full charged capacity"},
    {"_PS_MAH", "mAh"},
    {"_PS_MWH", "mWh"},
    {"_PS_NOTC", "Termal control not present"},
    {"_PS_NOCC", "No support fo Cycles count"},
    {"_PS_CYCLES", "Cycles Count"},
    {"_PS_DATE", "Manufacture Date"},
    {"_PS_DISCRGSUP", "Force Discharge Support"},
    {"_PS_CRGSUP", "Force Charge Support"},
    {"_PS_SUPPORTED", "Supported"},
    {"_PS_NOTSUPPORTED", "Not Supported"},
    {"_PS_CELLSCOUNT", "Cells count"},
    {"_PS_NOCURBAT", "Battery not available"},
    {"_SYS_MODEL", "Model"},
    {"_SYS_MANUFACT", "Manufacture"},
    {"_SYS_OS", "OS"},
    {"_HDD_MODEL", "HDD Model"},
    {"_HDD_SERIAL", "HDD Serial"},
    {"_HDD_FIRMWARE", "HDD FirmWare"},
    {"_INF_DATE", "Last Modified"},
    {"_INF_VERSION", "Version"},
    {"_INF_COMPAT", "Compatibilities"},
    {"_INF_OS", "OS"},
    {"Language", "Language"},
    {"BeginTest", "Begin test when disconnecting AC"},
    {"StopRunQuestion", "A test run is in progress. Stop it and exit?"},
    {"RunEnded", "(ended)"},
    {"Load", "Load"},
    {"LoadMax", "Max (all cores)"},
    {"LoadHeavy", "Heavy (one thread)"},
    {"LoadLight", "Light (still frame)"},
    {"LoadVideo", "Video (a clip in a loop)"},
    {"LoadWeb", "Web (pages on a schedule)"},
    // main window and overlay: battery band, estimate
    {"Medium", "Medium"},
    {"EstimateNote", "estimate as if the run began at 100 %"},
    // The notices of a run's end and of a power loss.
    {"NoticeOpenReport", "Open report"},
    {"NoticeCompare", "Compare with the previous run"},
    {"NoticeClose", "Close"},
    {"NoticeRunEnded", "The test run ended: %1."},
    {"NoticeElapsed", "Elapsed time: %1"},
    {"NoticeResultsIn", "Its results are in %1"},
    {"NoticePowerLoss", "The last test run ended without a stop after %1 (the machine lost power or the program was killed)"},
    {"NoticeOtherRun", "Another test run is in progress: this program starts no run while it goes on."},
    {"EndMains", "mains power came back"},
    {"EndRenderWindowClosed", "the render window was closed"},
    {"EndHotKey", "Shift+F3 stopped it"},
    {"EndExit", "the program was left during the run"},
    {"EndEmpty", "the simulated battery ran empty"},
    {"EndRenderFailed", "the render window could not draw: no usable OpenGL context"},
    {"EndVideoFailed", "the video could not be played"},
    {"EndWebFailed", "the pages could not be browsed"},
    {"EndStopAt", "the charge reached the --stop-at percent"},
    {"EndStopAfter", "the --stop-after time was reached"},
    {"RuleStopAt", "Stop at %1 %"},
    {"RuleStopAfter", "Stop after %1"},
    {"RuleStopBoth", "Stop at %1 % or after %2"},
    {"ChecklistOk", "Checklist: all %1 items ok"},
    {"ChecklistWarn", "Checklist: %1 of %2 items warn"},
    {"EndWithoutStop", "without a stop: the machine lost power or the program was killed"},
    {"EndStopped", "stopped (%1)"},
    // information window: units and plural forms
    {"PluralRule", "one-other"},
    {"_PS_BATAVAIL1", "battery available"},
    {"_PS_BATAVAIL2", "batteries available"},
    {"_UNIT_B", "B"},
    {"_UNIT_KIB", "KiB"},
    {"_UNIT_MIB", "MiB"},
    {"_UNIT_GIB", "GiB"},
    {"_UNIT_TIB", "TiB"},
    {"_UNIT_PIB", "PiB"},
    {"_UNIT_EIB", "EiB"},
    {"_UNIT_MHZ", "MHz"},
}};

// Starts with empty texts and is overwritten in place by a load, so code that keeps a copied text
// goes on holding the old language.
TLanguageTexts LanguageTexts;

int LanguageKeyIndex(std::string_view key)
{
    // A linear scan that runs for every lookup; of two equal keys the first would be found, and
    // the slot of the second could not be reached by name.
    for (int i = 0; i < LanguageTextCount; ++i)
        if (key == LanguageKeys[size_t(i)].Key)
            return i;
    return -1;
}

// Gives a reference into the table, not a copy: after another load the same reference shows the
// new language's text.
const QString& TLanguageTexts::Text(std::string_view key) const
{
    const int i = LanguageKeyIndex(key);
    assert(i >= 0 && "unknown language key");
    // When NDEBUG removes the assert, an unknown key ends here with an empty text. The object is
    // static because the returned reference must outlive the call.
    static const QString empty;
    return i >= 0 ? Texts[size_t(i)] : empty;
}

QString LTOrDefault(std::string_view key)
{
    const QString& text = LanguageTexts.Text(key);
    // An empty slot has two causes, no load yet or a key that the language file sets to nothing,
    // and both get the English default. Before a load, "_UNIT_KIB" therefore gives "KiB".
    if (!text.isEmpty())
        return text;
    const int i = LanguageKeyIndex(key);
    // Reached with -1 only in builds without the assert, since Text has already checked the key;
    // the result is then an empty string.
    return i >= 0 ? QString::fromUtf8(LanguageKeys[size_t(i)].Default) : QString();
}
