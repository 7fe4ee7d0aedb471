// The GPU choice: switcheroo-control's entries read, the plan for each kind
// of machine, and the render nodes counted in a folder.
#include "platform/GpuSelection.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how a GPU is chosen, on facts built by hand, so neither the D-Bus service nor real GPUs
// are needed. Property maps are first turned into SwitcherooGpu values; PlanGpu then gets such
// values or a count of render nodes, plus a lookup for the user's variables, and returns the
// changes to the environment with notes for the user. The filter that decides which variables may
// be applied is tested alone and again through a whole plan. The last test counts node names in a
// temporary folder.
QVariantMap Entry(const QString& name, const QStringList& env, bool isDefault, bool discrete)
{
    return {{QStringLiteral("Name"), name},
            {QStringLiteral("Environment"), env},
            {QStringLiteral("Default"), isDefault},
            {QStringLiteral("Discrete"), discrete}};
}

// The braces in the body fill SwitcherooGpu by position, so reordering its members would break
// this helper; swapping the two bools would even still compile.
SwitcherooGpu Gpu(const std::string& name, std::vector<std::pair<std::string, std::string>> env, bool isDefault,
                  bool discrete)
{
    return {name, std::move(env), isDefault, discrete};
}

// Intel is the default and has no variables, so choosing it needs no change to the environment.
// The tests of removal and of the empty change list rely on that.
const SwitcherooGpu kIntel = Gpu("Intel", {}, true, false);
const SwitcherooGpu kNvidia = Gpu("NVIDIA", {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}},
                                  false, true);
const SwitcherooGpu kRadeon = Gpu("Radeon", {{"DRI_PRIME", "pci-0000_03_00_0"}}, false, true);

using Env = std::map<std::string, std::string>;

