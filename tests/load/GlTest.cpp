// The render window, its frames and the whole load of a run, on a real
// display with a real OpenGL context: an X display (xvfb-run in the suite)
// or, with QT_QPA_PLATFORM=wayland, a Wayland compositor with Qt's
// client-side decorations (tests/support/with-weston.sh); Mesa either way.
#include "core/LoadProfile.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "load/CompanionKernels.h"
#include "load/Companions.h"
#include "load/LoadRun.h"
#include "load/RenderTest.h"
#include "load/Textures.h"
#include "load/RenderWindow.h"
#include "load/RenderThread.h"
#include "load/MemoryLoad.h"
#include "platform/Paths.h"

#include "Display.h"
#include "FixtureTree.h"
#include "Serve.h"

#include "QVbattery.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#include <fstream>
#include <string>
#include <vector>

using qvtest::ServeUntil;

namespace {

bool g_haveDisplay = false;
QTemporaryDir* g_tmp = nullptr;
std::vector<QString> g_messages;

void Record(const QString& text, const QString&, bool)
{
    g_messages.push_back(text);
}

// A generous limit for conditions that hold after a few frames on an
// idle machine: CI may be a loaded 2-core machine with a software renderer.
constexpr int Generous = 60000;

// The profile of the runs that follow, with its defaults.
void ChooseProfile(LoadProfile profile)
{
    LoadRequest request;
    request.Profile = profile;
    SetChosenLoad(ResolveLoadSettings(request));
}

// Closes the render window the way a user does and waits for the load
// to wind down.
void CloseAndWait()
{
    QPointer<OpenGlDraw> render = RenderThread();
    QPointer<MemoryDraw> memory = MemoryThread();
    ASSERT_TRUE(FDraw);
    FDraw->close();
    EXPECT_TRUE(FDraw.isNull());
    EXPECT_TRUE(WaitForLoadThreads(Generous)) << "threads did not end after the window closed";
    EXPECT_TRUE(ServeUntil([&] { return render.isNull(); }, Generous)) << "render thread object not freed";
    // The load thread ends last (it removes its read file): the next test
    // finds none of this one's.
    EXPECT_TRUE(ServeUntil([&] { return memory.isNull(); }, Generous)) << "load thread object not freed";
}

class RenderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no display: run under xvfb-run or tests/support/with-weston.sh";
        g_messages.clear();
        // The design's load unless a test chooses another profile.
        ChooseProfile(LoadProfile::Heavy);
        SystemInfo.RenderFrames = 0;
        SystemInfo.DiskWrites = 0;
        SystemInfo.MemoryWork = 0;
        SystemInfo.VectorPasses = 0;
        SystemInfo.MemoryBytes = 0;
        SystemInfo.DiskBytesSynced = 0;
        SystemInfo.BatterySlot[0].Present = 0;
        SystemInfo.BatterySlot[1].Present = 0;
    }
    void TearDown() override
    {
        if (!g_haveDisplay)
            return;
        SetRenderWindowClosedHandler(nullptr);
        if (FDraw)
            CloseAndWait();
        WaitForLoadThreads(Generous);
    }

    QImage CaptureFrame()
    {
        if (!FDraw)
            return {};
        FDraw->CaptureNextFrame();
        ServeUntil([] { return !FDraw || !FDraw->CapturedFrame().isNull(); }, Generous);
        return FDraw ? FDraw->CapturedFrame() : QImage();
    }
};

