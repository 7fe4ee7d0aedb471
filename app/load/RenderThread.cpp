#include "load/RenderThread.h"

#include "core/TimeText.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "load/RenderWindow.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <chrono>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include <sched.h>

#include "QVbattery.h"

namespace {

// One frame request posted to the main thread.  It gives its credit back
// when it is destroyed, whether it ran or was dropped unrun (an
// application that goes away discards its posted events), so the render
// thread never waits for a request that cannot come back.
class TFrameRequest {
public:
    TFrameRequest(TRenderScene& scene, std::shared_ptr<TFrameRequests> r) : scene_(&scene), requests_(std::move(r)) {}
    TFrameRequest(TFrameRequest&& o) noexcept = default;
    TFrameRequest(const TFrameRequest&) = delete;
    TFrameRequest& operator=(const TFrameRequest&) = delete;
    TFrameRequest& operator=(TFrameRequest&&) = delete;
    ~TFrameRequest()
    {
        if (requests_)
            requests_->Credits.release();
    }

    void operator()()
    {
        if (!requests_->Failed.load()) {
            try {
                RenderFrameFor(*scene_, requests_.get());
            } catch (...) {
                requests_->Failed.store(true); // the thread ends quietly
            }
        }
        requests_->Served.fetch_add(1);
    }

private:
    TRenderScene* scene_;
    std::shared_ptr<TFrameRequests> requests_;
};

} // namespace

OpenGlDraw::OpenGlDraw(TRenderScene& scene, int frameIntervalMs, QObject* parent)
    : QThread(parent), scene_(&scene), intervalMs_(frameIntervalMs)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void OpenGlDraw::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(wakeMutex_);
        requests_->Stop.store(true);
    }
    requestInterruption();
    wake_.notify_all();
}

void OpenGlDraw::run()
{
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    policy_.store(sched_getscheduler(0));

    const std::shared_ptr<TFrameRequests> r = requests_;
    QCoreApplication* app = QCoreApplication::instance();
    while (app && !r->Stop.load() && !r->Failed.load()) {
        // Blocks while two requests are in flight, that is until the frame
        // before the one posted last has been drawn.
        r->Credits.acquire();
        if (r->Stop.load() || r->Failed.load()) {
            r->Credits.release();
            break;
        }
        QMetaObject::invokeMethod(app, TFrameRequest(*scene_, r), Qt::QueuedConnection);
        if (intervalMs_ > 0) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [&r] { return r->Stop.load(); });
        }
    }
    // End with no request of this thread pending: each one gives its credit
    // back once the main thread has run or dropped it.
    r->Credits.acquire(TFrameRequests::InFlight);
    r->Credits.release(TFrameRequests::InFlight);
}

