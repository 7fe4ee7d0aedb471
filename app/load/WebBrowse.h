// Web browsing: a set of pages shown one after another in a browser window
// of the program's own (Qt WebEngine, Chromium), each read down as a
// reader would, on a fixed schedule, the set looping until the run ends.
//
// The schedule: page i is loaded; when it has loaded, it is scrolled down
// a step (0.8 of the window's height, smooth scrolling) every scroll step;
// at the page's mark (kWebPageSeconds after its load was asked for) the
// next page is loaded, whatever happened.  A page that failed to load or
// had not loaded by its mark is counted and logged and the schedule goes
// on.  The same settings give two runs the same work.
//
// The engine runs with a profile of its own under the settings' folder
// (its storage and its HTTP cache), the cache emptied at each start so
// every run starts cold, no persistent cookies, JavaScript on, and the GPU
// as the desktop gives it.  A render process that crashes or is killed is
// logged and counted and its page loaded again; three in a row without a
// page loading in between end the browsing (failed()).
//
// Built only with Qt WebEngine (QV_HAVE_WEB); WebBrowseBasics.h has what
// the program needs without it.  PrepareWebEngine() must run before the
// application object is made.
#pragma once

#include "core/Expected.h"
#include "load/WebBrowseBasics.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

// A page's time: written once here, the same in every run.
constexpr int kWebPageSeconds = 20;
// A reader's scroll step.
constexpr int kWebScrollStepSeconds = 3;
// Render process crashes in a row that end the browsing.
constexpr int kWebCrashesInARow = 3;

struct WebSettings {
    std::vector<QUrl> Pages;
    // The schedule, in milliseconds; other than the defaults for tests only.
    int PageMs = kWebPageSeconds * 1000;
    int ScrollStepMs = kWebScrollStepSeconds * 1000;
    bool FullScreen = true;
    int Width = 1024, Height = 768;  // the window's size when not full screen
    // The engine's own folder (its storage and cache): the run's cache
    // folder, e.g. ~/.cache/quorvel/web.  Made when missing.
    QString ProfileFolder;
};

struct WebStats {
    long long PagesLoaded = 0;
    long long PagesFailed = 0;  // failed to load or not loaded by the mark
    int Crashes = 0;            // render processes that crashed or were killed
    long long ScrollSteps = 0;
    int Loops = 0;              // times the set started over
    LoadTimeSummary LoadTimes;  // of the pages loaded
};

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineLoadingInfo;

class WebBrowse : public QObject {
    Q_OBJECT
public:
    explicit WebBrowse(WebSettings settings, QObject* parent = nullptr);
    ~WebBrowse() override;

    // Makes the profile, opens the window and loads the first page.  No
    // page, no folder or a folder that cannot be made is the answer; what
    // goes wrong after that comes as logLine() or failed().
    Expected<void> Start();
    // Stops the schedule and closes the window; stats stay readable.
    void Stop();

    bool Browsing() const { return browsing_; }
    WebStats Stats() const;
    // The index in the set of the page on screen.
    int PageIndex() const { return index_; }

    // The engine's storage and cache folders (under ProfileFolder).
    QString StoragePath() const;
    QString CachePath() const;

    // The window (for a test to act on the page); null when stopped.
    QWebEngineView* View() const { return view_.get(); }

signals:
    // The render process crashed kWebCrashesInARow times in a row: one
    // line, "web browsing stopped: " and the reason.
    void failed(const QString& message);
    // The window was closed by the user or the compositor.
    void windowClosed();
    // One line for the run's log: a page that failed, a crash.
    void logLine(const QString& line);
    void pageLoaded(int index, qint64 ms);
    void pageFailed(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class PageState { Loading, Loaded, Failed };
    void LoadPage(int index);
    void NextPage();
    void Scroll();
    void OnLoading(const QWebEngineLoadingInfo& info);
    void OnRenderTerminated(int status, int exitCode);
    void PageFailed(const QString& why);
    void Log(const QString& line);

    WebSettings settings_;
    // The profile outlives the page that uses it: declared first.
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<QWebEngineView> view_;
    QPointer<QWebEngineView> closing_;  // stopped, its deletion posted
    QTimer pageTimer_;
    QTimer scrollTimer_;
    QElapsedTimer loadClock_;
    QUrl requested_;
    int index_ = -1;
    PageState state_ = PageState::Loading;
    bool browsing_ = false;
    bool failed_ = false;
    int crashesInARow_ = 0;
    WebStats stats_;
    std::vector<qint64> loadTimes_;
};

// The engine's version: "Chromium 102.0.5005.177, Qt WebEngine 6.4.2".
QString WebEngineVersion();