TEST_F(RenderWindow, ContextAndSceneSetUp)
{
    StartLoad(ChosenLoad());
    ASSERT_TRUE(FDraw);
    EXPECT_EQ(FDraw->title(), QStringLiteral("Quorvel OpenGL Render"));
    EXPECT_EQ(FDraw->size(), QSize(800, 600));
    EXPECT_TRUE(FDraw->flags() & Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(FDraw->HasContext());
    EXPECT_TRUE(FDraw->Failure().isEmpty()) << qPrintable(FDraw->Failure());
    ASSERT_TRUE(FDraw->MakeCurrent());
    const QSurfaceFormat f = QOpenGLContext::currentContext()->format();
    EXPECT_GE(f.depthBufferSize(), 16);
    // EGL under Wayland reports the default: its window surfaces always
    // draw into a back buffer.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        EXPECT_NE(f.swapBehavior(), QSurfaceFormat::SingleBuffer);
    else
        EXPECT_EQ(f.swapBehavior(), QSurfaceFormat::DoubleBuffer);
    EXPECT_NE(f.profile(), QSurfaceFormat::CoreProfile);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 16);
    EXPECT_TRUE(glIsList(1));
    EXPECT_TRUE(glIsList(2));
    // Both textures come from the files of the data folder.
    EXPECT_NE(FDraw->BatteryTexture(), 0u);
    EXPECT_NE(FDraw->SurfaceTexture(), 0u);
    EXPECT_NE(FDraw->BatteryTexture(), FDraw->SurfaceTexture());
    EXPECT_TRUE(glIsTexture(FDraw->BatteryTexture()));
    EXPECT_TRUE(glIsTexture(FDraw->SurfaceTexture()));
    EXPECT_TRUE(g_messages.empty()) << g_messages.front().toStdString();

    // A 32-bit TGA becomes a texture with its alpha.
    const QString tga = g_tmp->filePath(QStringLiteral("tex.tga"));
    {
        std::vector<uint8_t> b(18, 0);
        b[2] = 2;
        b[12] = 3; // 3 x 1, a width no multiple of 4
        b[14] = 1;
        b[16] = 32;
        for (int i = 0; i < 12; ++i)
            b.push_back(uint8_t(i * 20));
        std::ofstream(tga.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    uint32_t fromTga = 0;
    EXPECT_TRUE(TextureFromFile(tga, fromTga, false));
    EXPECT_TRUE(glIsTexture(fromTga));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "the upload must leave the unpack alignment as it found it";
    glDeleteTextures(1, &fromTga);

    // The render thread runs at idle priority.
    ASSERT_TRUE(ServeUntil([] { return RenderThread() && RenderThread()->SchedulingPolicy() != -1; }, Generous));
    EXPECT_EQ(RenderThread()->SchedulingPolicy(), SCHED_IDLE);
}

struct FrameStats {
    int lit = 0;       // pixels of the centre that are not the clear colour
    int colours = 0;   // distinct colours there
    int barPixels = 0; // red-to-green pixels where battery 0's bar stands
    int elapsedText = 0; // #0099FF pixels of the elapsed line
    int percentText = 0; // white pixels of battery 0's percent
};

// The regions are those of an 800 x 600 frame, scaled by the frame's
// height / 600 from the corner they keep (the overlay's layout).
FrameStats Analyse(const QImage& img)
{
    FrameStats s;
    const int w = img.width(), h = img.height();
    const double k = h / 600.0;
    const auto at = [k](int v) { return int(std::lround(v * k)); };
    std::vector<bool> seen(1 << 15);
    for (int y = h / 2 - at(150); y < h / 2 + at(150); ++y)
        for (int x = w / 2 - at(150); x < w / 2 + at(150); ++x) {
            const QRgb c = img.pixel(x, y);
            if (std::abs(qRed(c) - 26) + std::abs(qGreen(c) - 26) + std::abs(qBlue(c) - 26) > 12) {
                ++s.lit;
                const int key = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
                if (!seen[key]) {
                    seen[key] = true;
                    ++s.colours;
                }
            }
        }
    // Battery 0's bar: x from about 774 to the right edge, from the
    // bottom up to y = 2f - 1 (75 %: about 150 pixels below the centre).
    for (int y = at(200); y < at(570); ++y)
        for (int x = w - at(22); x < w - at(2); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) + qGreen(c) > 60 && qBlue(c) * 2 < std::max(qRed(c), qGreen(c)))
                ++s.barPixels;
        }
    for (int y = at(5); y < at(18); ++y)
        for (int x = at(5); x < at(120); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) < 40 && std::abs(qGreen(c) - 0x99) < 40 && qBlue(c) > 200)
                ++s.elapsedText;
        }
    for (int y = h - at(15); y < h - at(2); ++y)
        for (int x = w - at(26); x < w; ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200)
                ++s.percentText;
        }
    return s;
}

