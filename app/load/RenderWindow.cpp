#include "load/RenderWindow.h"

#include "core/qvVars.h"
#include "load/Meshes.h"
#include "load/RenderScene.h"
#include "load/Textures.h"
#include "platform/Paths.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <exception>
#include <utility>

QPointer<TFDraw> FDraw;

namespace {

constexpr int ClientWidth = 800;
constexpr int ClientHeight = 600;

QSurfaceFormat RenderFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setRedBufferSize(8);
    f.setGreenBufferSize(8);
    f.setBlueBufferSize(8);
    f.setDepthBufferSize(16);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setSwapInterval(0);
    return f;
}

// A driver's string as the run's records keep it: control and format
// characters (which no record may hold) become spaces, cut to 255 bytes.
QString DriverText(const GLubyte* s)
{
    if (!s)
        return {};
    QString t = QString::fromUtf8(reinterpret_cast<const char*>(s));
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    return CutTo255(t);
}

// A context the fixed-function scene can use: desktop OpenGL, not a core
// profile (no display lists there), with a depth buffer.
bool UsableContext(const QOpenGLContext& ctx)
{
    const QSurfaceFormat f = ctx.format();
    return !ctx.isOpenGLES() && f.profile() != QSurfaceFormat::CoreProfile && f.depthBufferSize() > 0;
}

} // namespace

TFDraw::TFDraw(TRenderScene& scene, bool fullScreen, ClosedHandler closed)
    : scene_(scene), closed_(std::move(closed)), fullScreen_(fullScreen)
{
    setTitle(QStringLiteral("Quorvel OpenGL Render"));
    // Caption without buttons, always on top; the 800 x 600 window has a
    // fixed size.  Under Wayland the compositor places the window and
    // decides whether it stays on top: the position and the hint are
    // requests there.
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    if (fullScreen_) {
        // The screen's whole area from the start, also where no window
        // manager applies the full-screen state; the window system's own
        // size follows in resize events.
        if (QScreen* s = screen())
            setGeometry(s->geometry());
    } else {
        const QSize client(ClientWidth, ClientHeight);
        resize(client);
        setMinimumSize(client);
        setMaximumSize(client);
        if (QScreen* s = screen())
            setPosition(s->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));
    }

    // This window's context, once it draws, is the run's renderer.
    SystemInfo.RunGpu.Renderer.clear();
    SystemInfo.RunGpu.Vendor.clear();
    SystemInfo.RunGpu.Version.clear();

    overlayFont_.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    overlayFont_.setPixelSize(11);
    overlayFont_.setBold(true);

    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(RenderFormat());
    create();

    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(RenderFormat());
    if (!context->create() || !UsableContext(*context) || !context->makeCurrent(this)) {
        context.reset();
        // Keep a plain window so the frames can still show their texts.
        destroy();
        setSurfaceType(QSurface::RasterSurface);
        create();
        backingStore_ = std::make_unique<QBackingStore>(this);
        failure_ = QStringLiteral("Unable to find suitable pixel format");
        ShowLoadMessage(failure_, QStringLiteral("Error"), true);
        return;
    }
    context->setParent(this);
    context_ = context.release();

    SetupRenderState();
    // The size notification of the first showing may come before or after
    // the first frame request: set the projection now as well.
    const QSize client = ClientSize();
    SetProjection(client.width(), client.height());

    const qreal dpr = devicePixelRatio();
    paintDevice_ = std::make_unique<QOpenGLPaintDevice>(QSize(qRound(client.width() * dpr), qRound(client.height() * dpr)));
    paintDevice_->setDevicePixelRatio(dpr);
}

QSize TFDraw::ClientSize() const
{
    if (!fullScreen_)
        return QSize(ClientWidth, ClientHeight);
    const QSize s = size();
    return QSize(std::max(s.width(), 1), std::max(s.height(), 1));
}

void TFDraw::ShowForRun()
{
    if (fullScreen_)
        showFullScreen();
    else
        show();
}

TFDraw::~TFDraw()
{
    // Before the native window and the context go (QWindow's destructor
    // and the child objects' deletion come after this body).
    ReleaseGL();
}

void TFDraw::ReleaseGL()
{
    if (!context_)
        return;
    // Lists, textures and the painter's objects go with the context's
    // share group; free them explicitly while it can still be made
    // current, in this order: the overlay's paint device, the lists, the
    // textures.  Without a native window only the device object goes.
    if (handle() && context_->makeCurrent(this)) {
        paintDevice_.reset();
        glDeleteLists(1, 2);
        const GLuint textures[2] = {batteryTexture_, surfaceTexture_};
        glDeleteTextures(2, textures); // names of 0 are ignored
        context_->doneCurrent();
    }
    paintDevice_.reset();
    batteryTexture_ = surfaceTexture_ = 0;
    context_ = nullptr;
}

