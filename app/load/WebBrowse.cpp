#include "load/WebBrowse.h"

#include "platform/OutsideText.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {

// A reader's step down the page: most of a screen, scrolled smoothly.
const char kScrollScript[] = "window.scrollBy({top: innerHeight * 0.8, behavior: 'smooth'})";

QString Shown(const QUrl& url) { return url.toString(QUrl::FullyEncoded).left(int(kOutsideTextBytes)); }

QString Outside(const QString& text) { return QString::fromStdString(OutsideText(text.toStdString())); }

} // namespace

QString WebEngineVersion()
{
    return QStringLiteral("Chromium %1, Qt WebEngine %2")
        .arg(QLatin1String(qWebEngineChromiumVersion()), QLatin1String(qWebEngineVersion()));
}

WebBrowse::WebBrowse(WebSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings))
{
    pageTimer_.setSingleShot(true);
    pageTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pageTimer_, &QTimer::timeout, this, [this] { NextPage(); });
    scrollTimer_.setTimerType(Qt::PreciseTimer);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { Scroll(); });
}

WebBrowse::~WebBrowse()
{
    Stop();
    // The page goes before its profile.
    delete closing_.data();
    view_.reset();
    profile_.reset();
}

QString WebBrowse::StoragePath() const { return QDir(settings_.ProfileFolder).filePath(QStringLiteral("storage")); }

QString WebBrowse::CachePath() const { return QDir(settings_.ProfileFolder).filePath(QStringLiteral("cache")); }

Expected<void> WebBrowse::Start()
{
    if (browsing_)
        return {};
    if (settings_.Pages.empty())
        return Fail(QStringLiteral("no page to browse"));
    if (settings_.ProfileFolder.isEmpty())
        return Fail(QStringLiteral("no folder for the browser engine's profile"));
    if (settings_.PageMs <= 0 || settings_.ScrollStepMs <= 0)
        return Fail(QStringLiteral("the page time and the scroll step must be positive"));
    // Every run starts cold.  Before the profile exists the cache folder
    // is emptied here: the engine's own clearing runs on its own time, and
    // the first page's load waits on it in Qt 6.4 (past its mark, over
    // HTTP); a later start has the engine clear it.  A link in the cache's
    // place is taken away, never followed.
    if (!profile_) {
        const QFileInfo cache(CachePath());
        if (cache.isSymLink() || (cache.exists() && !cache.isDir()))
            QFile::remove(CachePath());
        else if (cache.isDir())
            QDir(CachePath()).removeRecursively();
    }
    for (const QString& path : {StoragePath(), CachePath()}) {
        if (!QDir().mkpath(path))
            return Fail(QStringLiteral("cannot make the browser engine's folder %1").arg(Outside(path)));
    }

    if (!profile_) {
        // A named profile keeps its files on disk, under the paths given
        // here and nowhere else.  Qt 6.4 sets up its preferences file as
        // it makes it, in the application's data folder
        // ($XDG_DATA_HOME/APP/QtWebEngine/NAME): that folder is pointed
        // into ours while it is made.
        {
            const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
            const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
            qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(settings_.ProfileFolder).filePath(QStringLiteral("data"))));
            profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("quorvel-web"));
            if (hadDataHome)
                qputenv("XDG_DATA_HOME", dataHome);
            else
                qunsetenv("XDG_DATA_HOME");
        }
        profile_->setPersistentStoragePath(StoragePath());
        profile_->setCachePath(CachePath());
        profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile_->setSpellCheckEnabled(false);
        QWebEngineSettings* s = profile_->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
    } else {
        profile_->clearHttpCache();
    }

    view_ = std::make_unique<QWebEngineView>();
    auto* page = new QWebEnginePage(profile_.get(), view_.get());
    view_->setPage(page);
    view_->setWindowTitle(QStringLiteral("Quorvel"));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->installEventFilter(this);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) { OnLoading(info); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                OnRenderTerminated(int(status), exitCode);
            });
    if (settings_.FullScreen) {
        view_->showFullScreen();
    } else {
        view_->resize(settings_.Width, settings_.Height);
        view_->show();
    }
    browsing_ = true;
    failed_ = false;
    crashesInARow_ = 0;
    LoadPage(0);
    return {};
}