TEST_F(RenderWindow, DrawsTheLitTexturedCellAndAChargeBar)
{
    ASSERT_EQ(QV_GetBatteryPresence(0, &SystemInfo.BatterySlot[0].Present), 0);
    ASSERT_EQ(SystemInfo.BatterySlot[0].Present, 1);
    uint8_t percent = 0;
    QV_GetBatteryLifePercent(0, &percent);
    ASSERT_EQ(percent, 75);

    StartLoad(ChosenLoad());
    // A few frames in, the cell has turned into view and the bar stands.
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 10; }, Generous));
    const QImage frame = CaptureFrame();
    ASSERT_FALSE(frame.isNull());
    frame.save(QDir::temp().filePath(QStringLiteral("quorvel_render_frame.png")));
    const FrameStats s = Analyse(frame);
    EXPECT_GT(s.lit, 3000) << "no cell in the middle of the frame";
    EXPECT_GT(s.colours, 60) << "the cell is not textured and lit";
    EXPECT_GT(s.barPixels, 1500) << "no charge bar";
    EXPECT_GT(s.elapsedText, 40) << "no elapsed line";
    EXPECT_GT(s.percentText, 15) << "no percent text";

    const uint32_t handovers = RenderThread()->Handovers();
    QPointer<TFDraw> window = FDraw;
    CloseAndWait();
    EXPECT_GE(SystemInfo.RenderFrames, handovers);
    EXPECT_TRUE(window.isNull()) << "the window was not released";
    // DiskWrites is not checked here: at idle priority the load thread may
    // get no processor at all while Mesa's software renderer keeps every
    // core busy (load_memory_test covers it).
}

// Full screen: the window takes the screen's size, the frame is drawn at
// that size, and the cell, the bar and the texts stand where the overlay's
// layout puts them.
TEST_F(RenderWindow, FullScreenDrawsTheWholeScreen)
{
    ASSERT_EQ(QV_GetBatteryPresence(0, &SystemInfo.BatterySlot[0].Present), 0);
    const LoadSettings before = ChosenLoad();
    LoadSettings full = before;
    full.Fullscreen = true;
    SetChosenLoad(full);
    StartLoad(ChosenLoad());
    SetChosenLoad(before);
    ASSERT_TRUE(FDraw);
    EXPECT_TRUE(FDraw->FullScreenWindow());
    QScreen* screen = FDraw->screen();
    ASSERT_TRUE(screen);
    const QSize screenSize = screen->size();
    EXPECT_TRUE(ServeUntil([&] { return FDraw && FDraw->size() == screenSize && FDraw->isExposed(); }, Generous))
        << "window " << FDraw->width() << "x" << FDraw->height() << ", screen " << screenSize.width() << "x"
        << screenSize.height();
    EXPECT_EQ(FDraw->ClientSize(), screenSize);
    const uint32_t frames = SystemInfo.RenderFrames;
    ASSERT_TRUE(ServeUntil([&] { return SystemInfo.RenderFrames >= frames + 10; }, Generous));
    const QImage frame = CaptureFrame();
    ASSERT_FALSE(frame.isNull());
    const qreal dpr = FDraw->devicePixelRatio();
    EXPECT_EQ(frame.size(), QSize(qRound(screenSize.width() * dpr), qRound(screenSize.height() * dpr)));
    frame.save(QDir::temp().filePath(QStringLiteral("quorvel_render_frame_fullscreen.png")));
    const FrameStats s = Analyse(frame);
    EXPECT_GT(s.lit, 3000) << "no cell in the middle of the frame";
    EXPECT_GT(s.colours, 60) << "the cell is not textured and lit";
    EXPECT_GT(s.barPixels, 1500) << "no charge bar at the right edge";
    EXPECT_GT(s.elapsedText, 40) << "no elapsed line";
    EXPECT_GT(s.percentText, 15) << "no percent text";
}

