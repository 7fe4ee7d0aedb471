#include "load/LoadRun.h"

#include "core/qvVars.h"
#include "load/CompanionKernels.h"
#include "load/Companions.h"
#include "load/RenderWindow.h"
#include "load/RenderThread.h"
#include "load/MemoryLoad.h"
#include "platform/SignalQuit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <optional>
#include <vector>

namespace {

// The load's own state: one instance, from the first run to exit.  The
// render window itself is FDraw.
struct TLoad {
    QPointer<OpenGlDraw> RenderThread;
    QPointer<MemoryDraw> MemoryThread;
    std::vector<QPointer<CompanionDraw>> Companions;       // the current run's
    std::vector<QPointer<CompanionDraw>> EndingCompanions; // earlier runs', still ending
    TRenderScene Scene;
    std::function<void()> ClosedHandler;
    bool ExitHooked = false;
};

TLoad& Load()
{
    static TLoad load;
    return load;
}

// The light profile's render thread asks for one frame a second.
constexpr int StillFrameIntervalMs = 1000;

bool Running(const QThread* t)
{
    return t && !t->isFinished();
}

// Whether a companion of the current run still works: started and not
// asked to end.
bool CompanionsActive(const TLoad& l)
{
    for (const QPointer<CompanionDraw>& c : l.Companions)
        if (c && !c->Stopping() && !c->isFinished())
            return true;
    return false;
}

void StartCompanions(TLoad& l)
{
    const unsigned count = CompanionCount(AllowedCpuCount());
    auto set = std::make_shared<WorkingSet>(WorkingSetBytes(CurrentCpuCacheDir()), count);
    if (!set->Data())
        set.reset(); // no memory for the sweep: vector work only
    // Threads of a previous run that are still ending keep their own
    // working set and end by themselves; the load still waits for them.
    std::erase_if(l.EndingCompanions, [](const QPointer<CompanionDraw>& c) { return c.isNull(); });
    for (const QPointer<CompanionDraw>& c : l.Companions)
        if (c)
            l.EndingCompanions.push_back(c);
    l.Companions.clear();
    for (unsigned i = 0; i < count; ++i) {
        auto* c = new CompanionDraw(set, i);
        l.Companions.emplace_back(c);
        c->start();
    }
}

} // namespace

OpenGlDraw* RenderThread()
{
    return Load().RenderThread.data();
}

MemoryDraw* MemoryThread()
{
    return Load().MemoryThread.data();
}

TRenderScene& RenderScene()
{
    return Load().Scene;
}

std::vector<CompanionDraw*> CompanionThreads()
{
    std::vector<CompanionDraw*> out;
    for (const QPointer<CompanionDraw>& c : Load().Companions)
        if (c)
            out.push_back(c.data());
    return out;
}

void StartLoad(const LoadSettings& load)
{
    TLoad& l = Load();
    if (!l.ExitHooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &ShutdownLoad);
        l.ExitHooked = true;
    }
    if (!FDraw) {
        FDraw = new TFDraw(l.Scene, load.Fullscreen, &RenderWindowClosing);
        FDraw->ShowForRun();
    }
    // A thread of the previous run that is still finishing (or has ended,
    // its deletion still pending) ends by itself; this run gets its own.
    const LoadProfile profile = load.Profile;
    if (!l.RenderThread || l.RenderThread->Stopping() || l.RenderThread->isFinished()) {
        l.Scene.OverlayEstimateTick = GetTickCount32();
        l.Scene.Still = profile == LoadProfile::Light;
        l.RenderThread = new OpenGlDraw(l.Scene, l.Scene.Still ? StillFrameIntervalMs : 0);
        l.RenderThread->start();
    }
    if (profile != LoadProfile::Light &&
        (!l.MemoryThread || l.MemoryThread->Stopping() || l.MemoryThread->isFinished())) {
        l.MemoryThread = new MemoryDraw;
        l.MemoryThread->SetDeviceLoad(profile == LoadProfile::Max);
        l.MemoryThread->start();
    }
    if (profile == LoadProfile::Max && !CompanionsActive(l))
        StartCompanions(l);
    uint32_t threads = 0;
    if (Running(l.RenderThread) && !l.RenderThread->Stopping())
        ++threads;
    if (Running(l.MemoryThread) && !l.MemoryThread->Stopping())
        ++threads;
    for (const QPointer<CompanionDraw>& c : l.Companions)
        if (Running(c) && !c->Stopping())
            ++threads;
    SystemInfo.LoadThreads = threads;
}

void StopRenderThread()
{
    if (OpenGlDraw* t = RenderThread())
        t->Stop();
}

void StopMemoryThread()
{
    if (MemoryDraw* t = MemoryThread())
        t->Stop();
    for (CompanionDraw* c : CompanionThreads())
        c->Stop();
}

void ReleaseRenderWindow()
{
    if (TFDraw* w = FDraw.data()) {
        FDraw = nullptr;
        w->deleteLater();
    }
}

void StopLoad()
{
    StopRenderThread();
    StopMemoryThread();
    ReleaseRenderWindow();
}

void SetRenderWindowClosedHandler(std::function<void()> handler)
{
    Load().ClosedHandler = std::move(handler);
}

void RenderWindowClosing(TFDraw* window)
{
    StopRenderThread();
    StopMemoryThread();
    if (FDraw == window)
        FDraw = nullptr;
    window->deleteLater();
    // A copy: the handler may set another one.
    if (const std::function<void()> handler = Load().ClosedHandler)
        handler();
}

bool LoadThreadsRunning()
{
    const TLoad& l = Load();
    if (Running(l.RenderThread) || Running(l.MemoryThread))
        return true;
    for (const auto* list : {&l.Companions, &l.EndingCompanions})
        for (const QPointer<CompanionDraw>& c : *list)
            if (Running(c))
                return true;
    return false;
}

bool WaitForLoadThreads(int timeoutMs)
{
    TLoad& l = Load();
    QDeadlineTimer deadline(timeoutMs);
    std::optional<QDeadlineTimer> quitDeadline;
    // The render thread may be waiting for the main thread to serve its
    // frame requests: keep serving events instead of blocking on it.
    while (LoadThreadsRunning()) {
        if (!quitDeadline && QuitSignalReceived())
            quitDeadline = QDeadlineTimer(500);
        if (deadline.hasExpired() || (quitDeadline && quitDeadline->hasExpired()))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (l.RenderThread)
            l.RenderThread->wait(2);
        if (l.MemoryThread)
            l.MemoryThread->wait(2);
        for (const auto* list : {&l.Companions, &l.EndingCompanions})
            for (const QPointer<CompanionDraw>& c : *list)
                if (c && !c->isFinished())
                    c->wait(1);
    }
    return true;
}

void ShutdownLoad()
{
    TLoad& l = Load();
    StopRenderThread();
    StopMemoryThread();
    WaitForLoadThreads(30000);
    if (l.RenderThread && l.RenderThread->isFinished() && l.RenderThread->wait())
        delete l.RenderThread.data();
    if (l.MemoryThread && l.MemoryThread->isFinished() && l.MemoryThread->wait())
        delete l.MemoryThread.data();
    for (auto* list : {&l.Companions, &l.EndingCompanions}) {
        for (const QPointer<CompanionDraw>& c : *list)
            if (c && c->isFinished() && c->wait())
                delete c.data();
        list->clear();
    }
    delete FDraw.data();
    FDraw = nullptr;
}
