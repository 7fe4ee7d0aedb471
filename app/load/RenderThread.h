// The render thread and the frame it has the main thread draw.
#pragma once

#include "load/RenderScene.h"

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "QVbattery.h"

class TFDraw;

// What the render thread and the frame requests it has posted share.  The
// requests hold it too, so a request served after the thread object has
// gone still finds it.
struct TFrameRequests {
    // Two requests in flight: one drawn, one queued behind it.
    static constexpr int InFlight = 2;
    QSemaphore Credits{InFlight};
    std::atomic<bool> Stop{false};
    std::atomic<bool> Failed{false};
    std::atomic<uint32_t> Served{0}; // requests the main thread has run (drawn or skipped)
};

// Has the main thread draw its scene's frames (RenderFrameFor), frame
// after frame, at idle priority, until Stop() is called.  It keeps one request queued behind
// the frame being drawn, so the main thread never waits for this thread
// to wake up between frames.  With a frame interval it asks for one frame
// per interval instead (a Stop() ends the wait at once).  An exception in
// a frame ends the thread
// quietly.  When it ends no request of it is pending any more.  Deletes
// itself once finished.
class OpenGlDraw : public QThread {
    Q_OBJECT
public:
    // The frames draw `scene`, which must outlive the thread and its
    // requests; frameIntervalMs 0: frames without pause.
    explicit OpenGlDraw(TRenderScene& scene, int frameIntervalMs = 0, QObject* parent = nullptr);

    // Asks the thread to end; requests already posted draw nothing.
    // Any thread.
    void Stop();
    bool Stopping() const { return requests_->Stop.load(); }

    // Frame requests the main thread has answered.
    uint32_t Handovers() const { return requests_->Served.load(); }
    // The state the thread and its requests share; it outlives the thread
    // object for as long as a holder keeps it.
    std::shared_ptr<const TFrameRequests> Requests() const { return requests_; }
    // The scheduling policy the thread runs with, -1 before it runs.
    int SchedulingPolicy() const { return policy_.load(); }

protected:
    void run() override;

private:
    TRenderScene* scene_;
    std::shared_ptr<TFrameRequests> requests_ = std::make_shared<TFrameRequests>();
    std::atomic<int> policy_{-1};
    int intervalMs_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

// One frame of `scene` on the render window (main thread only) for a
// request of a thread whose shared state is `requests`: nothing is drawn
// when that thread has been asked to end or there is no window (nullptr:
// a request of no thread, drawn whenever there is a window).
void RenderFrameFor(TRenderScene& scene, const TFrameRequests* requests);

// A charge bar of `percent` with its far edge at x = edge.
void DrawChargeBar(uint8_t percent, float edge);
// Whether a percent from the library gets a bar and a figure:
// QV_UNKNOWN_PERCENT means the charge is not known, and shows neither.
constexpr bool PercentShown(uint8_t percent)
{
    return percent != QV_UNKNOWN_PERCENT;
}

// Where a frame's overlay texts and charge bars go on a client of
// width x height: the 800 x 600 window's layout scaled by height / 600, so
// at 800 x 600 it is that layout exactly.  The texts on the left keep their
// place from the top-left corner, the percent figures theirs from the
// bottom-right corner; the bars keep their distance from the right edge
// (the scene's perspective scales them, and the cell, with the height).
struct OverlayLayout {
    int FontPixels = 11;                 // the overlay font's pixel size
    int ElapsedX = 5, ElapsedY = 5;      // top-left of the elapsed-time line
    int TotalX = 5, TotalY = 20;         // top-left of the total-time line
    int Percent0X = 774, Percent0Y = 585; // the first battery's figure
    int Percent1X = 747, Percent1Y = 585; // the second battery's figure
    float BarX = 1.25f;                  // scene x of the bars' common edge, at their depth
};
OverlayLayout OverlayLayoutFor(int width, int height);

// The overlay's second line: the total text as the estimate tick wrote it
// ("Total:" and the time), and for an estimate the note of what it is, as
// the main window's total label has it ("Total:2:42:00s. (estimate as if
// the run began at 100 %)", in the language in use).
QString OverlayTotalLine(const QString& totalText, bool estimated);