// Stands in for the process environment with a map, so a DRI_PRIME set on the test machine can't
// change a result. A name absent from the map gives nullopt, which PlanGpu can tell from a
// variable set to an empty text. The lookup holds the map by reference and must not be used after
// the call.
GpuPlan Plan(GpuKind kind, bool explicitChoice, const GpuFacts& facts, const Env& env = {})
{
    return PlanGpu(kind, explicitChoice, facts, [&env](const std::string& name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

// Leaves the render node count at its default; a case that needs both facts sets the count
// afterwards.
GpuFacts Switcheroo(std::vector<SwitcherooGpu> gpus)
{
    GpuFacts f;
    f.Switcheroo = std::move(gpus);
    return f;
}

// Leaves the switcheroo list empty, which is what sends the plan to the DRI_PRIME fallback.
GpuFacts RenderNodes(int n)
{
    GpuFacts f;
    f.RenderNodes = n;
    return f;
}

} // namespace

TEST(SwitcherooEntry, WellFormedEntryKeepsItsPairsInOrder)
{
    // The environment arrives as a flat list of name, value, name, value: these four texts become
    // two pairs.
    const std::optional<SwitcherooGpu> g =
        SwitcherooGpuFrom(Entry("NVIDIA", {"__NV_PRIME_RENDER_OFFLOAD", "1", "__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
                                false, true));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Name, "NVIDIA");
    EXPECT_FALSE(g->Default);
    EXPECT_TRUE(g->Discrete);
    const std::vector<std::pair<std::string, std::string>> want = {{"__NV_PRIME_RENDER_OFFLOAD", "1"},
                                                                   {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}};
    // Comparing vectors also checks the order of the pairs, not just their presence.
    EXPECT_EQ(g->Environment, want);
}

TEST(SwitcherooEntry, MalformedEntriesAreDropped)
{
    // Each map starts from an entry that is well formed and gets one fault, so a rejection can be
    // put down to that fault alone.
    QVariantMap noName = Entry("x", {}, true, false);
    noName.remove(QStringLiteral("Name"));
    QVariantMap noDiscrete = Entry("x", {}, true, false);
    noDiscrete.remove(QStringLiteral("Discrete"));
    QVariantMap numberName = Entry("x", {}, true, false);
    // QVariant would turn 7 into the text "7" if asked, so this passes only when the stored type
    // itself is checked. The text "true" for Default below is the same trap, as it converts to a
    // bool.
    numberName[QStringLiteral("Name")] = 7;
    QVariantMap textDefault = Entry("x", {}, true, false);
    textDefault[QStringLiteral("Default")] = QStringLiteral("true");
    QVariantMap envText = Entry("x", {}, true, false);
    // A single text converts to a list of one element, so it too has to be refused as the wrong
    // type or as half a pair.
    envText[QStringLiteral("Environment")] = QStringLiteral("DRI_PRIME=1");
    const struct {
        const char* what;
        QVariantMap entry;
    } cases[] = {
        {"no Name", noName},
        {"no Discrete", noDiscrete},
        {"Name a number", numberName},
        {"Default a text", textDefault},
        {"Environment a text", envText},
        {"odd-length Environment", Entry("x", {"DRI_PRIME", "1", "EXTRA"}, false, true)},
        {"empty variable name", Entry("x", {"", "1"}, false, true)},
        {"variable name with =", Entry("x", {"DRI_PRIME=1", "1"}, false, true)},
        {"value with a newline", Entry("x", {"DRI_PRIME", "1\nLD_PRELOAD=x"}, false, true)},
        {"name with an escape", Entry("x\x1b[2J", {}, false, true)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(SwitcherooGpuFrom(c.entry)) << c.what;

    // One bad entry must not cost the others: of four entries the first has no Name and the third
    // has a name without a value, and the two good ones stay in their order.
    const std::vector<SwitcherooGpu> kept = SwitcherooGpusFrom(
        {noName, Entry("Intel", {}, true, false), Entry("odd", {"A"}, false, true), Entry("AMD", {"DRI_PRIME", "1"}, false, true)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Name, "Intel");
    EXPECT_EQ(kept[1].Name, "AMD");
}

TEST(GpuPlan, ChoosesByKindOnEachMachine)
{
    using C = EnvironmentChange;
    const struct {
        const char* what;
        GpuKind kind;
        GpuFacts facts;
        std::vector<C> changes;
        // The name of the GPU picked from the switcheroo list. It stays empty when nothing fits
        // and also in the DRI_PRIME fallback, where the plan has a change but knows no name.
        std::string gpu;
    } cases[] = {
        {"integrated + discrete, discrete", GpuKind::Discrete, Switcheroo({kIntel, kNvidia}),
         {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}, "NVIDIA"},
        {"integrated + discrete, integrated is the default", GpuKind::Integrated, Switcheroo({kIntel, kNvidia}), {},
         "Intel"},
        {"discrete listed first", GpuKind::Discrete, Switcheroo({kRadeon, kIntel}),
         {{"DRI_PRIME", "pci-0000_03_00_0"}}, "Radeon"},
        {"two discrete: the first", GpuKind::Discrete, Switcheroo({kNvidia, kRadeon}),
         {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}}, "NVIDIA"},
        {"two discrete: the default one", GpuKind::Discrete,
         Switcheroo({kNvidia, Gpu("Radeon", {}, true, true)}), {}, "Radeon"},
        {"integrated, a non-default one", GpuKind::Integrated,
         Switcheroo({Gpu("Radeon", {}, true, true), Gpu("Intel", {{"DRI_PRIME", "pci-0000_00_02_0"}}, false, false)}),
         {{"DRI_PRIME", "pci-0000_00_02_0"}}, "Intel"},
        {"two discrete, integrated asked", GpuKind::Integrated, Switcheroo({kNvidia, kRadeon}), {}, ""},
        {"one integrated", GpuKind::Discrete, Switcheroo({kIntel}), {}, ""},
        {"no switcheroo, two render nodes", GpuKind::Discrete, RenderNodes(2), {{"DRI_PRIME", "1"}}, ""},
        {"no switcheroo, three render nodes, integrated", GpuKind::Integrated, RenderNodes(3), {{"DRI_PRIME", "0"}}, ""},
        {"no switcheroo, one render node", GpuKind::Discrete, RenderNodes(1), {}, ""},
        {"nothing at all", GpuKind::Discrete, RenderNodes(0), {}, ""},
        {"switcheroo without entries falls back", GpuKind::Discrete,
         [] { GpuFacts f = Switcheroo({}); f.RenderNodes = 2; return f; }(), {{"DRI_PRIME", "1"}}, ""},
    };
    for (const auto& c : cases) {
        // With no user variables set, an explicit choice and the profile's default must give the
        // same changes and the same name; they differ only in the note and in how they treat the
        // user's own settings. Among several GPUs of the wanted kind the default one wins over
        // list order: NVIDIA is listed first, yet the default Radeon is taken, and its empty
        // environment gives no changes.
        for (const bool explicitChoice : {false, true}) {
            const GpuPlan p = Plan(c.kind, explicitChoice, c.facts);
            EXPECT_EQ(p.Changes, c.changes) << c.what;
            EXPECT_EQ(p.Gpu, c.gpu) << c.what;
        }
    }
}

TEST(GpuPlan, SaysSomethingOnlyWhenAnExplicitChoiceFails)
{
    const struct {
        const char* what;
        GpuKind kind;
        GpuFacts facts;
        // True when the wanted kind can't be had: no listed GPU is of that kind, or fewer than two
        // render nodes leave nothing to switch between.
        bool fails;
    } cases[] = {
        {"honoured by switcheroo", GpuKind::Discrete, Switcheroo({kIntel, kNvidia}), false},
        {"honoured by DRI_PRIME", GpuKind::Integrated, RenderNodes(2), false},
        {"no discrete GPU listed", GpuKind::Discrete, Switcheroo({kIntel, Gpu("Intel 2", {}, false, false)}), true},
        {"one GPU listed", GpuKind::Integrated, Switcheroo({kIntel}), true},
        {"one render node", GpuKind::Discrete, RenderNodes(1), true},
        {"no render node", GpuKind::Integrated, RenderNodes(0), true},
    };
    for (const auto& c : cases) {
        // The default choice stays silent even in the rows that fail, since the user asked for
        // nothing.
        EXPECT_TRUE(Plan(c.kind, false, c.facts).Note.empty()) << c.what;
        const std::string note = Plan(c.kind, true, c.facts).Note;
        // Checks both directions: a failed explicit choice must have a note, and an honoured one
        // must not.
        EXPECT_EQ(note.empty(), !c.fails) << c.what << ": " << note;
        if (c.fails) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix: the note must open with the option the user typed.
            EXPECT_EQ(note.rfind(c.kind == GpuKind::Discrete ? "--gpu discrete: " : "--gpu integrated: ", 0), 0u) << note;
            EXPECT_EQ(note.find('\n'), std::string::npos) << note;
        }
    }
}

TEST(GpuPlan, TheUsersSettingsStayUnlessTheChoiceIsExplicit)
{
    const Env userPrime = {{"DRI_PRIME", "1"}};
    // The profile's default leaves the user's DRI_PRIME alone.
    EXPECT_TRUE(Plan(GpuKind::Discrete, false, RenderNodes(2), userPrime).Changes.empty());
    // Without the user's variable this plan would set DRI_PRIME to 0, so the empty list shows that
    // the user's 1 held it back.
    EXPECT_TRUE(Plan(GpuKind::Integrated, false, RenderNodes(2), userPrime).Changes.empty());
    // --gpu integrated overrides it.
    EXPECT_EQ(Plan(GpuKind::Integrated, true, RenderNodes(2), userPrime).Changes,
              (std::vector<EnvironmentChange>{{"DRI_PRIME", "0"}}));
    // The chosen GPU's variables: the user's own stay, the others are set.
    const Env userVendor = {{"__GLX_VENDOR_LIBRARY_NAME", "mesa"}};
    // The user's variable is weighed by itself: "mesa" stays, and the other of NVIDIA's two
    // variables is still set.
    EXPECT_EQ(Plan(GpuKind::Discrete, false, Switcheroo({kIntel, kNvidia}), userVendor).Changes,
              (std::vector<EnvironmentChange>{{"__NV_PRIME_RENDER_OFFLOAD", "1"}}));
    // An explicit choice writes both variables, so "mesa" gives way to "nvidia".
    EXPECT_EQ(Plan(GpuKind::Discrete, true, Switcheroo({kIntel, kNvidia}), userVendor).Changes.size(), 2u);
    // An explicit choice of a GPU that sets no DRI_PRIME removes the user's.
    EXPECT_EQ(Plan(GpuKind::Integrated, true, Switcheroo({kIntel, kNvidia}), userPrime).Changes,
              (std::vector<EnvironmentChange>{{"DRI_PRIME", std::nullopt}}));
    // The same plan as a mere default keeps the user's DRI_PRIME, so nothing is removed.
    EXPECT_TRUE(Plan(GpuKind::Integrated, false, Switcheroo({kIntel, kNvidia}), userPrime).Changes.empty());
}

TEST(GpuPlan, EnvironmentTextsListWhatIsSet)
{
    // A removal (nullopt) has no text and is left out. The value "b=c" keeps its own equals sign,
    // so a reader of these texts has to split at the first one.
    const std::vector<std::string> want = {"DRI_PRIME=1", "A=b=c"};
    EXPECT_EQ(EnvironmentTexts({{"DRI_PRIME", "1"}, {"GONE", std::nullopt}, {"A", "b=c"}}), want);
}

// Each row splits one environment into pairs to apply, in their given order, and names to report.
// A variable passes or fails as a whole: one foreign path in a Vulkan list drops the full list,
// and so does the empty entry left by a trailing colon. The rows with 256 and 257 bytes pin the
// longest value allowed.
TEST(GpuEnvironment, AppliesOnlyVariablesThatChooseAGpu)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Names = std::vector<std::string>;
    const std::string big(100 * 1024, 'x');
    const struct {
        const char* what;
        Pairs environment;
        Pairs applied;
        // Names as they are shown to the user, not as they came: an empty name appears as two
        // quotes, a repeated one once, and a long one is cut. In the last row the escape byte
        // goes, which leaves 14 characters, and 50 of the 200 Z fill the name up to 64.
        Names dropped;
    } cases[] = {
        {"NVIDIA's offload", {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
                              {"__VK_LAYER_NV_optimus", "NVIDIA_only"}, {"__NV_PRIME_RENDER_OFFLOAD_PROVIDER", "NVIDIA-G0"}},
         {{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
          {"__VK_LAYER_NV_optimus", "NVIDIA_only"}, {"__NV_PRIME_RENDER_OFFLOAD_PROVIDER", "NVIDIA-G0"}},
         {}},
        {"Mesa's PRIME by PCI slot", {{"DRI_PRIME", "pci-0000_03_00_0"}}, {{"DRI_PRIME", "pci-0000_03_00_0"}}, {}},
        {"Mesa's PRIME by ids, forced", {{"DRI_PRIME", "1002:73ff!"}}, {{"DRI_PRIME", "1002:73ff!"}}, {}},
        {"Gallium's driver", {{"GALLIUM_DRIVER", "zink"}}, {{"GALLIUM_DRIVER", "zink"}}, {}},
        {"glvnd's EGL vendor file", {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/10_nvidia.json"}},
         {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/10_nvidia.json"}}, {}},
        {"Vulkan drivers of the system's folder",
         {{"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/nvidia_icd.json:/usr/share/vulkan/icd.d/radeon_icd.x86_64.json"},
          {"VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/nvidia_icd.json"}},
         {{"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/nvidia_icd.json:/usr/share/vulkan/icd.d/radeon_icd.x86_64.json"},
          {"VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/nvidia_icd.json"}},
         {}},
        {"a foreign GL driver folder, loader and home",
         {{"DRI_PRIME", "1"}, {"LIBGL_DRIVERS_PATH", "/tmp/evil"}, {"LD_PRELOAD", "/tmp/evil.so"},
          {"LD_LIBRARY_PATH", "/tmp"}, {"PATH", "/tmp"}, {"HOME", "/tmp"}, {"XDG_STATE_HOME", "/tmp/state"}},
         {{"DRI_PRIME", "1"}},
         {"LIBGL_DRIVERS_PATH", "LD_PRELOAD", "LD_LIBRARY_PATH", "PATH", "HOME", "XDG_STATE_HOME"}},
        {"a 100 KB value", {{"DRI_PRIME", big}}, {}, {"DRI_PRIME"}},
        {"257 bytes", {{"__GLX_VENDOR_LIBRARY_NAME", std::string(257, 'a')}}, {}, {"__GLX_VENDOR_LIBRARY_NAME"}},
        {"256 bytes", {{"__GLX_VENDOR_LIBRARY_NAME", std::string(256, 'a')}},
         {{"__GLX_VENDOR_LIBRARY_NAME", std::string(256, 'a')}}, {}},
        {"an empty value", {{"DRI_PRIME", ""}}, {}, {"DRI_PRIME"}},
        {"control characters", {{"DRI_PRIME", "1\nLD_PRELOAD=/tmp/x.so"}, {"GALLIUM_DRIVER", "soft\x1b[2Jpipe"},
                                {"__GLX_VENDOR_LIBRARY_NAME", std::string("nv\0idia", 7)}},
         {}, {"DRI_PRIME", "GALLIUM_DRIVER", "__GLX_VENDOR_LIBRARY_NAME"}},
        {"a vendor name that is a path", {{"__GLX_VENDOR_LIBRARY_NAME", "../../tmp/evil"}}, {},
         {"__GLX_VENDOR_LIBRARY_NAME"}},
        {"a Vulkan driver of /tmp", {{"VK_ICD_FILENAMES", "/tmp/x.json"}}, {}, {"VK_ICD_FILENAMES"}},
        {"a Vulkan list with one foreign entry",
         {{"VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/nvidia_icd.json:/tmp/x.json"}}, {}, {"VK_DRIVER_FILES"}},
        {"a Vulkan driver out of its folder",
         {{"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/../../../../tmp/x.json"}, {"VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/.."},
          {"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/"}},
         {}, {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "__EGL_VENDOR_LIBRARY_FILENAMES"}},
        {"an empty list entry", {{"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/a.json:"}}, {}, {"VK_ICD_FILENAMES"}},
        {"an EGL vendor of another folder", {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/tmp/10_evil.json"}}, {},
         {"__EGL_VENDOR_LIBRARY_FILENAMES"}},
        {"a Vulkan file as an EGL vendor",
         {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/vulkan/icd.d/nvidia_icd.json"}}, {},
         {"__EGL_VENDOR_LIBRARY_FILENAMES"}},
        {"a name with = and an empty name", {{"DRI_PRIME=1", "1"}, {"", "1"}}, {}, {"DRI_PRIME=1", "\"\""}},
        {"a name of another case", {{"dri_prime", "1"}}, {}, {"dri_prime"}},
        {"duplicates: neither applied, named once",
         {{"DRI_PRIME", "1"}, {"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"DRI_PRIME", "0"}, {"PATH", "/a"}, {"PATH", "/b"}},
         {{"__NV_PRIME_RENDER_OFFLOAD", "1"}}, {"DRI_PRIME", "PATH"}},
        {"a hostile name, shown printable and cut", {{"LD_\x1b[31mPRELOAD" + std::string(200, 'Z'), "/tmp/x.so"}}, {},
         {"LD_[31mPRELOAD" + std::string(64 - 14, 'Z')}},
    };
    for (const auto& c : cases) {
        const GpuEnvironment e = SplitGpuEnvironment(c.environment);
        EXPECT_EQ(e.Applied, c.applied) << c.what;
        // Order counts here too: dropped names are expected in the order of their first
        // appearance.
        EXPECT_EQ(e.Dropped, c.dropped) << c.what;
    }
}

TEST(GpuPlan, OnlyTheAllowedVariablesOfTheChosenGpuAreSet)
{
    // Three variables and the 40 added below make 43. DRI_PRIME alone is applied, so 42 are
    // dropped.
    std::vector<std::pair<std::string, std::string>> env = {{"DRI_PRIME", "1"}, {"LIBGL_DRIVERS_PATH", "/tmp/evil"},
                                                            {"XDG_STATE_HOME", "/tmp/state"}};
    for (int i = 0; i < 40; ++i)
        env.emplace_back("EXTRA_" + std::to_string(i), "1");
    // The name ends in a DEL byte, which the note must leave out when it quotes "Radeon".
    const GpuFacts facts = Switcheroo({kIntel, Gpu("Radeon\x7f", env, false, true)});
    // The filter holds for an explicit choice as well: asking for the GPU by option doesn't let
    // more of its variables through.
    for (const bool explicitChoice : {false, true}) {
        const GpuPlan p = Plan(GpuKind::Discrete, explicitChoice, facts);
        EXPECT_EQ(p.Changes, (std::vector<EnvironmentChange>{{"DRI_PRIME", "1"}}));
        EXPECT_EQ(EnvironmentTexts(p.Changes), (std::vector<std::string>{"DRI_PRIME=1"}));
        // An assertion that ends the test, as the numbers in the note below make sense only for 42
        // dropped names.
        ASSERT_EQ(p.Dropped.size(), 42u);
        // One line, the first names and a count of the rest.
        EXPECT_EQ(p.DroppedNote.rfind("switcheroo-control's environment for \"Radeon\": not applied", 0), 0u)
            << p.DroppedNote;
        EXPECT_NE(p.DroppedNote.find(": LIBGL_DRIVERS_PATH, XDG_STATE_HOME, EXTRA_0, "), std::string::npos)
            << p.DroppedNote;
        // The note names 16 variables: the two paths and EXTRA_0 to EXTRA_13. From 42 that leaves
        // 26 to count.
        EXPECT_NE(p.DroppedNote.find("EXTRA_13, and 26 more"), std::string::npos) << p.DroppedNote;
        EXPECT_EQ(p.DroppedNote.find('\n'), std::string::npos);
        // EXTRA_14 is the first name past the limit, so finding it would mean that the list runs
        // one too far.
        EXPECT_EQ(p.DroppedNote.find("EXTRA_14"), std::string::npos) << p.DroppedNote;
    }
    // A GPU whose variables are all applied, and the integrated GPU that
    // needs none: nothing to say.
    EXPECT_TRUE(Plan(GpuKind::Discrete, true, Switcheroo({kIntel, kNvidia})).DroppedNote.empty());
    // These facts still hold the Radeon with its 42 refused variables, but Intel is the one
    // chosen, and the note speaks of the chosen GPU only.
    EXPECT_TRUE(Plan(GpuKind::Integrated, true, facts).DroppedNote.empty());
}

TEST(RenderNodes, CountsRenderNodesOnly)
{
    // The folder and the files made in it are removed when this object goes out of scope, also
    // when an assertion ends the test early.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    EXPECT_EQ(CountRenderNodes(root), 0);
    // Two of the seven names count. "renderD" lacks a number and "renderDx" has a letter in its
    // place, so matching the prefix alone would give 4.
    for (const char* name : {"renderD128", "renderD129", "card0", "card1", "renderD", "renderDx", "by-path"}) {
        // Plain files are enough, because the count goes by name and doesn't ask for a device
        // node.
        const int fd = open((root + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    EXPECT_EQ(CountRenderNodes(root), 2);
    // A folder that doesn't exist gives 0, the same as an empty one, so a machine without it is
    // planned for like one with no render node.
    EXPECT_EQ(CountRenderNodes(root + "/missing"), 0);
}
