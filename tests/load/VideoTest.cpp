// Video playback: the clip's probe, the decoder choice, the seamless loop,
// the pipeline's errors and the window's close, on a short clip made here
// from GStreamer's test source (a ball on black, 640 x 360, 1 s at 30
// frames a second, H.264 by x264 in Matroska).  Needs a display (X or,
// under with-weston.sh, Wayland) and the GStreamer elements of
// MissingVideoParts().
#include "load/VideoPlayback.h"

#include "CaptureStderr.h"
#include "Display.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <functional>

namespace {

// Set once in main before the application object exists. Tests on the Video fixture skip when it
// is false, while the VideoProbe tests never look at it and run without a display.
bool g_haveDisplay = false;
// Borrowed from main's stack, so it is valid only while RUN_ALL_TESTS runs. Nothing here may
// delete it or use it from a static destructor.
QTemporaryDir* g_tmp = nullptr;
QString g_clip;         // the made clip, empty when it could not be made
QString g_clipFailure;  // why not

// Runs a shell line; true when it exited 0.
bool Sh(const QString& line, QString* output = nullptr)
{
    // Error output is merged into standard output, so a failing tool's complaint reaches `output`.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    // Also false when the shell could not be started. `output` is then left as it was, and the
    // QProcess destructor kills a command that is still running after the 120 s.
    if (!p.waitForFinished(120000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    // The exit code means something only after a normal exit, so a shell killed by a signal has to
    // be ruled out first.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A clip of `frames` frames at 30 a second of the test source's `pattern`
// into `path`.
bool MakeClip(const QString& path, int frames, QString* why, const char* pattern = "ball")
{
    const QString y4m = path + QStringLiteral(".y4m");
    QString out;
    // The first arg() fills %1 with the frame count. The three-string arg() then fills the lowest
    // places left, in order: %2 the raw file, %3 the clip and %4 the pattern, although %4 stands
    // earlier in the text. The && keeps x264 from running on a raw file that was not finished. The
    // paths stand in single quotes, so they must not contain one.
    const bool ok =
        Sh(QStringLiteral("gst-launch-1.0 -q videotestsrc num-buffers=%1 pattern=%4 ! "
                          "video/x-raw,format=I420,width=640,height=360,framerate=30/1 ! y4menc ! filesink location='%2' && "
                          "x264 --quiet --demuxer y4m --keyint 30 --bitrate 1000 -o '%3' '%2'")
               .arg(frames)
               .arg(y4m, path, QLatin1String(pattern)),
           &out);
    // Removed on success and failure alike, because raw I420 is large: 640 x 360 x 1.5 is 345600
    // bytes a frame, about 10 MB for 30 frames and 31 MB for 90.
    QFile::remove(y4m);
    if (!ok && why)
        *why = out.trimmed();
    return ok;
}

// Runs the event loop until `done` or 60 s; whether `done` came true.
bool WaitFor(const std::function<bool()>& done)
{
    // The condition is tested before any event is handled, so a condition that already holds
    // returns at once. The player's signals and window events arrive only while this loop runs.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents() does not deliver deferred deletions when no event loop is running, so
        // objects given to deleteLater() would otherwise stay alive through the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

// Qt's list also holds hidden top-level windows, so these are filtered out. Tests compare the
// result with exactly one window, or none, which means a player left over from an earlier test
// would upset them.
QWindowList VisibleWindows()
{
    QWindowList shown;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible())
            shown << w;
    return shown;
}

// Settings for a player in a window. Whatever is not set here keeps the default of VideoSettings.
VideoSettings Windowed(const QString& file, VideoDecoder decoder = VideoDecoder::Auto)
{
    VideoSettings s;
    s.File = file;
    s.Decoder = decoder;
    s.FullScreen = false;
    return s;
}

class Video : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of the three checks matters. Without the GStreamer elements main cannot make
        // the clip either, so the missing parts have to turn into a skip before the empty clip
        // path can turn into a failure.
        if (!g_haveDisplay)
            GTEST_SKIP() << "no display";
        const QString missing = MissingVideoParts();
        if (!missing.isEmpty())
            GTEST_SKIP() << "GStreamer elements missing: " << qPrintable(missing);
        if (g_clip.isEmpty())
            GTEST_FAIL() << "the test clip could not be made: " << qPrintable(g_clipFailure);
    }
};

TEST(VideoProbe, RefusesAMissingFileInOneLine)
{
    const QString path = g_tmp->filePath(QStringLiteral("absent.mkv"));
    const Expected<ClipInfo> clip = ProbeClip(path);
    ASSERT_FALSE(clip);
    EXPECT_EQ(clip.error().Text, QStringLiteral("cannot play %1: no such file").arg(path));
}

TEST(VideoProbe, RefusesAFileThatIsNoMediaInOneLine)
{
    const QString path = g_tmp->filePath(QStringLiteral("notes.mkv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name ends in .mkv but the content is plain text, so the refusal has to come from the
    // content.
    f.write("These are notes, not a clip.\nSecond line.\n");
    f.close();
    const Expected<ClipInfo> clip = ProbeClip(path);
    ASSERT_FALSE(clip);
    EXPECT_TRUE(clip.error().Text.startsWith(QStringLiteral("cannot play %1: ").arg(path))) << qPrintable(clip.error().Text);
    // Longer than the bare prefix means that a reason follows the path.
    EXPECT_GT(clip.error().Text.size(), QStringLiteral("cannot play %1: ").arg(path).size());
    EXPECT_FALSE(clip.error().Text.contains(QLatin1Char('\n')));
}

TEST(VideoProbe, RefusesAClipWithoutVideo)
{
    // These probe tests do not use the fixture, so this one checks for the muxer itself.
    if (MissingVideoParts().contains(QStringLiteral("matroska")))
        GTEST_SKIP() << "no Matroska muxer";
    const QString path = g_tmp->filePath(QStringLiteral("tone.mka"));
    // When the Vorbis and Matroska line fails, the second line writes a WAV file under the same
    // .mka name. Either way the file has sound and no picture, which is what the probe must
    // notice.
    ASSERT_TRUE(Sh(QStringLiteral("gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audioconvert ! vorbisenc ! "
                                  "matroskamux ! filesink location='%1' 2>/dev/null || "
                                  "gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audioconvert ! wavenc ! filesink location='%1'")
                       .arg(path)));
    const Expected<ClipInfo> clip = ProbeClip(path);
    ASSERT_FALSE(clip);
    EXPECT_EQ(clip.error().Text, QStringLiteral("cannot play %1: no video stream").arg(path));
}

TEST_F(Video, ProbeReadsTheClip)
{
    const Expected<ClipInfo> clip = ProbeClip(g_clip);
    ASSERT_TRUE(clip) << qPrintable(clip.error().Text);
    EXPECT_EQ(clip->Width, 640);
    EXPECT_EQ(clip->Height, 360);
    EXPECT_EQ(clip->FrameRateNum, 30);
    EXPECT_EQ(clip->FrameRateDen, 1);
    EXPECT_TRUE(clip->Codec.contains(QStringLiteral("H.264"))) << qPrintable(clip->Codec);
    EXPECT_TRUE(clip->Caps.startsWith(QStringLiteral("video/x-h264"))) << qPrintable(clip->Caps);
    EXPECT_TRUE(clip->Container.contains(QStringLiteral("Matroska"))) << qPrintable(clip->Container);
    EXPECT_GT(clip->Bitrate, 0);
    // 30 frames at 30 a second last 1 s. The bound of 0.9 s also accepts a duration counted to the
    // start of the last frame, 29/30 s or about 0.967 s.
    EXPECT_GT(clip->DurationNs, 900000000LL);
    EXPECT_FALSE(clip->HasAudio);
}

TEST_F(Video, NothingMissingOnThisMachine) { EXPECT_EQ(MissingVideoParts(), QString()); }

// Plays until two loops were counted; the figures and names then.
void PlaysInALoop(VideoDecoder decoder)
{
    // An ASSERT in this helper leaves only the helper. The calling test goes on with its own
    // player afterwards.
    VideoPlayback player(Windowed(g_clip, decoder));
    QString failure;
    // Connected before Start() so that an error raised while starting is recorded too.
    QObject::connect(&player, &VideoPlayback::failed, [&](const QString& m) { failure = m; });
    const Expected<void> started = player.Start();
    ASSERT_TRUE(started) << qPrintable(started.error().Text);
    // A failure ends the wait as well, so a broken pipeline is reported at once and not after the
    // 60 s limit.
    EXPECT_TRUE(WaitFor([&] { return player.Stats().Loops >= 2 || !failure.isEmpty(); }));
    EXPECT_EQ(failure, QString());
    const VideoStats s = player.Stats();
    EXPECT_GE(s.Loops, 2);
    // Two loops of the 30-frame clip went through the sink.
    EXPECT_GT(s.FramesShown, 0);
    // Dropped frames count too, since a slow display may drop many. Two passes hold 60 frames, and
    // the bound asks for half of that.
    EXPECT_GE(s.FramesShown + s.FramesDropped, 30);
    EXPECT_EQ(player.SinkName(), QStringLiteral("appsink"));
    // The counters and the decoder's name must stay readable after Stop(). A frame may still be
    // counted between the two readings, hence "at least" for the frames, but the number of loops
    // must not change.
    player.Stop();
    const VideoStats after = player.Stats();
    EXPECT_GE(after.FramesShown, s.FramesShown);
    EXPECT_EQ(after.Loops, s.Loops);
    // What the pipeline built.
    EXPECT_FALSE(player.DecoderName().isEmpty());
}

TEST_F(Video, SoftwareDecodesWithAvdecAndLoops)
{
    PlaysInALoop(VideoDecoder::Software);
    VideoPlayback player(Windowed(g_clip, VideoDecoder::Software));
    ASSERT_TRUE(player.Start());
    // The decoder's name is asked only once a frame was shown, when the pipeline is certain to
    // have built its decoder.
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0; }));
    EXPECT_EQ(player.DecoderName(), QStringLiteral("avdec_h264"));
    EXPECT_FALSE(player.DecoderIsHardware());
}

TEST_F(Video, AutoTakesTheHardwareDecoderWhereThereIsOne)
{
    const Expected<ClipInfo> clip = ProbeClip(g_clip);
    ASSERT_TRUE(clip);
    // The expectation comes from the same lookup by caps that tests elsewhere in this file use, so
    // the test holds on machines with and without a hardware decoder.
    const QString hw = HardwareDecoderFor(clip->Caps);
    PlaysInALoop(VideoDecoder::Auto);
    VideoPlayback player(Windowed(g_clip, VideoDecoder::Auto));
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0; }));
    if (hw.isEmpty()) {
        EXPECT_EQ(player.DecoderName(), QStringLiteral("avdec_h264"));
        EXPECT_FALSE(player.DecoderIsHardware());
    } else {
        EXPECT_EQ(player.DecoderName(), hw);
        EXPECT_TRUE(player.DecoderIsHardware());
    }
}