TEST_F(RenderWindow, FramesCountedEqualFramesDrawn)
{
    StartLoad(ChosenLoad());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 5; }, Generous));
    QPointer<OpenGlDraw> render = RenderThread();
    ASSERT_TRUE(render);
    // The thread deletes itself once finished, possibly before the test
    // looks again: its shared state, held here, outlives it.
    const std::shared_ptr<const TFrameRequests> requests = render->Requests();
    std::atomic<bool> ended{false};
    QObject::connect(render.data(), &QThread::finished, render.data(), [&ended] { ended = true; },
                     Qt::DirectConnection);
    StopRenderThread();
    // It ends only once none of its requests is pending any more.
    ASSERT_TRUE(ServeUntil([&] { return ended.load(); }, Generous));
    const uint32_t frames = SystemInfo.RenderFrames;
    EXPECT_EQ(frames, FDraw->FramesShown());
    // The requests in flight at the stop are served without drawing.
    const uint32_t handovers = requests->Served.load();
    EXPECT_GE(handovers, frames);
    EXPECT_LE(handovers, frames + 2);
    ServeUntil([] { return false; }, 300);
    EXPECT_EQ(SystemInfo.RenderFrames, frames) << "frames drawn after the render thread was stopped";
    EXPECT_EQ(requests->Served.load(), handovers) << "a request was still pending when the thread ended";
}

TEST_F(RenderWindow, NoBatteryNoBar)
{
    StartLoad(ChosenLoad());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 10; }, Generous));
    const FrameStats s = Analyse(CaptureFrame());
    EXPECT_GT(s.lit, 3000);
    EXPECT_EQ(s.barPixels, 0);
    EXPECT_GT(s.elapsedText, 40);
    EXPECT_EQ(s.percentText, 0);
}

TEST_F(RenderWindow, PercentNotKnownShowsNoBarAndNoFigure)
{
    // The slot says present, the library finds no battery: percent unknown.
    const QByteArray tree = qgetenv("QVBATTERY_POWER_SUPPLY_DIR");
    const QString empty = g_tmp->filePath(QStringLiteral("empty_power_supply"));
    QDir().mkpath(empty);
    qputenv("QVBATTERY_POWER_SUPPLY_DIR", QFile::encodeName(empty));
    uint8_t percent = 0;
    QV_GetBatteryLifePercent(0, &percent);
    EXPECT_EQ(percent, QV_UNKNOWN_PERCENT);
    SystemInfo.BatterySlot[0].Present = 1;
    StartLoad(ChosenLoad());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 10; }, Generous));
    const FrameStats s = Analyse(CaptureFrame());
    qputenv("QVBATTERY_POWER_SUPPLY_DIR", tree);
    EXPECT_GT(s.lit, 3000);
    EXPECT_EQ(s.barPixels, 0) << "a bar for an unknown percent";
    EXPECT_EQ(s.percentText, 0) << "a figure for an unknown percent";
    EXPECT_GT(s.elapsedText, 40);
}