void DrawChargeBar(uint8_t percent, float edge)
{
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

OverlayLayout OverlayLayoutFor(int width, int height)
{
    constexpr int BaseWidth = 800, BaseHeight = 600;
    if (width <= 0 || height <= 0)
        return OverlayLayout{};
    const double s = double(height) / BaseHeight;
    const auto scaled = [s](int v) { return int(std::lround(v * s)); };
    OverlayLayout l;
    l.FontPixels = std::max(1, scaled(11));
    l.ElapsedX = scaled(5);
    l.ElapsedY = scaled(5);
    l.TotalX = scaled(5);
    l.TotalY = scaled(20);
    l.Percent0X = width - scaled(BaseWidth - 774);
    l.Percent1X = width - scaled(BaseWidth - 747);
    l.Percent0Y = l.Percent1Y = height - scaled(BaseHeight - 585);
    // The bars stand at depth 2.42 under SetProjection's 45-degree field
    // of view: half the view's height there is 2.42 tan(22.5 degrees), its
    // half width that times the aspect.  A wider client moves the bars
    // right by the extra half width, so they keep their distance from the
    // right edge in units of the height.
    constexpr double BarDepth = 2.42;
    const double halfHeight = BarDepth * std::tan(22.5 * 3.14159265358979323846 / 180.0);
    const double extra = double(width) / double(height) - double(BaseWidth) / double(BaseHeight);
    l.BarX = float(1.25 + halfHeight * extra);
    return l;
}

QString OverlayTotalLine(const QString& totalText, bool estimated)
{
    if (!estimated || totalText.isEmpty())
        return totalText;
    return totalText + QStringLiteral(" (") + LT("EstimateNote") + QLatin1Char(')');
}

namespace {

// Text with its top-left corner at (x, y).
void TextAt(QPainter& p, int x, int y, const QString& text)
{
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

} // namespace

void TRenderScene::DrawFrame(TFDraw& w)
{
    const bool present0 = SystemInfo.BatterySlot[0].Present != 0;
    const bool present1 = SystemInfo.BatterySlot[1].Present != 0;
    uint8_t p0 = QV_UNKNOWN_PERCENT, p1 = QV_UNKNOWN_PERCENT;
    const QSize client = w.ClientSize();
    const OverlayLayout layout = OverlayLayoutFor(client.width(), client.height());

    const auto scene = [&](bool gl) {
        if (gl) {
            // The overlay painter of the previous frame leaves the depth
            // test off; restore what the scene relies on.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);

            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glPushMatrix();
            glTranslatef(0.0f, 0.0f, -1.5f);
            glRotatef(90.0f, 0.0f, 2.0f, 0.0f);
            glRotatef(SpinAngle, 1.0f, 0.0f, 0.0f);
            glRotatef(SpinAngle, 0.0f, 0.1f, 0.0f);
            glRotatef(SpinAngle, 0.0f, 0.0f, 2.0f);

            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glBindTexture(GL_TEXTURE_2D, w.BatteryTexture());
            glColor3f(0.7f, 0.7f, 0.7f);
            glCallList(1);

            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            glBindTexture(GL_TEXTURE_2D, w.SurfaceTexture());
            glColor3f(0.55f, 0.55f, 0.55f);
            glCallList(2);

            glPopMatrix();
            glTranslatef(0.0f, 0.0f, -2.42f);
            glTranslatef(layout.BarX, 0.0f, 0.0f);
        }
        // The percent queries run with or without a context; a percent the
        // library cannot work out (QV_UNKNOWN_PERCENT) gets neither bar nor figure.
        if (present0) {
            QV_GetBatteryLifePercent(0, &p0);
            if (gl && PercentShown(p0))
                DrawChargeBar(p0, 0.1f);
        }
        if (present1) {
            QV_GetBatteryLifePercent(1, &p1);
            if (gl && PercentShown(p1))
                DrawChargeBar(p1, -0.1f);
        }

        if (!Still)
            SpinAngle = SpinAngle + float(FrameTime) / 50.0f;
        SystemInfo.RenderFrames = SystemInfo.RenderFrames + 1;
        PrevFrameTick = LastFrameTick;
        LastFrameTick = GetTickCount32();
        FrameTime = int32_t(LastFrameTick - PrevFrameTick);
    };
    const auto overlay = [&](QPainter& p) {
        QFont font = w.OverlayFont();
        font.setPixelSize(layout.FontPixels);
        p.setFont(font);
        p.setPen(QColor(0x00, 0x99, 0xFF));
        TextAt(p, layout.ElapsedX, layout.ElapsedY, LT("ElapsedTime") + TimeText(ElapsedTotal));
        TextAt(p, layout.TotalX, layout.TotalY, OverlayTotalLine(OverlayTotalText, OverlayTotalEstimated));
        p.setPen(Qt::white);
        if (present0 && PercentShown(p0))
            TextAt(p, layout.Percent0X, layout.Percent0Y, QString::number(p0) + QLatin1Char('%'));
        if (present1 && PercentShown(p1))
            TextAt(p, layout.Percent1X, layout.Percent1Y, QString::number(p1) + QLatin1Char('%'));
    };
    // The window runs the frame: scene, texts into the same frame, swap.
    w.DrawFrame(scene, overlay);

    const uint32_t now = GetTickCount32();
    if (uint32_t(now - OverlayEstimateTick) >= 10000u) {
        OverlayEstimateTick = now;
        int32_t total = -1;
        QV_CalculateResultTime(ElapsedTotal, &total);
        if (total == -1)
            OverlayTotalText = LT("TotalTime") + LT("Unknown");
        else
            OverlayTotalText = LT("TotalTime") + TimeText(uint32_t(total));
        OverlayTotalEstimated = total != -1;
    }
}

void RenderFrameFor(TRenderScene& scene, const TFrameRequests* requests)
{
    if (requests && requests->Stop.load())
        return;
    if (!FDraw)
        return;
    scene.DrawFrame(*FDraw);
}
