// The render window's close ends the run: the run control with the real
// load (render window, render and load threads) and the main window on a
// fixture power-supply tree, on a real display with a real OpenGL context:
// an X display (xvfb-run in the suite) or, with QT_QPA_PLATFORM=wayland, a
// Wayland compositor with Qt's client-side decorations
// (tests/support/with-weston.sh).  The window is closed through
// QWindow::close, which Qt delivers as the window system's close request:
// the route of the window manager's close on X11 and of the compositor's
// close and Qt's decoration button on Wayland.
#include "testrun/RunControl.h"

#include "Display.h"
#include "FixtureTree.h"
#include "RunTestSupport.h"
#include "Serve.h"
#include "TestFiles.h"
#include "core/LoadProfile.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "load/LoadRun.h"
#include "load/Textures.h"
#include "load/RenderWindow.h"
#include "platform/Paths.h"
#include "report/RunLog.h"
#include "report/DischargeGraph.h"
#include "records/ResultFile.h"
#include "ui/MainWindow.h"

#include "QVbattery.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qvtest;

namespace {

bool g_haveDisplay = false;
std::vector<QString> g_messages;

void Record(const QString& text, const QString&, bool)
{
    g_messages.push_back(text);
}

// A generous limit for conditions that hold after a few frames on an idle
// machine: CI may be a loaded 2-core machine with a software renderer.
constexpr int Generous = 60000;

// The window system was started without OpenGL (the NoContext entries).
bool NoOpenGl()
{
    return qgetenv("QT_XCB_GL_INTEGRATION") == "none" || qgetenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") == "none";
}

class RenderWindowClose : public RunFixture {
protected:
    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no display: run under xvfb-run or tests/support/with-weston.sh";
        g_messages.clear();
        PrepareRun(true);
        qvpaths::SetLoadFilePath(dir_.filePath("cache/delete.me"));
        // The design's load: the test is about the render window, not the
        // profile.
        LoadRequest heavy;
        heavy.Profile = LoadProfile::Heavy;
        SetChosenLoad(ResolveLoadSettings(heavy));

        MakeRunControl(RunLoad::Real());
        control_->SetHost(menu_->MakeRunHost());
        menu_->show();
        menu_->PowerStatusChanged(); // mains online: a run starts on their going
    }
    void TearDown() override
    {
        if (!g_haveDisplay)
            return;
        StopRun();
        WaitForLoadThreads(Generous);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseRun();
    }
};

TEST_F(RenderWindowClose, EndsTheRunAndMainsBackLaterFindNone)
{
    if (NoOpenGl())
        GTEST_SKIP() << "the window system has no OpenGL here";
    // Mains go away: the run starts and its render window draws.
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    ASSERT_TRUE(FDraw);
    ASSERT_TRUE(FDraw->HasContext()) << "no OpenGL context on this display";
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.RenderFrames >= 3; }, Generous)) << "no frames drawn";
    ASSERT_TRUE(menu_->SaveTimer->isActive());

    QPointer<TFDraw> window = FDraw;
    EXPECT_TRUE(FDraw->close());

    // The run is over, stopped from the render window's side.
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(ElapsedTotal, 0u);
    EXPECT_TRUE(FDraw.isNull()) << "the window was not released";
    EXPECT_FALSE(menu_->SaveTimer->isActive()) << "the periodic save still runs";
    const Expected<RunResult> r = ReadResultFile(RunFolder);
    ASSERT_TRUE(r) << "no readable Result.json";
    EXPECT_FALSE(r->Running);
    EXPECT_EQ(r->Reason, "render-window-closed");
    const QStringList log = LogLines(RunFolder);
    ASSERT_GE(log.size(), 3);
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << qPrintable(log.last());

    // The load winds down and the window goes.
    EXPECT_TRUE(WaitForLoadThreads(Generous)) << "threads did not end after the window closed";
    EXPECT_TRUE(ServeUntil([&] { return window.isNull(); }, Generous)) << "the window was not deleted";
    const uint32_t frames = SystemInfo.RenderFrames;

    // Mains back later: there is no run to stop, nothing more is written.
    tree_->Set("AC", "online", "1");
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(LogLines(RunFolder), log);
    EXPECT_EQ(ReadResultFile(RunFolder)->Reason, "render-window-closed");
    EXPECT_EQ(SystemInfo.RenderFrames, frames) << "frames drawn after the run ended";
    EXPECT_TRUE(g_messages.empty()) << qPrintable(g_messages.front());
}

// Run by its own CTest entry with QT_XCB_GL_INTEGRATION=none, which leaves
// the window system without OpenGL: the unplug starts a run whose render
// window gets no context; the run stops at once as "render-failed", the
// window's message shown once, and the main window's notice says why.
TEST_F(RenderWindowClose, NoContextEndsTheRunAsRenderFailed)
{
    if (!NoOpenGl())
        GTEST_SKIP() << "needs QT_XCB_GL_INTEGRATION=none or QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none";
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_TRUE(FDraw.isNull()) << "the window was not released";
    EXPECT_FALSE(menu_->SaveTimer->isActive()) << "the periodic save still runs";
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], QStringLiteral("Unable to find suitable pixel format"));
    const Expected<RunResult> r = ReadResultFile(RunFolder);
    ASSERT_TRUE(r) << "no readable Result.json";
    EXPECT_FALSE(r->Running);
    EXPECT_EQ(r->Reason, "render-failed");
    ASSERT_TRUE(r->Gpu);
    EXPECT_FALSE(r->Gpu->Renderer) << "no context drew";
    const QStringList log = LogLines(RunFolder);
    ASSERT_GE(log.size(), 5);
    EXPECT_TRUE(log[log.size() - 3].endsWith("The render window could not draw: Unable to find suitable pixel format"))
        << qPrintable(log.join('\n'));
    // The main window's notice of the run's end.
    QStringList notices;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            notices << box->text();
    ASSERT_EQ(notices.size(), 1) << qPrintable(notices.join('\n'));
    EXPECT_TRUE(notices[0].startsWith("The test run ended: the render window could not draw: no usable OpenGL context "
                                      "(Unable to find suitable pixel format).\n"))
        << qPrintable(notices[0]);
    EXPECT_TRUE(WaitForLoadThreads(Generous)) << "threads did not end";

    // Mains back: no run to stop.
    tree_->Set("AC", "online", "1");
    menu_->PowerStatusChanged();
    EXPECT_EQ(LogLines(RunFolder), log);
}

} // namespace

int main(int argc, char** argv)
{
    g_haveDisplay = qvtest::ChooseTestDisplay();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The built-in English texts.
    LoadLanguageFrom(QStringLiteral("/nonexistent/quorvel-test/language.ini"), QStringLiteral("English"));
    SetLoadMessageHandler(&Record);
    // The design's load: this test is about the run, not the profile.
    LoadRequest heavy;
    heavy.Profile = LoadProfile::Heavy;
    SetChosenLoad(ResolveLoadSettings(heavy));
    const int rc = RUN_ALL_TESTS();
    ShutdownLoad();
    return rc;
}
