/*
 * Works out which environment variables send OpenGL contexts to the GPU a run wants, without
 * changing the environment itself. SwitcherooGpusFrom turns D-Bus entries into checked values, and
 * CountRenderNodes supplies the number used when there is no such list. PlanGpu takes both as
 * GpuFacts, looks at the present variables through a callback, and returns the changes with an
 * optional note. No state is kept between calls, so the same input gives the same plan.
 */
#include "platform/GpuSelection.h"

#include <QMetaType>
#include <QStringList>

#include <cctype>

#include <dirent.h>

namespace {

constexpr const char* kDriPrime = "DRI_PRIME";

const char* KindName(GpuKind kind)
{
    return kind == GpuKind::Discrete ? "discrete" : "integrated";
}

// Format characters count as well as control characters: a zero-width one would be invisible in a
// note that quotes the name.
bool HasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}

// setenv refuses an empty name or one with "=", and in a NAME=VALUE text the extra "=" would move
// the split between name and value.
bool ValidName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !HasControl(name);
}

// The GPU of `kind` in the list: the default one when it is of that kind,
// else the first of that kind; nullptr when there is none.
const SwitcherooGpu* Pick(const std::vector<SwitcherooGpu>& gpus, GpuKind kind)
{
    // Integrated simply means not marked Discrete; the list has no separate mark for it.
    const bool discrete = kind == GpuKind::Discrete;
    const SwitcherooGpu* first = nullptr;
    for (const SwitcherooGpu& g : gpus) {
        if (g.Discrete != discrete)
            continue;
        if (g.Default)
            return &g;
        if (!first)
            first = &g;
    }
    return first;
}

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

} // namespace

std::optional<SwitcherooGpu> SwitcherooGpuFrom(const QVariantMap& entry)
{
    const QVariant name = entry.value(QStringLiteral("Name"));
    const QVariant env = entry.value(QStringLiteral("Environment"));
    const QVariant isDefault = entry.value(QStringLiteral("Default"));
    const QVariant discrete = entry.value(QStringLiteral("Discrete"));
    // Types are compared exactly because QVariant's conversions are lenient and would turn a
    // number into a bool. A missing key gives an invalid variant, which fails here too.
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
        // One bad pair rejects the whole entry, as half of a GPU's variables might not select it.
        if (!ValidName(list[i]) || HasControl(list[i + 1]))
            return std::nullopt;
        gpu.Environment.emplace_back(list[i].toStdString(), list[i + 1].toStdString());
    }
    return gpu;
}

std::vector<SwitcherooGpu> SwitcherooGpusFrom(const QList<QVariantMap>& entries)
{
    std::vector<SwitcherooGpu> out;
    for (const QVariantMap& e : entries)
        if (std::optional<SwitcherooGpu> g = SwitcherooGpuFrom(e))
            out.push_back(std::move(*g));
    return out;
}

int CountRenderNodes(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        constexpr std::string_view prefix = "renderD";
        // The length test rejects a bare "renderD", which would otherwise pass the digit loop
        // without a single digit. "renderD128" counts, "renderD12x" does not.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool digits = true;
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold.
        for (size_t i = prefix.size(); i < name.size(); ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
        count += digits ? 1 : 0;
    }
    closedir(dir);
    return count;
}

// A non-empty switcheroo-control list decides alone; render nodes are looked at only without one.
// Each early return leaves Changes empty, meaning the environment stays as it is.
GpuPlan PlanGpu(GpuKind kind, bool explicitChoice, const GpuFacts& facts,
                const std::function<std::optional<std::string>(const std::string&)>& current)
{
    GpuPlan plan;
    const std::string asked = std::string("--gpu ") + KindName(kind) + ": ";
    // Silent unless the user asked, so the profile's default can fail to apply without a message.
    const auto note = [&](const std::string& why) {
        if (explicitChoice)
            plan.Note = asked + why;
    };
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
        bool setsDriPrime = false;
        for (const auto& [name, value] : gpu->Environment) {
            setsDriPrime = setsDriPrime || name == kDriPrime;
            // Each variable is judged on its own: with DRI_PRIME already set and no explicit
            // choice, that one is skipped while the GPU's other unset variables are still added.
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
    // Mirrors the rule for the list above: a default gives way to the user's DRI_PRIME, an
    // explicit choice replaces it.
    if (!explicitChoice && current(kDriPrime))
        return plan;
    plan.Changes.push_back({kDriPrime, kind == GpuKind::Discrete ? "1" : "0"});
    return plan;
}

std::vector<std::string> EnvironmentTexts(const std::vector<EnvironmentChange>& changes)
{
    std::vector<std::string> out;
    // Removals are left out, since NAME=VALUE cannot express them; an empty value still counts as
    // set and gives "NAME=".
    for (const EnvironmentChange& c : changes)
        if (c.Value)
            out.push_back(c.Name + "=" + *c.Value);
    return out;
}