void WebBrowse::Stop()
{
    pageTimer_.stop();
    scrollTimer_.stop();
    if (browsing_)
        stats_ = Stats();
    browsing_ = false;
    if (view_) {
        QObject::disconnect(view_->page(), nullptr, this, nullptr);
        view_->removeEventFilter(this);
        view_->page()->triggerAction(QWebEnginePage::Stop);
        view_->close();
        // Not deleted at once: Stop() may run in the window's own signal.
        // Its page goes with it, before the profile (deleted later still).
        closing_ = view_.release();
        closing_->deleteLater();
    }
}

WebStats WebBrowse::Stats() const
{
    WebStats s = stats_;
    s.LoadTimes = SummariseLoadTimes(loadTimes_);
    return s;
}

void WebBrowse::LoadPage(int index)
{
    if (!view_)
        return;
    scrollTimer_.stop();
    const int count = int(settings_.Pages.size());
    if (index >= count) {
        index = 0;
        ++stats_.Loops;
    }
    index_ = index;
    requested_ = settings_.Pages[size_t(index)];
    state_ = PageState::Loading;
    loadClock_.start();
    pageTimer_.start(settings_.PageMs);
    view_->page()->load(requested_);
}

void WebBrowse::NextPage()
{
    if (!browsing_)
        return;
    if (state_ == PageState::Loading)
        PageFailed(QStringLiteral("not loaded in %1 ms").arg(settings_.PageMs));
    LoadPage(index_ + 1);
}

void WebBrowse::Scroll()
{
    if (!view_ || state_ != PageState::Loaded)
        return;
    view_->page()->runJavaScript(QString::fromLatin1(kScrollScript), QWebEngineScript::ApplicationWorld);
    ++stats_.ScrollSteps;
}

void WebBrowse::OnLoading(const QWebEngineLoadingInfo& info)
{
    if (!browsing_ || state_ != PageState::Loading)
        return;
    // The page left at its mark may still report its end (stopped or
    // failed): that is no news of the page asked for now.
    if (info.url() != requested_ && info.status() != QWebEngineLoadingInfo::LoadSucceededStatus)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
        const qint64 ms = loadClock_.elapsed();
        state_ = PageState::Loaded;
        ++stats_.PagesLoaded;
        loadTimes_.push_back(ms);
        crashesInARow_ = 0;
        scrollTimer_.start(settings_.ScrollStepMs);
        emit pageLoaded(index_, ms);
        return;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        PageFailed(QStringLiteral("its load stopped"));
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        PageFailed(Outside(info.errorString()).isEmpty()
                       ? QStringLiteral("error %1").arg(info.errorCode())
                       : Outside(info.errorString()) + QStringLiteral(" (error %1)").arg(info.errorCode()));
        return;
    }
}

void WebBrowse::PageFailed(const QString& why)
{
    state_ = PageState::Failed;
    scrollTimer_.stop();
    ++stats_.PagesFailed;
    Log(QStringLiteral("web page %1 failed: %2: %3").arg(index_ + 1).arg(Shown(requested_), why));
    emit pageFailed(index_);
}

void WebBrowse::OnRenderTerminated(int status, int exitCode)
{
    if (!browsing_ || status == QWebEnginePage::NormalTerminationStatus)
        return;
    ++stats_.Crashes;
    ++crashesInARow_;
    const char* how = status == QWebEnginePage::KilledTerminationStatus ? "was killed" : "crashed";
    Log(QStringLiteral("the browser engine's render process %1 (exit code %2) on web page %3: %4")
            .arg(QLatin1String(how))
            .arg(exitCode)
            .arg(index_ + 1)
            .arg(Shown(requested_)));
    if (crashesInARow_ >= kWebCrashesInARow) {
        Stop();
        failed_ = true;
        emit failed(QStringLiteral("web browsing stopped: the browser engine's render process crashed %1 times in a row")
                        .arg(kWebCrashesInARow));
        return;
    }
    // The page again, on the rest of its time.  Queued: the page is still
    // in the signal of its process's end.
    QMetaObject::invokeMethod(this, [this] {
        if (!browsing_ || !view_)
            return;
        scrollTimer_.stop();
        state_ = PageState::Loading;
        loadClock_.start();
        view_->page()->load(requested_);
    }, Qt::QueuedConnection);
}

void WebBrowse::Log(const QString& line) { emit logLine(line); }

bool WebBrowse::eventFilter(QObject* watched, QEvent* event)
{
    if (view_ && watched == view_.get() && event->type() == QEvent::Close) {
        // Queued: the window goes once its close event is done with.
        QMetaObject::invokeMethod(this, [this] {
            if (!view_)
                return;
            Stop();
            emit windowClosed();
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
