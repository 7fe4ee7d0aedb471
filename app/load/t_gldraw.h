// The render thread and the frame it has the main thread draw.
#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

// Frame state of the render loop (one instance).
extern float SpinAngle;           // degrees, never reset
extern uint32_t LastFrameTick;    // ms
extern uint32_t PrevFrameTick;    // ms
extern int32_t FrameTime;         // ms, the last frame's duration
extern uint32_t OverlayEstimateTick;
extern QString OverlayTotalText;  // second overlay line, kept between runs

// Hands RenderFrame to the main thread and waits for it, frame after
// frame, at idle priority, until interruption is requested.  An
// exception in a frame ends the thread quietly.  Deletes itself once
// finished.
class OpenGlDraw : public QThread {
    Q_OBJECT
public:
    explicit OpenGlDraw(QObject* parent = nullptr);

    // Frame requests the main thread has answered.
    uint32_t Handovers() const { return handovers_.load(); }
    int SchedulingPolicy() const { return policy_.load(); }

protected:
    void run() override;

private:
    std::atomic<uint32_t> handovers_{0};
    std::atomic<int> policy_{-1};
};

// The render thread of the current run; null when none runs.
extern QPointer<OpenGlDraw> GlDrawThread;

// One frame on the render window (main thread only).  Returns at once
// when the render thread has been asked to end or there is no window.
void RenderFrame();
// The same for a request made by `requester`.
void RenderFrameFor(const OpenGlDraw* requester);

// A charge bar of `percent` with its far edge at x = edge.
void DrawChargeBar(uint8_t percent, float edge);