bool TFDraw::MakeCurrent()
{
    if (!context_ || !handle())
        return false;
    if (!context_->makeCurrent(this))
        return false;
    // Whatever the last painter or read-back left bound: the frame buffer
    // the platform shows for this window (0 redirects to it).
    context_->functions()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

QImage TFDraw::ReadBack()
{
    const qreal dpr = devicePixelRatio();
    const QSize client = ClientSize();
    const int w = qRound(client.width() * dpr), h = qRound(client.height() * dpr);
    QImage img(w, h, QImage::Format_RGBA8888);
    context_->functions()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A frame buffer object of the platform reads from its one colour
    // buffer; the window's own frame buffer from its back buffer.
    if (context_->defaultFramebufferObject() == 0)
        glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
    return img.mirrored().convertToFormat(QImage::Format_RGB32);
}

void TFDraw::RecordRenderer()
{
    rendererRecorded_ = true;
    const auto text = [this](GLenum name) { return DriverText(context_->functions()->glGetString(name)); };
    SystemInfo.RunGpu.Renderer = text(GL_RENDERER);
    SystemInfo.RunGpu.Vendor = text(GL_VENDOR);
    SystemInfo.RunGpu.Version = text(GL_VERSION);
}

void TFDraw::DrawFrame(const std::function<void(bool gl)>& scene, const std::function<void(QPainter&)>& overlay)
{
    const bool gl = MakeCurrent();
    if (gl && !rendererRecorded_)
        RecordRenderer();
    if (gl && fullScreen_) {
        // The window system may have changed the size since the last frame.
        const qreal dpr = devicePixelRatio();
        const QSize client = ClientSize();
        const QSize device(qRound(client.width() * dpr), qRound(client.height() * dpr));
        if (paintDevice_->size() != device || !qFuzzyCompare(paintDevice_->devicePixelRatio(), dpr)) {
            paintDevice_->setSize(device);
            paintDevice_->setDevicePixelRatio(dpr);
            SetProjection(client.width(), client.height());
        }
    }
    scene(gl);
    if (gl) {
        {
            // The texts go into the frame before its swap (text drawn on
            // the window after the swap would never be seen).
            QPainter p(paintDevice_.get());
            overlay(p);
        }
        if (captureRequested_) {
            captured_ = ReadBack();
            captureRequested_ = false;
        }
        if (isExposed())
            context_->swapBuffers(this);
    } else if (backingStore_) {
        const QRect all(QPoint(0, 0), size());
        backingStore_->resize(size());
        backingStore_->beginPaint(all);
        QPaintDevice* device = backingStore_->paintDevice();
        {
            QPainter p(device);
            p.fillRect(all, QGuiApplication::palette().button());
            overlay(p);
        }
        if (captureRequested_) {
            if (auto* img = dynamic_cast<QImage*>(device))
                captured_ = img->convertToFormat(QImage::Format_RGB32);
            captureRequested_ = false;
        }
        backingStore_->endPaint();
        if (isExposed())
            backingStore_->flush(all);
    }
    ++framesShown_;
}

void TFDraw::resizeEvent(QResizeEvent* ev)
{
    QWindow::resizeEvent(ev);
    // Whatever size is reported, the fixed window's scene is drawn for
    // 800 x 600; a full-screen one for its size.
    if (MakeCurrent()) {
        const QSize client = ClientSize();
        SetProjection(client.width(), client.height());
    }
}

void TFDraw::closeEvent(QCloseEvent* ev)
{
    ev->accept();
    // The native window goes right after this handler (whether the close
    // came from the program, the window manager, the compositor or Qt's
    // own decoration): free the GL objects while the context can still be
    // made current on it.  No frame can come in between: frames run on
    // this thread.
    ReleaseGL();
    try {
        if (closed_)
            closed_(this);
    } catch (...) {
        // nothing may leave a window's handler
    }
}

void SetProjection(int32_t width, int32_t height)
{
    if (height == 0)
        height = 1;
    qreal dpr = 1.0;
    if (QOpenGLContext* ctx = QOpenGLContext::currentContext())
        if (QSurface* s = ctx->surface(); s && s->surfaceClass() == QSurface::Window)
            dpr = static_cast<QWindow*>(s)->devicePixelRatio();
    glViewport(0, 0, GLsizei(qRound(width * dpr)), GLsizei(qRound(height * dpr)));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, double(width) / double(height), 0.1, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void TFDraw::SetupRenderState()
{
    glClearColor(0.1f, 0.1f, 0.1f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_ALPHA_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    const GLfloat lightPos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glEnable(GL_LIGHTING);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPos);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);

    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat ambientDiffuse[4] = {0.15f, 0.15f, 0.15f, 0.15f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 100.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambientDiffuse);

    glEnable(GL_TEXTURE_2D);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);

    TextureFromFile(qvpaths::DataFile(QStringLiteral("surface.bmp")), surfaceTexture_, false);
    TextureFromFile(qvpaths::DataFile(QStringLiteral("battery_texture.bmp")), batteryTexture_, false);

    BuildBatteryLists();
    scene_.LastFrameTick = GetTickCount32();
}

void BuildBatteryLists()
{
    glNewList(1, GL_COMPILE);
    glScalef(20.0f, 20.0f, 20.0f);
    glBegin(GL_TRIANGLES);
    for (uint16_t t = 0; t < JacketMesh.TriangleCount; ++t) {
        const uint16_t* tri = JacketMesh.Triangles + size_t(t) * JacketMesh.Stride;
        for (int c = 0; c < 3; ++c) {
            const float* n = JacketMesh.Normals[tri[3 + c]];
            glNormal3f(n[0] * 20.0f, n[1] * 20.0f, n[2] * 20.0f);
            glTexCoord2fv(JacketMesh.TexCoords[tri[6 + c]]);
            glVertex3fv(JacketMesh.Vertices[tri[c]]);
        }
    }
    glEnd();
    glEndList();

    glNewList(2, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (uint16_t t = 0; t < CapsMesh.TriangleCount; ++t) {
        const uint16_t* tri = CapsMesh.Triangles + size_t(t) * CapsMesh.Stride;
        for (int c = 0; c < 3; ++c) {
            const float* n = CapsMesh.Normals[tri[3 + c]];
            glNormal3f(n[0] * 20.0f, n[1] * 20.0f, n[2] * 20.0f);
            glVertex3fv(CapsMesh.Vertices[tri[c]]);
        }
    }
    glEnd();
    glEndList();
}