TEST_F(RenderWindow, ClosingStopsTheLoadThenCallsTheHandler)
{
    int calls = 0;
    SetRenderWindowClosedHandler([&] {
        ++calls;
        ASSERT_TRUE(RenderThread());
        EXPECT_TRUE(RenderThread()->Stopping()) << "render thread not asked to end first";
        ASSERT_TRUE(MemoryThread());
        EXPECT_TRUE(MemoryThread()->Stopping()) << "load thread not asked to end first";
        EXPECT_TRUE(FDraw.isNull()) << "window not released first";
    });
    TestRunning = 1;
    ElapsedTotal = 1234;
    StartLoad(ChosenLoad());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 2; }, Generous));
    CloseAndWait();
    EXPECT_EQ(calls, 1);
    // The run's state belongs to the run control, which the handler calls.
    EXPECT_EQ(TestRunning, 1);
    EXPECT_EQ(ElapsedTotal, 1234u);
    EXPECT_FALSE(LoadThreadsRunning());
    TestRunning = 0;
    ElapsedTotal = 0;
}

TEST_F(RenderWindow, ARunRightAfterAnotherGetsThreadsOfItsOwn)
{
    StartLoad(ChosenLoad());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 2; }, Generous));
    QPointer<OpenGlDraw> oldRender = RenderThread();
    QPointer<MemoryDraw> oldLoad = MemoryThread();
    FDraw->close();
    // Both end; serving only the frame requests keeps their deletion pending.
    QDeadlineTimer limit(Generous);
    while (!oldRender->isFinished() && !limit.hasExpired())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    ASSERT_TRUE(oldRender->wait(Generous));
    ASSERT_TRUE(oldLoad->wait(Generous));
    ASSERT_TRUE(oldRender && oldLoad);
    StartLoad(ChosenLoad());
    ASSERT_TRUE(RenderThread() && MemoryThread());
    EXPECT_NE(RenderThread(), oldRender.data());
    EXPECT_NE(MemoryThread(), oldLoad.data());
    const uint32_t frames = SystemInfo.RenderFrames, disk = SystemInfo.DiskWrites.load();
    EXPECT_TRUE(ServeUntil([&] { return SystemInfo.RenderFrames > frames && SystemInfo.DiskWrites.load() > disk; },
                           Generous))
        << "the new run draws no frames or writes nothing";
    EXPECT_TRUE(LoadThreadsRunning());
}

TEST_F(RenderWindow, TenOpenCloseCycles)
{
    for (int i = 0; i < 10; ++i) {
        StartLoad(ChosenLoad());
        ASSERT_TRUE(FDraw);
        ASSERT_TRUE(FDraw->HasContext());
        const uint32_t frames = SystemInfo.RenderFrames;
        ASSERT_TRUE(ServeUntil([frames] { return SystemInfo.RenderFrames > frames; }, Generous));
        CloseAndWait();
        ASSERT_FALSE(LoadThreadsRunning()) << "cycle " << i;
        ASSERT_TRUE(FDraw.isNull());
    }
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(RenderWindow, StopLoadReleasesTheWindowWithoutClosing)
{
    StartLoad(ChosenLoad());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 2; }, Generous));
    QPointer<TFDraw> window = FDraw;
    StopLoad();
    EXPECT_TRUE(FDraw.isNull());
    EXPECT_TRUE(WaitForLoadThreads(Generous));
    EXPECT_TRUE(ServeUntil([&] { return window.isNull(); }, Generous));
}

TEST_F(RenderWindow, RenderTestCommandPrintsTheCounters)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(RenderTestCommand(1, ChosenLoad()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    unsigned frames = 0, memory = 0, disk = 0;
    double cpu = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "frames=%u memory=%u disk=%u cpu=%lf ", &frames, &memory, &disk, &cpu), 4)
        << out;
    char cpuText[32];
    std::snprintf(cpuText, sizeof cpuText, "%.2f", cpu);
    // Heavy: the render thread and the load thread, no companion work.
    EXPECT_EQ(out, "frames=" + std::to_string(frames) + " memory=" + std::to_string(memory) + " disk=" +
                       std::to_string(disk) + " cpu=" + cpuText +
                       " profile=heavy threads=2 vector=0 memory_bytes=0 disk_bytes_synced=0 disk_bytes_read=0 "
                       "disk_bytes_written=0\n");
    EXPECT_GT(cpu, 0.0) << "the frames took no processor time";
    EXPECT_GT(frames, 0u);
    EXPECT_LE(memory, 12u * disk);
    EXPECT_TRUE(FDraw.isNull());
    EXPECT_FALSE(LoadThreadsRunning());
}

