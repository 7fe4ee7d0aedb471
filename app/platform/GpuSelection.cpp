/*
 * Turns a wish for a discrete or integrated GPU into a plan of environment changes, and leaves
 * carrying it out to the caller. Entries of switcheroo-control are first read strictly from their
 * variant maps into GPU records. PlanGpu then picks one record and passes its variables through a
 * fixed table of names and value shapes, so what the service sends is applied only where it fits.
 * Without a usable list the plan rests on the number of render nodes and on DRI_PRIME alone. The
 * user's own settings give way only to an explicit choice.
 */
#include "platform/GpuSelection.h"

#include "PowerSupplySysfs.h"

#include <QMetaType>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include <dirent.h>

namespace {

constexpr const char* kDriPrime = "DRI_PRIME";

const char* KindName(GpuKind kind)
{
    return kind == GpuKind::Discrete ? "discrete" : "integrated";
}

// Format characters count as well as control ones: a zero-width or direction mark would be
// invisible in a printed name.
bool HasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}

// A "=" in a name would move the split between name and value once EnvironmentTexts joins the two.
bool ValidName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !HasControl(name);
}

// The GPU of `kind` in the list: the default one when it is of that kind,
// else the first of that kind; nullptr when there is none.
const SwitcherooGpu* Pick(const std::vector<SwitcherooGpu>& gpus, GpuKind kind)
{
    const bool discrete = kind == GpuKind::Discrete;
    const SwitcherooGpu* first = nullptr;
    for (const SwitcherooGpu& g : gpus) {
        if (g.Discrete != discrete)
            continue;
        if (g.Default)
            return &g;
        // The loop goes on after the first match, because a default GPU of the same kind may still
        // follow and wins over it.
        if (!first)
            first = &g;
    }
    return first;
}

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// The longest value applied, and the longest name shown.
constexpr size_t kMaxGpuValueBytes = 256;
constexpr size_t kMaxShownNameBytes = 64;
// The names a dropped-variables line shows; the rest are counted.
constexpr size_t kMaxShownNames = 16;

// What a GPU-choosing variable's value may be.
enum class GpuValueKind {
    Token,          // a name or a number: letters, digits, "_.:!-"
    EglVendorFiles, // files of /usr/share/glvnd/egl_vendor.d, ":"-separated
    VulkanIcdFiles, // files of /usr/share/vulkan/icd.d, ":"-separated
};

// A variable missing from this table is never applied from the service's list, only named as
// dropped. The keys are views of string literals, so they stay valid for the whole program.
const std::map<std::string_view, GpuValueKind>& GpuVariables()
{
    static const std::map<std::string_view, GpuValueKind> table = {
        {"DRI_PRIME", GpuValueKind::Token},
        {"__NV_PRIME_RENDER_OFFLOAD", GpuValueKind::Token},
        {"__NV_PRIME_RENDER_OFFLOAD_PROVIDER", GpuValueKind::Token},
        {"__GLX_VENDOR_LIBRARY_NAME", GpuValueKind::Token},
        {"__VK_LAYER_NV_optimus", GpuValueKind::Token},
        {"GALLIUM_DRIVER", GpuValueKind::Token},
        {"__EGL_VENDOR_LIBRARY_FILENAMES", GpuValueKind::EglVendorFiles},
        {"VK_ICD_FILENAMES", GpuValueKind::VulkanIcdFiles},
        {"VK_DRIVER_FILES", GpuValueKind::VulkanIcdFiles},
    };
    return table;
}

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
// Slash, space and "=" are refused.
bool TokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' || c == '!' || c == '-';
}

// A file directly in `folder` (which ends in "/"): a plain file name of
// letters, digits and "_.+-", not "." or "..".
bool FileOf(std::string_view path, std::string_view folder)
{
    // A path equal to the folder is refused here too, so the name below has at least one
    // character.
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string_view name = path.substr(folder.size());
    if (name == "." || name == "..")
        return false;
    // With the slash not among the allowed characters, a file in a subfolder or a path climbing
    // out through "../" fails.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-';
    });
}

