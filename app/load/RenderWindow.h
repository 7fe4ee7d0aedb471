// The render window of a test run: an OpenGL window that stays on top
// (where the window system lets a window do so), either a fixed 800 x 600
// window or full screen at the screen's native size, and the scene set-up
// done once per window.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>

class QBackingStore;
class QOpenGLContext;
class QOpenGLPaintDevice;
class QPainter;
class TRenderScene;

class TFDraw : public QWindow {
    Q_OBJECT
public:
    // Called once the window has been closed (by the program, the window
    // manager, the compositor or Qt's own decoration), its GL objects
    // already freed.
    using ClosedHandler = std::function<void(TFDraw*)>;

    // Creates the window with its context and runs the scene set-up, which
    // restarts `scene`'s frame clock (the scene must outlive the window);
    // with no usable context it shows "Unable to find suitable pixel
    // format" and keeps a plain window for the overlay texts.  A
    // full-screen window takes its screen's size from the start
    // (ShowForRun shows it so).  `closed` (may be empty) is the window's
    // close handler.
    TFDraw(TRenderScene& scene, bool fullScreen, ClosedHandler closed);
    ~TFDraw() override;

    // Shows the window: full screen, or as the fixed 800 x 600 window.
    void ShowForRun();
    bool FullScreenWindow() const { return fullScreen_; }
    // The size the scene and the overlay are drawn for: 800 x 600 for the
    // fixed window (whatever size the window system reports), the
    // window's size full screen.
    QSize ClientSize() const;

    bool HasContext() const { return context_ != nullptr; }
    // Why the window cannot draw the scene: the message it showed when it
    // got no usable context ("Unable to find suitable pixel format"); empty
    // for a window that got one.
    const QString& Failure() const { return failure_; }
    // Makes the window's context current on the calling (main) thread with
    // the window's frame buffer bound.  Every call asks the platform: on
    // Wayland with client-side decorations the frame buffer is one of Qt's
    // own inside the decoration, made or remade by that call.
    bool MakeCurrent();

    // One frame, from start to presentation, all by the window: the
    // context is made current, `scene` draws (its argument false when the
    // window has no context: then it makes no GL calls), `overlay` paints
    // the texts into the same frame, a requested copy is read back, and the
    // frame is swapped (flushed without GL).  A window that is not exposed
    // draws the frame without showing it.
    void DrawFrame(const std::function<void(bool gl)>& scene, const std::function<void(QPainter&)>& overlay);

    // Frames whose drawing finished on this window.
    uint32_t FramesShown() const { return framesShown_; }

    // Asks for a copy of the next frame as drawn, read back just before
    // its swap (for checks and screenshots).
    void CaptureNextFrame() { captureRequested_ = true; captured_ = QImage(); }
    const QImage& CapturedFrame() const { return captured_; }

    const QFont& OverlayFont() const { return overlayFont_; }

    // The scene's textures on this window's context (0 when a file did
    // not load: the geometry is then drawn untextured).
    uint32_t BatteryTexture() const { return batteryTexture_; }
    uint32_t SurfaceTexture() const { return surfaceTexture_; }

protected:
    void resizeEvent(QResizeEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;

private:
    // Fixed GL state, light, material, textures, display lists 1 and 2 and
    // the frame clock's start.  The window's context must be current.
    void SetupRenderState();
    // Frees the GL objects of the scene and of the overlay painting while
    // the context can still be made current on the window; afterwards the
    // window has no context to draw with (the context object itself goes
    // with the window).
    void ReleaseGL();
    QImage ReadBack();
    // The context's renderer, vendor and version into SystemInfo.RunGpu
    // (the window's context current).
    void RecordRenderer();

    TRenderScene& scene_;
    ClosedHandler closed_;
    // A child of the window, null without a usable context or once the GL
    // objects are freed.
    QOpenGLContext* context_ = nullptr;
    std::unique_ptr<QOpenGLPaintDevice> paintDevice_; // on context_
    std::unique_ptr<QBackingStore> backingStore_;     // only without a context
    uint32_t batteryTexture_ = 0;
    uint32_t surfaceTexture_ = 0;
    QFont overlayFont_;
    bool fullScreen_ = false;
    QString failure_;
    uint32_t framesShown_ = 0;
    bool rendererRecorded_ = false;
    bool captureRequested_ = false;
    QImage captured_;
};

// The one render window; null outside a test run.
extern QPointer<TFDraw> FDraw;

// Compiles the cell's geometry into display lists 1 (jacket, with the
// scale of 20) and 2 (caps).  A context must be current.
void BuildBatteryLists();
// Viewport and 45-degree perspective for a client of width x height.
void SetProjection(int32_t width, int32_t height);