TEST_F(Video, HardwareDecodesOnTheGpu)
{
    const Expected<ClipInfo> clip = ProbeClip(g_clip);
    ASSERT_TRUE(clip);
    const QString hw = HardwareDecoderFor(clip->Caps);
    // This test and HardwareThatCannotBeHonouredIsOneLineAndSoftware skip on opposite answers of
    // HardwareDecoderFor(), so a given machine runs one of the two.
    if (hw.isEmpty())
        GTEST_SKIP() << "no hardware H.264 decoder on this machine (no va or vaapi decoder accepts the clip)";
    VideoPlayback player(Windowed(g_clip, VideoDecoder::Hardware));
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0; }));
    EXPECT_EQ(player.DecoderName(), hw);
    EXPECT_TRUE(player.DecoderIsHardware());
}

TEST_F(Video, HardwareThatCannotBeHonouredIsOneLineAndSoftware)
{
    const Expected<ClipInfo> clip = ProbeClip(g_clip);
    ASSERT_TRUE(clip);
    if (!HardwareDecoderFor(clip->Caps).isEmpty())
        GTEST_SKIP() << "this machine has a hardware decoder for the clip";
    VideoPlayback player(Windowed(g_clip, VideoDecoder::Hardware));
    // Starts out as a failure, so the assertion below can pass only if the captured call really
    // ran and stored its result.
    Expected<void> started = Failure{};
    // Only Start() is captured, so the notice has to be printed before Start() returns and not
    // later during playback.
    const std::string err = CapturedStderr([&] { started = player.Start(); });
    ASSERT_TRUE(started) << qPrintable(started.error().Text);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // rfind() with position 0 looks at the start of the text alone, which makes this a test of the
    // prefix.
    EXPECT_EQ(err.rfind("quorvel: video decoder hardware: ", 0), 0u) << err;
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0; }));
    EXPECT_EQ(player.DecoderName(), QStringLiteral("avdec_h264"));
    EXPECT_FALSE(player.DecoderIsHardware());
}