// Every ":"-separated entry a file of `folder`; no empty entry.
bool FilesOf(std::string_view list, std::string_view folder)
{
    size_t from = 0;
    while (true) {
        const size_t colon = list.find(':', from);
        // An empty entry reaches FileOf as an empty path and fails there, so a leading, doubled or
        // trailing ":" refuses the whole list.
        if (!FileOf(list.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from), folder))
            return false;
        if (colon == std::string_view::npos)
            return true;
        from = colon + 1;
    }
}

bool ValueFits(GpuValueKind kind, std::string_view value)
{
    // The empty value has to be refused up front, since all_of is true for an empty range.
    if (value.empty() || value.size() > kMaxGpuValueBytes)
        return false;
    switch (kind) {
    case GpuValueKind::Token:
        return std::all_of(value.begin(), value.end(), TokenChar);
    case GpuValueKind::EglVendorFiles:
        return FilesOf(value, "/usr/share/glvnd/egl_vendor.d/");
    case GpuValueKind::VulkanIcdFiles:
        return FilesOf(value, "/usr/share/vulkan/icd.d/");
    }
    return false;
}

// A name with nothing left after sanitising is shown as a pair of quotes, so it still takes a
// visible place in the list.
std::string ShownName(const std::string& name)
{
    const std::string shown = qvsysfs::SanitizeText(name, kMaxShownNameBytes);
    return shown.empty() ? std::string("\"\"") : shown;
}

// The line naming the variables of `gpu` left out; empty for none.
std::string DroppedNoteOf(const std::string& gpu, const std::vector<std::string>& dropped)
{
    if (dropped.empty())
        return {};
    std::string names;
    // With 18 dropped names the first 16 are written out, followed by ", and 2 more".
    for (size_t i = 0; i < dropped.size() && i < kMaxShownNames; ++i)
        names += (i ? ", " : "") + dropped[i];
    if (dropped.size() > kMaxShownNames)
        names += ", and " + std::to_string(dropped.size() - kMaxShownNames) + " more";
    return "switcheroo-control's environment for " + Quoted(qvsysfs::SanitizeText(gpu, kMaxShownNameBytes)) +
           ": not applied (not a variable that chooses a GPU, or a value it does not take): " + names;
}

} // namespace

std::optional<SwitcherooGpu> SwitcherooGpuFrom(const QVariantMap& entry)
{
    const QVariant name = entry.value(QStringLiteral("Name"));
    const QVariant env = entry.value(QStringLiteral("Environment"));
    const QVariant isDefault = entry.value(QStringLiteral("Default"));
    const QVariant discrete = entry.value(QStringLiteral("Discrete"));
    // The types are compared exactly because QVariant's conversions would accept other types, such
    // as a string for a bool. A missing key gives an invalid variant, which matches none of them.
    if (name.metaType() != QMetaType::fromType<QString>() || env.metaType() != QMetaType::fromType<QStringList>() ||
        isDefault.metaType() != QMetaType::fromType<bool>() || discrete.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    const QStringList list = env.toStringList();
    // The list alternates name and value, so an odd length leaves a name without its value.
    if (list.size() % 2 != 0 || HasControl(name.toString()))
        return std::nullopt;
    SwitcherooGpu gpu;
    gpu.Name = name.toString().toStdString();
    gpu.Default = isDefault.toBool();
    gpu.Discrete = discrete.toBool();
    for (qsizetype i = 0; i < list.size(); i += 2) {
        // One bad pair refuses the whole entry; a GPU is never returned with part of its
        // environment.
        if (!ValidName(list[i]) || HasControl(list[i + 1]))
            return std::nullopt;
        gpu.Environment.emplace_back(list[i].toStdString(), list[i + 1].toStdString());
    }
    return gpu;
}

// Entries that don't read are skipped and the rest keep their order, which Pick relies on when no
// GPU of the wanted kind is the default.
std::vector<SwitcherooGpu> SwitcherooGpusFrom(const QList<QVariantMap>& entries)
{
    std::vector<SwitcherooGpu> out;
    for (const QVariantMap& e : entries)
        if (std::optional<SwitcherooGpu> g = SwitcherooGpuFrom(e))
            out.push_back(std::move(*g));
    return out;
}

GpuEnvironment SplitGpuEnvironment(const std::vector<std::pair<std::string, std::string>>& environment)
{
    // Names are counted before anything is applied, so a repeated one is dropped altogether:
    // DRI_PRIME given as 0 and again as 1 applies neither and is listed once in Dropped. The keys
    // view the caller's strings, which outlive this map.
    std::map<std::string_view, int> count;
    for (const auto& [name, value] : environment)
        ++count[name];
    GpuEnvironment out;
    std::vector<std::string_view> dropped;
    for (const auto& [name, value] : environment) {
        const auto known = GpuVariables().find(name);
        if (known != GpuVariables().end() && count[name] == 1 && ValueFits(known->second, value)) {
            out.Applied.emplace_back(name, value);
            continue;
        }
        // Repeats are found by the raw name, not the shown one, since shortening to 64 bytes can
        // make two different names look alike.
        if (std::find(dropped.begin(), dropped.end(), std::string_view(name)) != dropped.end())
            continue;
        dropped.push_back(name);
        out.Dropped.push_back(ShownName(name));
    }
    return out;
}

// Counts names made of "renderD" and digits only: "renderD128" counts, "renderD" and "renderD12x"
// don't. A folder that can't be opened gives 0, which PlanGpu treats as no GPU to choose from.
int CountRenderNodes(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        constexpr std::string_view prefix = "renderD";
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool digits = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
        count += digits ? 1 : 0;
    }
    closedir(dir);
    return count;
}

