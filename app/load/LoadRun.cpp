/*
 * Starts, measures and stops the work a test run puts on the machine, with its state held in the
 * single TLoad that Load() returns. StartLoad takes one of three paths by profile: a clip, a
 * browser, or the render window with its threads. Timers poll the clip's and the browser's
 * statistics and add their growth to SystemInfo. Stopping threads is a request, not a wait, so
 * threads of an earlier run may still be ending when the next begins; WaitForLoadThreads is the
 * place that waits. ShutdownLoad, hooked to the application's quit, waits, then deletes what is
 * left.
 */
#include "load/LoadRun.h"

#include "core/qvVars.h"
#include "load/CompanionKernels.h"
#include "load/Companions.h"
#include "load/RenderWindow.h"
#include "load/RenderThread.h"
#include "load/MemoryLoad.h"
#include "load/VideoPlayback.h"
#include "load/WebBrowseBasics.h"
#include "load/WebPageServer.h"
#if QV_HAVE_WEB
#include "load/WebBrowse.h"
#endif
#include "durable/Durable.h"
#include "platform/Diag.h"
#include "platform/Guarded.h"
#include "platform/Paths.h"
#include "platform/SignalQuit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

#include <optional>
#include <vector>

namespace {

// The load's own state: one instance, from the first run to exit.  The
// render window itself is FDraw.
struct TLoad {
    // The thread pointers are QPointers because the threads delete themselves: a pointer turns
    // null when its thread object goes, so it must be tested before each use.
    QPointer<OpenGlDraw> RenderThread;
    QPointer<MemoryDraw> MemoryThread;
    std::vector<QPointer<CompanionDraw>> Companions;       // the current run's
    std::vector<QPointer<CompanionDraw>> EndingCompanions; // earlier runs', still ending
    TRenderScene Scene;
    std::function<void()> ClosedHandler;
    std::function<void(const QString&)> FailedHandler;
    // Keeps aboutToQuit connected once however many runs start. It stays false while there is no
    // application object, so a later StartLoad tries again.
    bool ExitHooked = false;
    // The video profile's playback, its counters' last reading (added to
    // the run's counters as they grow) and why it cannot go on.
    std::unique_ptr<VideoPlayback> Video;
    std::unique_ptr<QTimer> VideoCount;
    // The baseline CountVideo subtracts; it must go back to zero with each new playback, or that
    // playback's first frames would go uncounted.
    VideoStats VideoSeen;
    // Shared by the video and web profiles and cleared when either starts; the render window keeps
    // its own message, which LoadFailure looks at first.
    QString Failure;
    // The web profile's browser, the server of the built-in page set, the
    // counters' last reading and the browser's lines for the run's log.
#if QV_HAVE_WEB
    std::unique_ptr<WebBrowse> Web;
    WebStats WebSeen;
#endif
    // Set for the built-in page set alone; a run with the user's own URL list leaves it null.
    std::unique_ptr<WebPageServer> PageServer;
    std::unique_ptr<QTimer> WebCount;
    std::vector<QString> WebLines;
};

TLoad& Load()
{
    static TLoad load;
    return load;
}

// The light profile's render thread asks for one frame a second.
constexpr int StillFrameIntervalMs = 1000;

// QThread::isFinished is also false for a thread not yet started, so an existing thread object
// counts as running from its creation until its end.
bool Running(const QThread* t)
{
    return t && !t->isFinished();
}

// Whether a companion of the current run still works: started and not
// asked to end.
bool CompanionsActive(const TLoad& l)
{
    // One working companion is enough for true: StartLoad then leaves the set as it is and does
    // not top it up to the full count.
    for (const QPointer<CompanionDraw>& c : l.Companions)
        if (c && !c->Stopping() && !c->isFinished())
            return true;
    return false;
}

void StartCompanions(TLoad& l)
{
    // The companions are given one working set through a shared_ptr, so its memory lasts as long
    // as the last holder, even after a later run has made another.
    const unsigned count = CompanionCount(AllowedCpuCount());
    auto set = std::make_shared<WorkingSet>(WorkingSetBytes(CurrentCpuCacheDir()), count);
    if (!set->Data())
        set.reset(); // no memory for the sweep: vector work only
    // Threads of a previous run that are still ending keep their own
    // working set and end by themselves; the load still waits for them.
    std::erase_if(l.EndingCompanions, [](const QPointer<CompanionDraw>& c) { return c.isNull(); });
    // Companions of the previous run that still exist move to the ending list before the current
    // one is cleared; without this, LoadThreadsRunning would no longer see them. Dropping the null
    // entries first keeps that list from growing run after run.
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

// The playback's progress into the run's counters: frames shown into
// RenderFrames (the frames column and the render counter of every
// profile), the dropped frames and the loops into the video's own.
void CountVideo(TLoad& l)
{
    if (!l.Video)
        return;
    const VideoStats s = l.Video->Stats();
    // Adds just the growth since the last reading: 120 frames seen and 135 now adds 15. Should a
    // count drop, say from 500 to 20, the max gives 0, where casting -480 to uint32_t would add
    // 4294966816; the lower reading then becomes the new baseline.
    SystemInfo.RenderFrames += uint32_t(std::max(0LL, s.FramesShown - l.VideoSeen.FramesShown));
    SystemInfo.VideoDropped += uint32_t(std::max(0LL, s.FramesDropped - l.VideoSeen.FramesDropped));
    SystemInfo.VideoLoops += uint32_t(std::max(0, s.Loops - l.VideoSeen.Loops));
    l.VideoSeen = s;
}

// The playback's end: its counters taken, its pipeline and window gone.
void EndVideo(TLoad& l)
{
    if (!l.Video)
        return;
    // A last reading before the stop, so that the frames since the last timer tick are not lost.
    CountVideo(l);
    l.VideoCount.reset();
    l.Video->Stop();
    // Not deleted here: this may run in one of the playback's own signals.
    l.Video.release()->deleteLater();
}

// Reached from the playback's failed signal, also during StartVideo's wait for the decoder. A
// signal that comes after the playback was ended finds Video null and changes nothing.
void VideoFailed(const QString& message)
{
    TLoad& l = Load();
    if (!l.Video)
        return;
    // Stored before the handler is called, so that LoadFailure already gives the message there.
    l.Failure = message;
    EndVideo(l);
    if (const std::function<void(const QString&)> handler = l.FailedHandler)
        handler(message);
}

// Takes the same way as a failure but leaves Failure alone: a window closed by the user ends the
// run through ClosedHandler, as closing the render window does.
void VideoWindowClosed()
{
    TLoad& l = Load();
    if (!l.Video)
        return;
    EndVideo(l);
    if (const std::function<void()> handler = l.ClosedHandler)
        handler();
}

void StartVideo(TLoad& l, const LoadSettings& load)
{
    // Returns before anything is reset, so a playback under way keeps its record and its counting
    // baseline.
    if (l.Video)
        return;
    SystemInfo.RunVideo.reset();
    l.Failure.clear();
    l.VideoSeen = VideoStats{};
    VideoSettings s;
    s.File = load.VideoFile.empty() ? DefaultClipPath() : QString::fromStdString(load.VideoFile);
    s.Decoder = load.Decoder;
    s.Audio = load.VideoAudio;
    s.FullScreen = load.Fullscreen;
    s.Width = 800;
    s.Height = 600;
    l.Video = std::make_unique<VideoPlayback>(s);
    // Connected before Start, so that a failure during the start or the wait below is heard. The
    // playback is also the context object, so the connections go when it is deleted.
    QObject::connect(l.Video.get(), &VideoPlayback::failed, l.Video.get(), [](const QString& message) {
        Guarded("video playback failure", [&message] { VideoFailed(message); });
    });
    QObject::connect(l.Video.get(), &VideoPlayback::windowClosed, l.Video.get(),
                     [] { Guarded("video window close", [] { VideoWindowClosed(); }); });
    if (const Expected<void> started = l.Video->Start(); !started) {
        // A failed start is told through Failure alone, without calling FailedHandler; the caller
        // asks LoadFailure once StartLoad has returned.
        l.Failure = started.error().Text;
        l.Video.reset();
        return;
    }
    // Until the pipeline has chosen its decoder (a fraction of a second;
    // a pipeline that cannot play says so sooner): the run's records name
    // it from their first line.
    QDeadlineTimer deadline(VideoPlayback::StallMs);
    // Video is tested first because the events served here may run VideoFailed or
    // VideoWindowClosed, which set it to null. If the deadline passes without a decoder name, the
    // run goes on and its record carries an empty name.
    while (l.Video && l.Failure.isEmpty() && l.Video->DecoderName().isEmpty() && !deadline.hasExpired() &&
           !QuitSignalReceived())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // The playback ended during the wait and its handler has already been called, so there is
    // nothing left to record; RunVideo stays empty.
    if (!l.Video)
        return;
    VideoRecord r;
    const ClipInfo& clip = l.Video->Clip();
    r.Clip = QFileInfo(s.File).fileName().toStdString();
    r.Codec = clip.Codec.toStdString();
    r.Width = clip.Width;
    r.Height = clip.Height;
    // The cast comes before the division to keep the fraction: 30000/1001 gives about 29.97, not
    // 29. A denominator of zero gives a rate of 0.
    r.FrameRate = clip.FrameRateDen > 0 ? double(clip.FrameRateNum) / clip.FrameRateDen : 0;
    r.Bitrate = clip.Bitrate;
    r.Decoder = l.Video->DecoderName().toStdString();
    r.Hardware = l.Video->DecoderIsHardware();
    r.Sink = l.Video->SinkName().toStdString();
    r.Audio = s.Audio;
    SystemInfo.RunVideo = r;
    // The software decoder is a wish the pipeline may not follow; the run goes on, and the
    // record's Hardware field shows what was really used.
    if (load.Decoder == VideoDecoder::Software && r.Hardware)
        Diag("video decoder software: the pipeline chose %s all the same", r.Decoder.c_str());
    l.VideoCount = std::make_unique<QTimer>();
    // Four readings a second; EndVideo takes the rest.
    l.VideoCount->setInterval(250);
    QObject::connect(l.VideoCount.get(), &QTimer::timeout, [] { CountVideo(Load()); });
    l.VideoCount->start();
}

// The built-in page set's pages in schedule order (its pages.txt, one
// path a line), as the server's URLs; a failure saying why.
Expected<std::vector<QUrl>> BuiltInPages(const WebPageServer& server)
{
    const QString list = BuiltInPageSetDir() + QStringLiteral("/pages.txt");
    durable::ReadRules rules;
    // The list itself must not be a symbolic link, and at most 1 MiB of it is accepted.
    rules.followLinks = false;
    rules.limit = 1 << 20;
    const durable::ReadResult read = durable::ReadFile(QFile::encodeName(list).toStdString(), rules);
    if (!read.Ok())
        return Failure{QStringLiteral("the built-in page set is missing: %1 cannot be read").arg(list)};
    std::vector<QUrl> pages;
    for (const QByteArray& line : QByteArray::fromStdString(read.data).split('\n')) {
        // Trimming also removes the carriage return of a list with Windows line ends. Blank lines
        // and those starting with # are passed over.
        const QByteArray path = line.trimmed();
        if (path.isEmpty() || path.startsWith('#'))
            continue;
        // The server serves nothing outside the set whatever the line says.
        if (const std::optional<QString> rel = SafeRelativePath("/" + path))
            pages.push_back(server.UrlFor(*rel));
    }
    // Lines that SafeRelativePath rejects are dropped without a message, so a list holding only
    // such lines or comments ends here as well.
    if (pages.empty())
        return Failure{QStringLiteral("the built-in page set lists no page: %1").arg(list)};
    return pages;
}

#if QV_HAVE_WEB
// Works by differences from WebSeen, as CountVideo does, except for the load times, which describe
// all pages so far and therefore replace the earlier value instead of adding to it.
void CountWeb(TLoad& l)
{
    if (!l.Web)
        return;
    const WebStats s = l.Web->Stats();
    SystemInfo.WebPagesLoaded += uint32_t(std::max(0LL, s.PagesLoaded - l.WebSeen.PagesLoaded));
    SystemInfo.WebPagesFailed += uint32_t(std::max(0LL, s.PagesFailed - l.WebSeen.PagesFailed));
    SystemInfo.WebCrashes += uint32_t(std::max(0, s.Crashes - l.WebSeen.Crashes));
    SystemInfo.WebScrollSteps += uint32_t(std::max(0LL, s.ScrollSteps - l.WebSeen.ScrollSteps));
    // Until a page has been timed there is no median to show, and the fields are left untouched.
    if (s.LoadTimes.Count > 0) {
        SystemInfo.WebLoadMedianMs = uint32_t(std::lround(s.LoadTimes.MedianMs));
        SystemInfo.WebLoadP90Ms = uint32_t(std::lround(s.LoadTimes.P90Ms));
    }
    l.WebSeen = s;
}
#endif

// Copes with any part missing: no browser, a server without a browser after a failed start, or
// neither when another profile ran.
void EndWeb(TLoad& l)
{
#if QV_HAVE_WEB
    if (l.Web) {
        // Takes the last counts while the browser is still there. It is stopped before the page
        // server, so it does not go on asking for pages from a server that is gone, and deleted
        // later because this may run inside one of its own signals.
        CountWeb(l);
        l.WebCount.reset();
        l.Web->Stop();
        l.Web.release()->deleteLater();
    }
#endif
    if (l.PageServer) {
        l.PageServer->Stop();
        l.PageServer.reset();
    }
}

#if QV_HAVE_WEB
void WebFailed(const QString& message)
{
    TLoad& l = Load();
    if (!l.Web)
        return;
    // Set before EndWeb and the handler, for the same reason as in VideoFailed.
    l.Failure = message;
    EndWeb(l);
    if (const std::function<void(const QString&)> handler = l.FailedHandler)
        handler(message);
}

void WebWindowClosed()
{
    TLoad& l = Load();
    if (!l.Web)
        return;
    EndWeb(l);
    if (const std::function<void()> handler = l.ClosedHandler)
        handler();
}
#endif

void StartWeb(TLoad& l, const LoadSettings& load)
{
    SystemInfo.RunWeb.reset();
    l.Failure.clear();
#if QV_HAVE_WEB
    if (l.Web)
        return;
    l.WebSeen = WebStats{};
    WebRecord record;
    std::vector<QUrl> pages;
    if (load.WebPagesFile.empty()) {
        // The server starts before the page list is read, since BuiltInPages builds the URLs
        // through it.
        l.PageServer = std::make_unique<WebPageServer>();
        if (const Expected<void> served = l.PageServer->Start(BuiltInPageSetDir()); !served) {
            l.Failure = QStringLiteral("the built-in page set cannot be served: ") + served.error().Text;
            l.PageServer.reset();
            return;
        }
        Expected<std::vector<QUrl>> set = BuiltInPages(*l.PageServer);
        if (!set) {
            l.Failure = set.error().Text;
            // No browser exists yet; this stops the server just started.
            EndWeb(l);
            return;
        }
        pages = std::move(*set);
        record.PageSet = "built-in";
    } else {
        Expected<std::vector<QUrl>> list = ReadWebPages(QString::fromStdString(load.WebPagesFile));
        if (!list) {
            l.Failure = list.error().Text;
            return;
        }
        pages = std::move(*list);
        // The record names the user's list by its file name, without the folder.
        record.PageSet = QFileInfo(QString::fromStdString(load.WebPagesFile)).fileName().toStdString();
    }
    // The engine's sandbox: off for root alone, said once.
    DisableWebSandboxForRoot();
    WebSettings s;
    s.Pages = pages;
    s.FullScreen = load.Fullscreen;
    s.Width = 800;
    s.Height = 600;
    s.ProfileFolder = qvpaths::WebCacheDir();
    record.Urls = unsigned(pages.size());
    record.PageSeconds = s.PageMs / 1000;
    record.Engine = WebEngineVersion().toStdString();
    l.Web = std::make_unique<WebBrowse>(s);
    QObject::connect(l.Web.get(), &WebBrowse::failed, l.Web.get(), [](const QString& message) {
        Guarded("web browsing failure", [&message] { WebFailed(message); });
    });
    QObject::connect(l.Web.get(), &WebBrowse::windowClosed, l.Web.get(),
                     [] { Guarded("web window close", [] { WebWindowClosed(); }); });
    QObject::connect(l.Web.get(), &WebBrowse::logLine, l.Web.get(), [](const QString& line) {
        std::vector<QString>& lines = Load().WebLines;
        if (lines.size() < 1000) // a few a page at most; the rest dropped until taken
            lines.push_back(line);
    });
    if (const Expected<void> started = l.Web->Start(); !started) {
        l.Failure = started.error().Text;
        // The browser is deleted directly, so the EndWeb after it takes no counts and has just the
        // page server, if there is one, to stop.
        l.Web.reset();
        EndWeb(l);
        return;
    }
    // Published once the start has succeeded, so a failed start leaves no record of a web run.
    // Unlike StartVideo, this does not wait for the first page.
    SystemInfo.RunWeb = record;
    l.WebCount = std::make_unique<QTimer>();
    l.WebCount->setInterval(250);
    QObject::connect(l.WebCount.get(), &QTimer::timeout, [] { CountWeb(Load()); });
    l.WebCount->start();
#else
    (void)load;
    l.Failure = QStringLiteral("this build has no web profile: ") + MissingWebParts();
#endif
}

} // namespace

QString BuiltInPageSetDir()
{
    return qvpaths::DataFile(QStringLiteral("web"));
}

// Starts nothing. A user's list is read through and dropped, then read again by StartWeb; for the
// built-in set only the presence of pages.txt is checked, so an empty one shows up at the start of
// the run.
Expected<void> CheckWebLoad(const LoadSettings& load)
{
    if (const QString missing = MissingWebParts(); !missing.isEmpty())
        return Failure{QStringLiteral("the web profile needs what this build lacks: ") + missing};
    if (!load.WebPagesFile.empty()) {
        if (const Expected<std::vector<QUrl>> list = ReadWebPages(QString::fromStdString(load.WebPagesFile)); !list)
            return list.error();
        return {};
    }
    if (!QFileInfo(BuiltInPageSetDir() + QStringLiteral("/pages.txt")).isFile())
        return Failure{QStringLiteral("the built-in page set is missing: no %1/pages.txt").arg(BuiltInPageSetDir())};
    return {};
}

std::optional<QString> TakeWebLogLine()
{
    std::vector<QString>& lines = Load().WebLines;
    if (lines.empty())
        return std::nullopt;
    // Copied before the erase, which would destroy the front element. Lines come out oldest first,
    // and taking them makes room below the limit of 1000.
    QString line = lines.front();
    lines.erase(lines.begin());
    return line;
}

QString DefaultClipPath()
{
    return qvpaths::DataFile(QStringLiteral("video/") + QLatin1String(kDefaultClipName));
}

Expected<void> CheckVideoLoad(const LoadSettings& load)
{
    // The elements are looked for before the clip is probed, so that a missing one is named by
    // itself and not reported as a fault of the clip.
    if (const QString missing = MissingVideoParts(); !missing.isEmpty())
        return Failure{QStringLiteral("the video profile needs GStreamer elements this machine lacks: ") + missing};
    const QString file = load.VideoFile.empty() ? DefaultClipPath() : QString::fromStdString(load.VideoFile);
    if (const Expected<ClipInfo> clip = ProbeClip(file); !clip)
        return clip.error();
    return {};
}

QString LoadFailure()
{
    if (FDraw && !FDraw->Failure().isEmpty())
        return FDraw->Failure();
    return Load().Failure;
}

VideoPlayback* VideoLoad()
{
    return Load().Video.get();
}

void SetLoadFailedHandler(std::function<void(const QString&)> handler)
{
    Load().FailedHandler = std::move(handler);
}

// Not null does not mean working: a thread that was asked to stop stays here until its object is
// deleted, which is why StartLoad also tests Stopping and isFinished.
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
    // Companions of earlier runs are left out. These are plain pointers that do not turn null when
    // a companion goes, so use them at once and do not keep them.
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
    if (load.Profile == LoadProfile::Video) {
        // No scene, no load thread, no companions: the clip alone.
        StartVideo(l, load);
        SystemInfo.LoadThreads = 0;
        return;
    }
    if (load.Profile == LoadProfile::Web) {
        // The browser alone, its own processes doing the work.
        StartWeb(l, load);
        SystemInfo.LoadThreads = 0;
        return;
    }
    SystemInfo.RunVideo.reset();
    SystemInfo.RunWeb.reset();
    if (!FDraw) {
        FDraw = new TFDraw(l.Scene, load.Fullscreen, &RenderWindowClosing);
        FDraw->ShowForRun();
    }
    // A thread of the previous run that is still finishing (or has ended,
    // its deletion still pending) ends by itself; this run gets its own.
    const LoadProfile profile = load.Profile;
    if (!l.RenderThread || l.RenderThread->Stopping() || l.RenderThread->isFinished()) {
        // The scene is set up before the thread that is given it starts. For light, Still is true
        // and the interval 1000 ms; the other profiles pass 0.
        l.Scene.OverlayEstimateTick = GetTickCount32();
        l.Scene.Still = profile == LoadProfile::Light;
        l.RenderThread = new OpenGlDraw(l.Scene, l.Scene.Still ? StillFrameIntervalMs : 0);
        l.RenderThread->start();
    }
    // The same three cases as for the render thread call for a new one: none there, one asked to
    // stop, or one already finished.
    if (profile != LoadProfile::Light &&
        (!l.MemoryThread || l.MemoryThread->Stopping() || l.MemoryThread->isFinished())) {
        l.MemoryThread = new MemoryDraw;
        // Set between creation and start, so the thread's first pass already knows whether to load
        // the device.
        l.MemoryThread->SetDeviceLoad(profile == LoadProfile::Max);
        l.MemoryThread->start();
    }
    if (profile == LoadProfile::Max && !CompanionsActive(l))
        StartCompanions(l);
    // Counts what works now, including parts that an earlier call started and this one left alone:
    // the render thread, the memory thread and 8 companions give 10. Threads asked to stop are not
    // counted.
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
    // The companions have no stop step of their own; they end with the memory thread.
    for (CompanionDraw* c : CompanionThreads())
        c->Stop();
}