TEST_F(Video, StartRefusesAClipItCannotPlay)
{
    const QString path = g_tmp->filePath(QStringLiteral("absent.mp4"));
    VideoPlayback player(Windowed(path));
    const Expected<void> started = player.Start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().Text, QStringLiteral("cannot play %1: no such file").arg(path));
    // A refused start must not leave an empty window on the screen.
    EXPECT_TRUE(VisibleWindows().isEmpty());
}

TEST_F(Video, AClipSpoiledWhilePlayingIsReportedAsAFailure)
{
    // Noise: a clip of many clusters, which the demuxer reads again on
    // each loop (the ball's few kilobytes it reads once).
    const QString path = g_tmp->filePath(QStringLiteral("spoiled.mkv"));
    QString why;
    // A clip of its own, 90 frames or 3 s long, because the test destroys it and the shared clip
    // is still needed by other tests.
    ASSERT_TRUE(MakeClip(path, 90, &why, "snow")) << qPrintable(why);
    VideoPlayback player(Windowed(path));
    // A list and not a single string, so that a failure signalled twice would show in the count
    // below.
    QStringList failures;
    QObject::connect(&player, &VideoPlayback::failed, [&](const QString& m) { failures << m; });
    ASSERT_TRUE(player.Start());
    // The cut has to fall into running playback. Before the first frame it could make Start() fail
    // instead, which is another path.
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0 || !failures.isEmpty(); }));
    // The clip is cut to nothing under the playing pipeline.
    ASSERT_TRUE(QFile::resize(path, 0));
    EXPECT_TRUE(WaitFor([&] { return !failures.isEmpty(); }));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("video playback stopped: "))) << qPrintable(failures[0]);
    EXPECT_FALSE(failures[0].contains(QLatin1Char('\n')));
    // The player must have left the playing state by itself, as Stop() was never called.
    EXPECT_FALSE(player.Playing());
}

