/*
 * Draws the frames of a run by handing them from an idle-priority thread to the main thread, which
 * makes the GL and painter calls. The thread blocks on each request, so at most one of its frames
 * is pending. RenderFrameFor drops a request that is no longer wanted, and DrawFrame then draws
 * the scene, the charge bars and the overlay texts before the swap. The frame's tick and angle
 * globals carry over from one frame to the next.
 */
#include "load/t_gldraw.h"

#include "core/TimeText.h"
#include "core/qvVars.h"
#include "lang/qvlanguage.h"
#include "load/drawwin.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <GL/gl.h>

#include <sched.h>

#include "QVbattery.h"

float SpinAngle = 0.0f;
uint32_t LastFrameTick = 0;
uint32_t PrevFrameTick = 0;
int32_t FrameTime = 0;
uint32_t OverlayEstimateTick = 0;
QString OverlayTotalText;
QPointer<OpenGlDraw> GlDrawThread;

OpenGlDraw::OpenGlDraw(QObject* parent) : QThread(parent)
{
    // The object goes away by itself after run returns, so hold it through a QPointer such as
    // GlDrawThread.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void OpenGlDraw::run()
{
    // The first estimate of the total time comes ten seconds after this point.
    OverlayEstimateTick = GetTickCount32();
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    // Stores the policy the kernel reports, which shows whether the request above took effect.
    policy_.store(sched_getscheduler(0));

    QCoreApplication* app = QCoreApplication::instance();
    while (app && !isInterruptionRequested()) {
        bool failed = false;
        // The reference to `failed` stays valid because this call blocks until the lambda has run.
        // The main thread must keep handling events while this thread lives, or the two would wait
        // for each other.
        QMetaObject::invokeMethod(
            app,
            [this, &failed] {
                try {
                    RenderFrameFor(this);
                } catch (...) {
                    // An exception must not pass through the event loop, so it becomes a flag that
                    // ends the loop.
                    failed = true;
                }
            },
            Qt::BlockingQueuedConnection);
        // Requests that RenderFrameFor dropped and frames that threw count too.
        handovers_.fetch_add(1);
        if (failed)
            break;
    }
}

void DrawChargeBar(uint8_t percent, float edge)
{
    // The bar rises from y = -1 to at most 1: 75 percent gives f = 0.75, a top at y = 0.5 and the
    // top colour (0.25, 0.75, 0).
    const float f = float(percent) / 100.0f;
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, -1.0f, 0.0f);
    glColor3f(1.0f - f, f, 0.0f);
    glVertex3f(0.0f, 2.0f * f - 1.0f, 0.0f);
    glColor3f(1.0f - f, f, 0.0f);
    glVertex3f(edge, 2.0f * f - 1.0f, 0.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(edge, -1.0f, 0.0f);
    glEnd();
}

namespace {

// Text with its top-left corner at (x, y).
void TextAt(QPainter& p, int x, int y, const QString& text)
{
    // drawText places the baseline, hence the added ascent.
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

void DrawFrame(TFDraw& w)
{
    const bool gl = w.MakeCurrent();
    const bool present0 = SystemInfo.BatterySlot[0].Present != 0;
    const bool present1 = SystemInfo.BatterySlot[1].Present != 0;
    uint8_t p0 = 0, p1 = 0;

    if (gl) {
        // The overlay painter of the previous frame leaves the depth test
        // off; restore what the scene relies on.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);

        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glPushMatrix();
        // Vertices are rotated first and moved back last. Axis lengths have no effect, since
        // glRotatef normalises them.
        glTranslatef(0.0f, 0.0f, -1.5f);
        glRotatef(90.0f, 0.0f, 2.0f, 0.0f);
        glRotatef(SpinAngle, 1.0f, 0.0f, 0.0f);
        glRotatef(SpinAngle, 0.0f, 0.1f, 0.0f);
        glRotatef(SpinAngle, 0.0f, 0.0f, 2.0f);

        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, BatteryTexture);
        glColor3f(0.7f, 0.7f, 0.7f);
        glCallList(1);

        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, SurfaceTexture);
        glColor3f(0.55f, 0.55f, 0.55f);
        glCallList(2);

        // The pop drops the spin, so the bars stand still. They share the edge x = 0 and extend to
        // opposite sides.
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, -2.42f);
        glTranslatef(1.25f, 0.0f, 0.0f);
    }
    if (present0) {
        QV_GetBatteryLifePercent(0, &p0);
        if (gl)
            DrawChargeBar(p0, 0.1f);
    }
    if (present1) {
        QV_GetBatteryLifePercent(1, &p1);
        if (gl)
            DrawChargeBar(p1, -0.1f);
    }

    // Uses the previous frame's duration: 50 ms turn the scene by one degree.
    SpinAngle = SpinAngle + float(FrameTime) / 50.0f;
    SystemInfo.RenderFrames = SystemInfo.RenderFrames + 1;
    PrevFrameTick = LastFrameTick;
    LastFrameTick = GetTickCount32();
    // Unsigned subtraction keeps the difference right when the tick counter wraps.
    FrameTime = int32_t(LastFrameTick - PrevFrameTick);

    // The texts go into the frame before its swap (text drawn on the
    // window after the swap would never be seen).
    if (QPaintDevice* dev = w.BeginOverlay()) {
        // The painter's scope ends before EndOverlay swaps the frame.
        QPainter p(dev);
        p.setFont(w.OverlayFont());
        p.setPen(QColor(0x00, 0x99, 0xFF));
        TextAt(p, 5, 5, LT("ElapsedTime") + TimeText(ElapsedTotal));
        TextAt(p, 5, 20, OverlayTotalText);
        p.setPen(Qt::white);
        if (present0)
            TextAt(p, 774, 585, QString::number(p0) + QLatin1Char('%'));
        if (present1)
            TextAt(p, 747, 585, QString::number(p1) + QLatin1Char('%'));
    }
    w.EndOverlay();

    const uint32_t now = GetTickCount32();
    if (uint32_t(now - OverlayEstimateTick) >= 10000u) {
        OverlayEstimateTick = now;
        // -1 stands for no estimate and shows as unknown; the new text appears from the next frame
        // on.
        int32_t total = -1;
        QV_CalculateResultTime(ElapsedTotal, &total);
        if (total == -1)
            OverlayTotalText = LT("TotalTime") + LT("Unknown");
        else
            OverlayTotalText = LT("TotalTime") + TimeText(uint32_t(total));
    }
}

} // namespace

void RenderFrameFor(const OpenGlDraw* requester)
{
    // A request can still be queued when the thread is asked to end. A null requester does not
    // stop the frame.
    if (requester && requester->isInterruptionRequested())
        return;
    if (!FDraw)
        return;
    DrawFrame(*FDraw);
}

void RenderFrame()
{
    RenderFrameFor(GlDrawThread.data());
}