TEST_F(RenderWindow, TheRunsRendererIsTheWindowsContextsFromItsFirstFrame)
{
    // A previous window's strings do not survive into this one's run.
    SystemInfo.RunGpu.Renderer = QStringLiteral("stale renderer");
    SystemInfo.RunGpu.Version = QStringLiteral("stale version");
    StartLoad(ChosenLoad());
    ASSERT_TRUE(FDraw);
    ASSERT_TRUE(FDraw->HasContext());
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 1; }, Generous));
    ASSERT_TRUE(FDraw->MakeCurrent());
    const auto text = [](GLenum name) {
        return QString::fromUtf8(reinterpret_cast<const char*>(glGetString(name)));
    };
    EXPECT_FALSE(SystemInfo.RunGpu.Renderer.isEmpty());
    EXPECT_EQ(SystemInfo.RunGpu.Renderer, text(GL_RENDERER));
    EXPECT_EQ(SystemInfo.RunGpu.Vendor, text(GL_VENDOR));
    EXPECT_EQ(SystemInfo.RunGpu.Version, text(GL_VERSION));
}

// Companions of a run, as guarded pointers.
std::vector<QPointer<CompanionDraw>> Companions()
{
    std::vector<QPointer<CompanionDraw>> out;
    for (CompanionDraw* c : CompanionThreads())
        out.emplace_back(c);
    return out;
}

TEST_F(RenderWindow, MaxStartsCompanionsWithTheRunAndStopsThemWithIt)
{
    ChooseProfile(LoadProfile::Max);
    const int liveSets = WorkingSet::Live();
    StartLoad(ChosenLoad());
    const unsigned count = CompanionCount(AllowedCpuCount());
    std::vector<QPointer<CompanionDraw>> first = Companions();
    ASSERT_EQ(first.size(), count);
    EXPECT_EQ(SystemInfo.LoadThreads, 2 + count);
    ASSERT_TRUE(MemoryThread());
    QPointer<MemoryDraw> firstLoad = MemoryThread();
    EXPECT_TRUE(ServeUntil(
        [] {
            return SystemInfo.RenderFrames >= 2 && SystemInfo.VectorPasses.load() > 0 &&
                   SystemInfo.MemoryBytes.load() > 0 && SystemInfo.DiskBytesSynced.load() > 0;
        },
        Generous))
        << "frames " << SystemInfo.RenderFrames << ", vector " << SystemInfo.VectorPasses.load() << ", memory "
        << SystemInfo.MemoryBytes.load() << ", synced " << SystemInfo.DiskBytesSynced.load();
    for (const QPointer<CompanionDraw>& c : first) {
        ASSERT_TRUE(c);
        EXPECT_TRUE(ServeUntil([&] { return c->SchedulingPolicy() != -1; }, Generous));
        EXPECT_EQ(c->SchedulingPolicy(), SCHED_IDLE);
    }
    EXPECT_EQ(WorkingSet::Live(), liveSets + 1);

    // Closed: every companion is asked to end with the load thread; serving
    // only the frame requests keeps the ended threads' deletion pending.
    FDraw->close();
    for (const QPointer<CompanionDraw>& c : first)
        EXPECT_TRUE(c && c->Stopping());
    QDeadlineTimer limit(Generous);
    while (LoadThreadsRunning() && !limit.hasExpired())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    ASSERT_FALSE(LoadThreadsRunning()) << "a thread outlived the stop";
    for (const QPointer<CompanionDraw>& c : first)
        ASSERT_TRUE(c && c->isFinished());
    EXPECT_EQ(WorkingSet::Live(), liveSets) << "the working set outlived its companions";

    // A run right after gets companions of its own.
    const uint64_t vector = SystemInfo.VectorPasses.load(), memory = SystemInfo.MemoryBytes.load();
    StartLoad(ChosenLoad());
    std::vector<QPointer<CompanionDraw>> second = Companions();
    ASSERT_EQ(second.size(), count);
    for (const QPointer<CompanionDraw>& c : second)
        for (const QPointer<CompanionDraw>& old : first)
            EXPECT_NE(c.data(), old.data());
    EXPECT_NE(MemoryThread(), firstLoad.data());
    EXPECT_TRUE(ServeUntil(
        [&] { return SystemInfo.VectorPasses.load() > vector && SystemInfo.MemoryBytes.load() > memory; }, Generous))
        << "the new companions do no work";
    CloseAndWait();
    EXPECT_FALSE(LoadThreadsRunning());
    EXPECT_TRUE(ServeUntil(
        [&] {
            for (const auto* list : {&first, &second})
                for (const QPointer<CompanionDraw>& c : *list)
                    if (c)
                        return false;
            return true;
        },
        Generous))
        << "companion objects not freed";
    EXPECT_EQ(WorkingSet::Live(), liveSets);
}

