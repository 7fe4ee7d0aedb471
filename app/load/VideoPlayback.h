// Video playback: a clip played in a seamless loop through GStreamer, in
// a window of the program's own, with what was decoded, shown and dropped.
//
// The pipeline is playbin3 (video only unless audio is asked for) with an
// appsink as its video sink; VideoWindow, a QOpenGLWindow, uploads each
// frame into GL textures and draws it.  That is the route that works
// under X11 and Wayland alike with Debian 12's GStreamer 1.22:
// - qml6glsink (gstreamer1.0-qt6) shares its GL context with Qt Quick's
//   only under xcb and eglfs in 1.22 ("Unknown platform" under Wayland:
//   its window system cannot be initialised), and it needs Qt Quick;
// - glimagesink through GstVideoOverlay on the window's handle works on
//   X11 only (under Wayland Qt's window id is no wl_surface, and reaching
//   the surface needs Qt's private platform API);
// - the appsink's frame is the decoder's own buffer in system memory, and
//   the window uploads it as glimagesink's glupload does for a software
//   decoder's frame: one upload a frame, no conversion on the CPU for
//   I420 (a converter is put in only for other formats), so it costs what
//   the framework's own GL sink costs (bench/load/video_vs_gst.sh).  What
//   it does not have is the GL sinks' zero-copy import of a hardware
//   decoder's surfaces: a hardware-decoded frame is read back once.
// The decoder is chosen as a desktop player would for power: a hardware
// decoder (the va plugin's, else vaapi's) where one accepts the clip,
// else avdec_h264 and the other software decoders.  The choice is made
// with the factories' ranks; what was chosen is read from the pipeline
// (playbin3's element-setup), not assumed.
//
// The loop is a segment seek: the clip is played as one segment, and each
// SEGMENT_DONE seeks back to its start without a flush, so the decoder and
// the sink go on without a gap.
#pragma once

#include "core/Expected.h"
#include "core/LoadProfile.h"

#include <QObject>
#include <QString>

#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct VideoSettings {
    QString File;  // the clip's path
    VideoDecoder Decoder = VideoDecoder::Auto;
    bool Audio = false;  // false: no audio sink at all
    bool FullScreen = true;
    int Width = 640, Height = 360;  // the window's size when not full screen
};

// What GStreamer says of a clip.
struct ClipInfo {
    QString Container;  // e.g. "Matroska", "Quicktime"
    QString Codec;      // e.g. "H.264 (High Profile)"
    QString Caps;       // the video stream's caps, e.g. "video/x-h264, ..."
    int Width = 0, Height = 0;
    int FrameRateNum = 0, FrameRateDen = 1;
    long long Bitrate = 0;  // bits a second: the stream's tag, else the file's size over its length
    long long DurationNs = 0;
    bool HasAudio = false;
};

// The clip's properties, or "cannot play PATH: reason" when GStreamer
// cannot play it (no such file, not a media file, no video stream, a
// missing decoder).  Needs no window.
Expected<ClipInfo> ProbeClip(const QString& path);

// The GStreamer elements the profile needs that this machine lacks, each
// with the Debian package that holds it ("qml6glsink (gstreamer1.0-qt6),
// ..."); empty when nothing is missing.
QString MissingVideoParts();

// The name of the hardware decoder that would take a stream of these caps
// ("vah264dec"), or empty when the machine has none.
QString HardwareDecoderFor(const QString& caps);

struct VideoStats {
    long long FramesShown = 0;    // the sink's rendered buffers
    long long FramesDropped = 0;  // the sink's dropped buffers (QoS)
    int Loops = 0;                // times the clip came back to its start
};

class VideoWindow;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// One clip's playback: its window and its pipeline.  Lives on the GUI
// thread; the pipeline's messages come to it through its event queue.
class VideoPlayback : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayback(VideoSettings settings, QObject* parent = nullptr);
    ~VideoPlayback() override;

    // Opens the window and starts the pipeline.  A
    // failure to build the pipeline (a missing element) is the answer; a
    // failure after that comes as failed().
    Expected<void> Start();
    // Stops the pipeline and closes the window; stats stay readable.
    void Stop();

    bool Playing() const { return playing_; }
    VideoStats Stats() const;
    // The decoder element's factory name ("avdec_h264") and whether it is a
    // hardware decoder, as the pipeline built it; empty before the first
    // frame is decoded.
    QString DecoderName() const { return decoderName_; }
    bool DecoderIsHardware() const { return decoderHardware_; }
    // The pipeline's video sink ("appsink": the window draws its frames).
    QString SinkName() const;
    // The clip as Start() probed it.
    const ClipInfo& Clip() const { return clip_; }
    const VideoSettings& Settings() const { return settings_; }

    // A pipeline that brings no frame to the sink for this long has stopped.
    static constexpr int StallMs = 10000;

signals:
    // The pipeline stopped with an error, or brought no frame to the sink
    // for StallMs: one line, "video playback stopped: " and the reason.
    void failed(const QString& message);
    // The window was closed by the user or the compositor.
    void windowClosed();
    // The clip came back to its start (the loop count so far).
    void looped(int loops);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnMessage(GstMessage* message);
    void StartPipeline();
    void SeekSegment(bool flush);
    void Fail(const QString& message);
    void OnSinkSegment(long long baseNs);
    void OnSinkBuffer();
    void CheckProgress();

    VideoSettings settings_;
    ClipInfo clip_;
    std::unique_ptr<VideoWindow> view_;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;  // the appsink
    bool playing_ = false;
    bool started_ = false;
    bool prerolled_ = false;
    bool failed_ = false;
    int loops_ = 0;  // loops started over with a flush (a source that ignored the segment)
    // The sink's counters start again at each segment: the totals of the
    // segments before, added as each new one reaches it (its streaming
    // thread), and whether its counters are about to start again.
    mutable std::mutex counters_;
    long long droppedBefore_ = 0;
    bool countersRestart_ = false;
    std::atomic<int> sinkLoops_{0};
    // A pipeline that stops moving without an error is a failure too.
    QTimer progress_;
    long long lastFrames_ = -1;
    int stillChecks_ = 0;
    QString decoderName_;
    bool decoderHardware_ = false;
    VideoStats last_;
};