TEST_F(Video, TheWindowShowsTheClip)
{
    VideoPlayback player(Windowed(g_clip));
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 5; }));
    const QWindowList windows = VisibleWindows();
    ASSERT_EQ(windows.size(), 1);
    // The picture can be read back only from an OpenGL window, so the test relies on the player
    // drawing into a QOpenGLWindow.
    auto* gl = qobject_cast<QOpenGLWindow*>(windows[0]);
    ASSERT_NE(gl, nullptr);
    const QImage frame = gl->grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    // The test source's white ball on black: some pixels bright, most dark.
    int bright = 0, dark = 0;
    // Every fourth pixel both ways is enough: an image of 640 x 360 gives 160 x 90, or 14400
    // samples.
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4) {
            const int g = qGray(frame.pixel(x, y));
            // Each comparison adds 0 or 1. Greys from 40 to 200 count for neither side, so the
            // soft edge of the ball does not matter.
            bright += g > 200;
            dark += g < 40;
        }
    EXPECT_GT(bright, 10);
    EXPECT_GT(dark, bright);
}

TEST_F(Video, FullScreenCoversTheScreenAndPlays)
{
    VideoSettings settings = Windowed(g_clip);
    settings.FullScreen = true;
    VideoPlayback player(settings);
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0; }));
    const QWindowList windows = VisibleWindows();
    ASSERT_EQ(windows.size(), 1);
    // Both sizes are in Qt's device-independent pixels, so the comparison also holds on a scaled
    // screen.
    EXPECT_EQ(windows[0]->size(), windows[0]->screen()->size());
}

TEST_F(Video, ClosingTheWindowIsReported)
{
    VideoPlayback player(Windowed(g_clip));
    int closed = 0;
    QObject::connect(&player, &VideoPlayback::windowClosed, [&] { ++closed; });
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(WaitFor([&] { return player.Stats().FramesShown > 0; }));
    const QWindowList windows = VisibleWindows();
    ASSERT_EQ(windows.size(), 1);
    windows[0]->close();
    // Exactly one signal is wanted. If two came within one round of events the condition would
    // never hold and the wait would end at its limit.
    EXPECT_TRUE(WaitFor([&] { return closed == 1; }));
    EXPECT_FALSE(player.Playing());
    EXPECT_GT(player.Stats().FramesShown, 0);
}



} // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which picks its platform and display while it is
    // constructed.
    g_haveDisplay = qvtest::ChooseTestDisplay();
    // Declared before the application, so the folder is removed only after the application is
    // gone.
    QTemporaryDir tmp;
    g_tmp = &tmp;
    QGuiApplication app(argc, argv);
    // The tests close window after window in one process. By default Qt would ask the application
    // to quit when the last one closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const QString clip = tmp.filePath(QStringLiteral("ball.mkv"));
    // Made once for all tests, which only read it. On failure g_clip stays empty, and the fixture
    // reports the text kept in g_clipFailure.
    if (MakeClip(clip, 30, &g_clipFailure))
        g_clip = clip;
    return RUN_ALL_TESTS();
}