void ReleaseRenderWindow()
{
    // Both calls return at once when their profile is not the one running, so this step serves
    // every profile.
    EndVideo(Load());
    EndWeb(Load());
    if (TFDraw* w = FDraw.data()) {
        // Cleared now though the window is deleted later, so that a StartLoad before the deletion
        // makes a new window instead of using the one about to go.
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
    // Another window may have taken its place by now; that one must stay in FDraw.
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
    // Set once, at the first pass that sees the signal; setting it again on each pass would push
    // the limit out for ever. With a 30000 ms timeout and a signal after 2 s, the wait ends at
    // about 2.5 s; an earlier main deadline still wins.
    std::optional<QDeadlineTimer> quitDeadline;
    // The render thread may be waiting for the main thread to serve its
    // frame requests: keep serving events instead of blocking on it.
    while (LoadThreadsRunning()) {
        if (!quitDeadline && QuitSignalReceived())
            quitDeadline = QDeadlineTimer(500);
        if (deadline.hasExpired() || (quitDeadline && quitDeadline->hasExpired()))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Tested again after processEvents, which may have deleted the thread. The waits are short
        // so that events are served often; with 16 companions still busy a pass spends about 20 ms
        // waiting, and the deadlines are looked at once a pass.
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
    // The result is not needed: the deletions below test each thread, and one that has not ended
    // is left alone, because destroying a running QThread aborts the program.
    WaitForLoadThreads(30000);
    // isFinished may turn true shortly before the system thread is really gone; wait closes that
    // gap before the object is deleted.
    if (l.RenderThread && l.RenderThread->isFinished() && l.RenderThread->wait())
        delete l.RenderThread.data();
    if (l.MemoryThread && l.MemoryThread->isFinished() && l.MemoryThread->wait())
        delete l.MemoryThread.data();
    for (auto* list : {&l.Companions, &l.EndingCompanions}) {
        // Deleting a companion sets its QPointer to null but does not change the list, so the loop
        // stays valid.
        for (const QPointer<CompanionDraw>& c : *list)
            if (c && c->isFinished() && c->wait())
                delete c.data();
        list->clear();
    }
    EndVideo(l);
    EndWeb(l);
    // The playback and browser were handed to deleteLater, and no event loop may run again to
    // carry that out, so it is done here. A window released earlier goes the same way; what FDraw
    // still holds is deleted directly after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete FDraw.data();
    FDraw = nullptr;
}