TEST_F(RenderWindow, LightDrawsAStillFrameWithoutLoadThreads)
{
    ChooseProfile(LoadProfile::Light);
    StartLoad(ChosenLoad());
    ASSERT_TRUE(RenderThread());
    EXPECT_EQ(MemoryThread(), nullptr);
    EXPECT_TRUE(CompanionThreads().empty());
    EXPECT_EQ(SystemInfo.LoadThreads, 1u);
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 1; }, Generous));
    const float angle = RenderScene().SpinAngle;
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 3; }, Generous));
    EXPECT_EQ(RenderScene().SpinAngle, angle) << "the still frame turns";
    const QImage frame = CaptureFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(Analyse(frame).elapsedText, 40) << "no overlay text";
    CloseAndWait();
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 0u);
    EXPECT_EQ(SystemInfo.MemoryWork.load(), 0u);
    EXPECT_EQ(SystemInfo.VectorPasses.load(), 0u);

    // The next heavy run turns the cell again.
    ChooseProfile(LoadProfile::Heavy);
    StartLoad(ChosenLoad());
    ASSERT_TRUE(MemoryThread());
    const uint32_t frames = SystemInfo.RenderFrames;
    ASSERT_TRUE(ServeUntil([&] { return SystemInfo.RenderFrames >= frames + 3; }, Generous));
    EXPECT_NE(RenderScene().SpinAngle, angle);
}

