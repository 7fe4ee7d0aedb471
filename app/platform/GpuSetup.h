// The start-up's GPU step: switcheroo-control asked on the system bus, the
// render nodes counted, the plan of GpuSelection.h applied to the process
// environment.  It runs before the application opens the display, so
// every OpenGL context of the program (the start-up's probe and the render
// window's) goes to the chosen GPU.
#pragma once

#include "platform/GpuSelection.h"

#include <optional>
#include <string>
#include <vector>

// The folder of the DRM render nodes: $QUORVEL_DRI_DIR when set (tests),
// else /dev/dri.
std::string RenderNodeFolder();

// switcheroo-control's well-formed GPUs (net.hadess.SwitcherooControl,
// property GPUs), waiting at most timeoutMs; nullopt when it does not
// answer or lists none.  Needs no application object: it uses a private
// connection to the system bus of its own, closed before it returns.
std::optional<std::vector<SwitcherooGpu>> ReadSwitcherooGpus(int timeoutMs);

// Plans the GPU for `kind` (GpuSelection.h: PlanGpu), applies its changes
// to the process environment, writes its note and its line of the
// variables left out to stderr, and returns it.
GpuPlan SetUpGpu(GpuKind kind, bool explicitChoice);
