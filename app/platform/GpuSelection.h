// Which GPU the program's OpenGL contexts go to on a machine with more than
// one: switcheroo-control's list of GPUs (its D-Bus property "GPUs"), or,
// without it, Mesa's DRI_PRIME on a machine with two DRM render nodes; and
// the environment that sends the contexts to the chosen GPU.  Plain
// values and functions: the start-up asks the bus and applies the plan
// (GpuSetup.h).
#pragma once

#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The kind of GPU a run asks for.
enum class GpuKind { Discrete, Integrated };

// One GPU of switcheroo-control's list.
struct SwitcherooGpu {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Environment; // NAME, VALUE
    bool Default = false;  // the GPU that draws when nothing is chosen
    bool Discrete = false;
};

// One entry of the "GPUs" property (a dict of "Name" s, "Environment" as,
// "Default" b, "Discrete" b); nullopt for an entry that lacks one of them,
// holds another type, has a control character in a text, or whose
// Environment has an odd length or a name that is empty or holds "=".
std::optional<SwitcherooGpu> SwitcherooGpuFrom(const QVariantMap& entry);
// The well-formed entries of the list, in its order.
std::vector<SwitcherooGpu> SwitcherooGpusFrom(const QList<QVariantMap>& entries);

// What of a GPU's environment the program applies.
struct GpuEnvironment {
    std::vector<std::pair<std::string, std::string>> Applied; // NAME, VALUE, in order
    // The names left out, in order, each once, as printable text (control
    // characters dropped, cut to 64 bytes); one that is empty then reads
    // as two quotation marks.
    std::vector<std::string> Dropped;
};

// The environment of a GPU of switcheroo-control's list split into what
// the program applies and what it leaves out.  Applied are only variables
// that choose a GPU, each with a value of at most 256 printable bytes of
// its kind:
//   DRI_PRIME, __NV_PRIME_RENDER_OFFLOAD, __NV_PRIME_RENDER_OFFLOAD_PROVIDER,
//   __GLX_VENDOR_LIBRARY_NAME, __VK_LAYER_NV_optimus, GALLIUM_DRIVER: a
//   name or number (letters, digits and "_.:!-");
//   __EGL_VENDOR_LIBRARY_FILENAMES: a ":"-separated list of files of
//   /usr/share/glvnd/egl_vendor.d;
//   VK_ICD_FILENAMES, VK_DRIVER_FILES: a ":"-separated list of files of
//   /usr/share/vulkan/icd.d.
// Everything else is left out: a variable of another name (LD_PRELOAD,
// PATH, HOME, XDG_STATE_HOME, LIBGL_DRIVERS_PATH, ...), a value that is
// empty, longer, holds another character or names another file, and every
// occurrence of a name given more than once.
GpuEnvironment SplitGpuEnvironment(const std::vector<std::pair<std::string, std::string>>& environment);

// The DRM render nodes ("renderD" and digits) in a folder (/dev/dri);
// 0 when it cannot be read.
int CountRenderNodes(const std::string& folder);

// What the machine offers to choose from.
struct GpuFacts {
    // switcheroo-control's well-formed entries; nullopt when it did not
    // answer (or listed no well-formed entry).
    std::optional<std::vector<SwitcherooGpu>> Switcheroo;
    int RenderNodes = 0; // used without switcheroo-control
};

// One change to the process environment; no value: the name is removed.
struct EnvironmentChange {
    std::string Name;
    std::optional<std::string> Value;
    bool operator==(const EnvironmentChange&) const = default;
};

struct GpuPlan {
    std::vector<EnvironmentChange> Changes; // in order
    std::string Gpu;  // the chosen GPU's name from switcheroo-control; empty otherwise
    // When an explicit choice cannot be honoured: what draws and why (one
    // line without the program's name); else empty.
    std::string Note;
    // The chosen GPU's variables that are not applied (GpuEnvironment's
    // Dropped); the line that names them, without the program's name, or
    // empty when none is.
    std::vector<std::string> Dropped;
    std::string DroppedNote;
};

// The plan for a run that asks for `kind`.  `explicitChoice`: the user
// asked (--gpu); then the plan overrides a DRI_PRIME of the user's and a
// choice that cannot be honoured gets a Note.  Otherwise (the profile's
// default) every variable the user has set is left alone and nothing is
// said.  Of the chosen GPU's environment only what SplitGpuEnvironment
// applies is set, whatever the choice; the rest is named in DroppedNote.
// `current` gives the process environment's value of a name.  One
// GPU, or none found: no change.
//
// discrete: a discrete GPU of switcheroo-control's list (the default one
// when it is discrete, else the first); integrated: a GPU that is not
// discrete (the default one first).  Without switcheroo-control and with at
// least two render nodes: DRI_PRIME=1 (Mesa's other GPU, the discrete one
// of a hybrid notebook) or DRI_PRIME=0 (Mesa's default GPU, the one that
// drives the display: the integrated one of a hybrid notebook).
GpuPlan PlanGpu(GpuKind kind, bool explicitChoice, const GpuFacts& facts,
                const std::function<std::optional<std::string>(const std::string&)>& current);

// "NAME=VALUE" of every change that sets a value, in order.
std::vector<std::string> EnvironmentTexts(const std::vector<EnvironmentChange>& changes);