TEST_F(RenderWindow, AFrameIntervalEndsAtOnceOnStop)
{
    StartLoad(ChosenLoad()); // the window; its own render thread is stopped first
    StopRenderThread();
    StopMemoryThread();
    ASSERT_TRUE(WaitForLoadThreads(Generous));
    // An hour between frames: only Stop() can end the wait.
    QPointer<OpenGlDraw> slow = new OpenGlDraw(RenderScene(), 3600 * 1000);
    const uint32_t frames = SystemInfo.RenderFrames;
    slow->start();
    ASSERT_TRUE(ServeUntil([&] { return slow->Handovers() >= 1; }, Generous));
    slow->Stop();
    QDeadlineTimer limit(Generous);
    // The thread deletes itself once finished, possibly within these events.
    while (slow && !slow->isFinished() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(!slow || slow->isFinished()) << "the wait for the next frame outlived Stop()";
    if (slow) {
        EXPECT_EQ(slow->Handovers(), 1u);
    }
    EXPECT_LE(SystemInfo.RenderFrames, frames + 1);
    EXPECT_TRUE(ServeUntil([&] { return slow.isNull(); }, Generous));
    // The window goes within the test, its run's threads having gone.
    QPointer<TFDraw> window = FDraw.data();
    ReleaseRenderWindow();
    EXPECT_TRUE(ServeUntil([&] { return window.isNull(); }, Generous));
}

// Run by its own CTest entries with QT_XCB_GL_INTEGRATION=none (X) or
// QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none (Wayland), which leave the
// window system without OpenGL.
TEST(NoContext, MessageOnceAndOverlayOnlyFrames)
{
    if (!g_haveDisplay || (qgetenv("QT_XCB_GL_INTEGRATION") != "none" &&
                           qgetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") != "none"))
        GTEST_SKIP() << "needs a display and QT_XCB_GL_INTEGRATION=none or QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none";
    g_messages.clear();
    SystemInfo.RenderFrames = 0;
    SystemInfo.RunGpu.Renderer = QStringLiteral("an earlier window's renderer");
    StartLoad(ChosenLoad());
    ASSERT_TRUE(FDraw);
    EXPECT_FALSE(FDraw->HasContext());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], QStringLiteral("Unable to find suitable pixel format"));
    // What a run and --render-test go by.
    EXPECT_EQ(FDraw->Failure(), g_messages[0]);
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 2; }, Generous));
    FDraw->CaptureNextFrame();
    ASSERT_TRUE(ServeUntil([] { return !FDraw->CapturedFrame().isNull(); }, Generous));
    const FrameStats s = Analyse(FDraw->CapturedFrame());
    EXPECT_GT(s.elapsedText, 40) << "no overlay text";
    EXPECT_TRUE(SystemInfo.RunGpu.Renderer.isEmpty()) << "no context drew";
    CloseAndWait();
    EXPECT_EQ(g_messages.size(), 1u);
}

// --render-test without a context: its window's message once, exit status
// 1 at once (no wait for its seconds), no figures on stdout, the window and
// the threads gone.
TEST(NoContext, RenderTestFailsAtOnce)
{
    if (!g_haveDisplay || (qgetenv("QT_XCB_GL_INTEGRATION") != "none" &&
                           qgetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") != "none"))
        GTEST_SKIP() << "needs a display and QT_XCB_GL_INTEGRATION=none or QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none";
    g_messages.clear();
    testing::internal::CaptureStdout();
    const int rc = RenderTestCommand(3600, ChosenLoad());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "");
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], QStringLiteral("Unable to find suitable pixel format"));
    EXPECT_TRUE(FDraw.isNull());
    EXPECT_TRUE(WaitForLoadThreads(Generous));
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
// Mesa's driver keeps a few blocks in its own globals; unloaded at exit,
// they would look leaked.  Keep it mapped so the leak check at exit
// reports only real leaks.
static void PinMesaDriver()
{
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/libgallium_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
}
#else
static void PinMesaDriver() {}
#endif

int main(int argc, char** argv)
{
    PinMesaDriver();
    g_haveDisplay = qvtest::ChooseTestDisplay();
    // The battery the library sees, set before its first call: discharging
    // at 75 %, mains offline.
    QTemporaryDir tmp;
    g_tmp = &tmp;
    const qvtest::FixtureTree supplies({qvtest::Mains(false), qvtest::ThreeQuarterBattery()});
    supplies.Use();
    qvpaths::SetLoadFilePath(tmp.filePath(QStringLiteral("cache/delete.me")));
    // The fixed 800 x 600 window and the screen left alone, unless a test
    // chooses otherwise.
    SetChosenLoad(ResolveLoadSettings(LoadRequest{LoadProfile::Heavy, {}, {}, {}}));

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LoadLanguageFrom(tmp.filePath(QStringLiteral("none.ini")), QStringLiteral("English")); // the defaults
    SetLoadMessageHandler(&Record);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    ShutdownLoad();
    return rc;
}
