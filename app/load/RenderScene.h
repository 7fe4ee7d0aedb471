// The frame state of the scene the render window shows, in a header of
// its own: the window (whose scene set-up restarts the frame clock) and
// the render thread (whose frames draw the scene: TRenderScene::DrawFrame,
// in RenderThread.cpp) are both handed the scene without the window
// knowing the thread.
#pragma once

#include <QString>

#include <cstdint>

class TFDraw;

// Frame state of the render loop.  One instance, owned by the load
// (RenderScene()) and handed to each render window and render thread,
// lives from the first run to the program's end: the
// cell's angle, the last frame's duration and the estimate line carry over
// from one run to the next.  Main thread only.
class TRenderScene {
public:
    float SpinAngle = 0.0f;          // degrees, never reset
    uint32_t LastFrameTick = 0;      // ms; restarted by each window's scene set-up
    uint32_t PrevFrameTick = 0;      // ms
    int32_t FrameTime = 0;           // ms, the last frame's duration
    uint32_t OverlayEstimateTick = 0; // ms, the estimate line's last refresh
    QString OverlayTotalText;        // second overlay line
    bool OverlayTotalEstimated = false; // that line holds an estimate (not Unknown)
    bool Still = false;              // a still frame: the angle does not advance

    // One frame on `window`: scene, charge bars, overlay texts, swap.
    void DrawFrame(TFDraw& window);
};
