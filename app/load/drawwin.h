// The render window of a test run: a fixed 800 x 600 OpenGL window that
// stays on top, and the scene set-up done once per window.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWindow>

#include <cstdint>

class QBackingStore;
class QOpenGLContext;
class QOpenGLPaintDevice;
class QPaintDevice;

class TFDraw : public QWindow {
    Q_OBJECT
public:
    // Creates the window with its context and runs the scene set-up; with
    // no usable context it shows "Unable to find suitable pixel format"
    // and keeps a plain window for the overlay texts.
    TFDraw();
    ~TFDraw() override;

    bool HasContext() const { return RenderContext != nullptr; }
    // Makes the window's context current on the calling (main) thread.
    bool MakeCurrent();

    // The overlay texts of a frame are painted between these two calls;
    // EndOverlay finishes the frame (buffer swap, or a flush without GL).
    QPaintDevice* BeginOverlay();
    void EndOverlay();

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
    void ReleaseGL();
    QImage ReadBack();

    QOpenGLContext* RenderContext = nullptr;
    QOpenGLPaintDevice* paintDevice_ = nullptr;
    QBackingStore* backingStore_ = nullptr; // only without a context
    QPaintDevice* overlayDevice_ = nullptr;
    uint32_t batteryTexture_ = 0;
    uint32_t surfaceTexture_ = 0;
    QFont overlayFont_;
    uint32_t framesShown_ = 0;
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