GpuPlan PlanGpu(GpuKind kind, bool explicitChoice, const GpuFacts& facts,
                const std::function<std::optional<std::string>(const std::string&)>& current)
{
    GpuPlan plan;
    const std::string asked = std::string("--gpu ") + KindName(kind) + ": ";
    // Reasons are kept only for an explicit choice; otherwise the plan falls back to the default
    // GPU without a word. DroppedNote doesn't pass through here and is set either way.
    const auto note = [&](const std::string& why) {
        if (explicitChoice)
            plan.Note = asked + why;
    };
    // An empty list is treated like an absent service and falls through to the render nodes.
    if (facts.Switcheroo && !facts.Switcheroo->empty()) {
        const std::vector<SwitcherooGpu>& gpus = *facts.Switcheroo;
        if (gpus.size() < 2) {
            note("switcheroo-control lists one GPU (" + Quoted(gpus.front().Name) + "); it draws");
            return plan;
        }
        const SwitcherooGpu* gpu = Pick(gpus, kind);
        if (!gpu) {
            note("switcheroo-control lists no " + std::string(KindName(kind)) + " GPU among its " +
                 std::to_string(gpus.size()) + "; the default GPU draws");
            return plan;
        }
        plan.Gpu = gpu->Name;
        GpuEnvironment environment = SplitGpuEnvironment(gpu->Environment);
        plan.Dropped = std::move(environment.Dropped);
        plan.DroppedNote = DroppedNoteOf(gpu->Name, plan.Dropped);
        bool setsDriPrime = false;
        for (const auto& [name, value] : environment.Applied) {
            // Noted before the skip below, so it tells whether the GPU's environment holds
            // DRI_PRIME, not whether the plan changes it. When it does, the removal after the loop
            // must not follow, or it would undo the value just planned.
            setsDriPrime = setsDriPrime || name == kDriPrime;
            if (!explicitChoice && current(name))
                continue; // the user's own setting stays
            plan.Changes.push_back({name, value});
        }
        // The user's DRI_PRIME would send the contexts elsewhere.
        if (explicitChoice && !setsDriPrime && current(kDriPrime))
            plan.Changes.push_back({kDriPrime, std::nullopt});
        return plan;
    }
    if (facts.RenderNodes < 2) {
        note(facts.RenderNodes == 1 ? "this machine has one GPU; it draws"
                                    : "no GPU to choose from (no render node, no switcheroo-control); the default draws");
        return plan;
    }
    // With no explicit choice, a DRI_PRIME the user has set leaves the plan empty.
    if (!explicitChoice && current(kDriPrime))
        return plan;
    plan.Changes.push_back({kDriPrime, kind == GpuKind::Discrete ? "1" : "0"});
    return plan;
}

// Only variables to be set get a "NAME=value" text. A change without a value is a removal and is
// left out, so a caller must carry it out from the changes themselves.
std::vector<std::string> EnvironmentTexts(const std::vector<EnvironmentChange>& changes)
{
    std::vector<std::string> out;
    for (const EnvironmentChange& c : changes)
        if (c.Value)
            out.push_back(c.Name + "=" + *c.Value);
    return out;
}
