/*
 * Plays one clip in a loop through GStreamer and keeps count of what was shown, dropped and
 * repeated. Start() checks the needed elements, probes the clip, ranks the decoders, then builds a
 * playbin3 pipeline around an appsink that hands its frames to the window. The pipeline is first
 * paused; its ASYNC_DONE message turns the clip into a segment and starts play, and each
 * SEGMENT_DONE seeks again. Bus messages, the decoder's name and loop notices are queued to the
 * object's own thread, while the pad probe runs on the streaming thread and shares its drop counts
 * with Stats() under a mutex.
 */
#include "load/VideoPlayback.h"

#include "load/VideoWindow.h"
#include "platform/Diag.h"

#include <QEvent>
#include <QFileInfo>
#include <QScreen>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// playbin's flags (GstPlayFlags of the playback plugin).
constexpr int PlayFlagVideo = 1 << 0;
constexpr int PlayFlagAudio = 1 << 1;

// Each public entry point that touches GStreamer before a pipeline exists calls this first; the
// once-flag makes repeated calls, also from several threads, initialise the library a single time.
void InitGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Takes ownership of the string: it is copied into a QString and then freed with g_free, so the
// caller must not use it again. Null gives an empty string.
QString FromGchar(gchar* text)
{
    QString s = QString::fromUtf8(text ? text : "");
    g_free(text);
    return s;
}

// GStreamer's messages can span lines; simplified() also trims the ends and folds runs of blanks,
// so "a\n  b " becomes "a b".
QString OneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified(); }

// Goes by the factory's class string, in which all three words must appear, in whatever order. A
// factory without that metadata counts as not hardware.
bool IsHardwareDecoder(GstElementFactory* factory)
{
    const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video") && std::strstr(klass, "Hardware");
}

// The order a desktop player tries hardware decoders in: the va plugin's
// first, then the older vaapi plugin's.
int HardwarePreference(const char* name)
{
    // A "vaapi" name also starts with "va", so it has to be excluded here or the older plugin
    // would get the higher preference: "vah264dec" gives 2, "vaapih264dec" gives 1.
    if (g_str_has_prefix(name, "va") && !g_str_has_prefix(name, "vaapi"))
        return 2;
    if (g_str_has_prefix(name, "vaapi"))
        return 1;
    // Other hardware decoders get no preference: they sort last, and RankHardwareDecoders() leaves
    // them at the registry's own rank unless software is asked for.
    return 0;
}

// The video decoders of the registry that decode on a GPU, best first.
GList* HardwareDecoders()
{
    // The lowest rank is the limit here, so decoders that an earlier Software choice ranked NONE
    // are still listed and can be ranked up again.
    GList* all = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_NONE);
    GList* hw = nullptr;
    for (GList* l = all; l; l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        if (IsHardwareDecoder(f))
            hw = g_list_append(hw, gst_object_ref(f));
    }
    // Freeing this list drops its reference to each factory. The chosen ones live on through the
    // reference taken for hw, which the caller must release with the same function.
    gst_plugin_feature_list_free(all);
    return g_list_sort(hw, [](gconstpointer a, gconstpointer b) {
        return HardwarePreference(GST_OBJECT_NAME(b)) - HardwarePreference(GST_OBJECT_NAME(a));
    });
}

// Ranks the hardware decoders for the choice: above every software decoder
// (Auto, Hardware) or out of autoplugging (Software).  The ranks the
// registry gave are kept so that each choice starts from them.
void RankHardwareDecoders(VideoDecoder choice)
{
    // A rank is recorded the first time a name is seen. On later calls the registry may already
    // hold a rank set below, and recording that one would lose the original.
    static std::map<std::string, guint> original;
    GList* hw = HardwareDecoders();
    for (GList* l = hw; l; l = l->next) {
        auto* feature = GST_PLUGIN_FEATURE(l->data);
        const std::string name = GST_OBJECT_NAME(feature);
        if (!original.count(name))
            original[name] = gst_plugin_feature_get_rank(feature);
        // GST_RANK_PRIMARY is 256, so "vah264dec" gets 256 + 20 = 276 and "vaapih264dec" 266. The
        // registry is shared by the whole process, so the new ranks also hold for other pipelines
        // that autoplug decoders afterwards.
        const int pref = HardwarePreference(name.c_str());
        guint rank = original[name];
        if (choice == VideoDecoder::Software)
            rank = GST_RANK_NONE;
        else if (pref > 0)
            rank = guint(GST_RANK_PRIMARY) + 10u * guint(pref);
        gst_plugin_feature_set_rank(feature, rank);
    }
    gst_plugin_feature_list_free(hw);
}

// Element is the factory name looked up in the registry; Package is used only in the text shown to
// the reader.
struct Part {
    const char* Element;
    const char* Package;
};

constexpr Part NeededParts[] = {
    {"playbin3", "gstreamer1.0-plugins-base"}, {"appsink", "gstreamer1.0-plugins-base"},
    {"videoconvert", "gstreamer1.0-plugins-base"}, {"avdec_h264", "gstreamer1.0-libav"},
    {"h264parse", "gstreamer1.0-plugins-bad"}, {"matroskademux", "gstreamer1.0-plugins-good"},
    {"qtdemux", "gstreamer1.0-plugins-good"},
};

} // namespace

// Looks up each needed factory without creating an element. A missing parser, for instance, is
// listed as "h264parse (gstreamer1.0-plugins-bad)", in the table's order, joined by commas.
QString MissingVideoParts()
{
    InitGstreamer();
    QStringList missing;
    for (const Part& p : NeededParts) {
        if (GstElementFactory* f = gst_element_factory_find(p.Element))
            gst_object_unref(f);
        else
            missing << QStringLiteral("%1 (%2)").arg(QLatin1String(p.Element), QLatin1String(p.Package));
    }
    return missing.join(QStringLiteral(", "));
}

// The decoders come sorted best first, so the first whose sink accepts the caps is the answer.
// Caps that do not parse give an empty string, the same as no match. The ranks play no part here,
// so it can be asked before or after they are changed.
QString HardwareDecoderFor(const QString& caps)
{
    InitGstreamer();
    GstCaps* c = gst_caps_from_string(caps.toUtf8().constData());
    if (!c)
        return {};
    QString found;
    GList* hw = HardwareDecoders();
    for (GList* l = hw; l && found.isEmpty(); l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        if (gst_element_factory_can_sink_any_caps(f, c))
            found = QString::fromUtf8(GST_OBJECT_NAME(f));
    }
    gst_plugin_feature_list_free(hw);
    gst_caps_unref(c);
    return found;
}

// Runs GStreamer's discoverer on the file and blocks the calling thread until it answers, with a
// limit of 10 seconds. File errors are answered first, before GStreamer is asked, so their reasons
// stay plain. Each return after the discovery has to release info and the stream lists it has
// taken by then.
Expected<ClipInfo> ProbeClip(const QString& path)
{
    const auto refuse = [&](const QString& why) {
        return Fail(QStringLiteral("cannot play %1: %2").arg(path, OneLine(why)));
    };
    QFileInfo fi(path);
    if (!fi.exists())
        return refuse(QStringLiteral("no such file"));
    if (!fi.isFile() || !fi.isReadable())
        return refuse(QStringLiteral("not a readable file"));

    InitGstreamer();
    GError* err = nullptr;
    GstDiscoverer* disc = gst_discoverer_new(10 * GST_SECOND, &err);
    if (!disc) {
        QString why = QString::fromUtf8(err ? err->message : "no discoverer");
        g_clear_error(&err);
        return refuse(why);
    }
    const QByteArray uri = QUrl::fromLocalFile(fi.absoluteFilePath()).toEncoded();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(disc, uri.constData(), &err);
    gst_object_unref(disc);
    // No info at all is treated like a plain error, so the branches below have a result to go by
    // in either case.
    const GstDiscovererResult result = info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
    if (result != GST_DISCOVERER_OK) {
        QString why;
        if (result == GST_DISCOVERER_MISSING_PLUGINS && info) {
            // The array ends with a null and belongs to info, so it is read before info is
            // released and not freed here.
            const gchar** details = gst_discoverer_info_get_missing_elements_installer_details(info);
            QStringList parts;
            for (const gchar** d = details; d && *d; ++d) {
                // "gstreamer|1.0|prog|DESCRIPTION|detail": the description is what a reader can use.
                const QStringList f = QString::fromUtf8(*d).split(QLatin1Char('|'));
                // A detail with fewer than four fields has no description to pick, so the whole
                // string is shown instead.
                parts << (f.size() > 3 ? f[3] : QString::fromUtf8(*d));
            }
            why = QStringLiteral("missing ") + (parts.isEmpty() ? QStringLiteral("a plugin") : parts.join(QStringLiteral(", ")));
        } else if (result == GST_DISCOVERER_TIMEOUT) {
            why = QStringLiteral("GStreamer took too long to read it");
        } else {
            why = QString::fromUtf8(err ? err->message : "GStreamer cannot read it");
        }
        g_clear_error(&err);
        if (info)
            gst_discoverer_info_unref(info);
        return refuse(why);
    }
    g_clear_error(&err);

    GList* videos = gst_discoverer_info_get_video_streams(info);
    if (!videos) {
        gst_discoverer_info_unref(info);
        return refuse(QStringLiteral("no video stream"));
    }
    ClipInfo clip;
    // Only the first video stream is described. v is borrowed from the list, so everything needed
    // from it is read before the list is freed.
    auto* v = GST_DISCOVERER_VIDEO_INFO(videos->data);
    clip.Width = int(gst_discoverer_video_info_get_width(v));
    clip.Height = int(gst_discoverer_video_info_get_height(v));
    clip.FrameRateNum = int(gst_discoverer_video_info_get_framerate_num(v));
    // A denominator of 0 is raised to 1, so that whoever divides by it cannot divide by zero.
    clip.FrameRateDen = int(std::max(1u, gst_discoverer_video_info_get_framerate_denom(v)));
    clip.Bitrate = gst_discoverer_video_info_get_bitrate(v);
    if (GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(v))) {
        clip.Codec = FromGchar(gst_pb_utils_get_codec_description(caps));
        clip.Caps = FromGchar(gst_caps_to_string(caps));
        gst_caps_unref(caps);
    }
    // The bitrate has three sources, tried in turn: the stream info, the stream's tags (bitrate,
    // then nominal bitrate), and last the file's size over its duration.
    if (clip.Bitrate == 0) {
        if (const GstTagList* tags = gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(v))) {
            guint rate = 0;
            if (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &rate) || gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &rate))
                clip.Bitrate = rate;
        }
    }
    gst_discoverer_stream_info_list_free(videos);

    GList* audios = gst_discoverer_info_get_audio_streams(info);
    clip.HasAudio = audios != nullptr;
    gst_discoverer_stream_info_list_free(audios);

    clip.DurationNs = static_cast<long long>(gst_discoverer_info_get_duration(info));
    // An unknown duration is GST_CLOCK_TIME_NONE, which turns into -1 in a signed integer and so
    // skips this estimate. A file of 10,000,000 bytes lasting 20 s gives 10,000,000 * 8 * 1e9 /
    // 20e9 = 4,000,000 bits a second. This counts the whole file, audio and container included.
    if (clip.Bitrate == 0 && clip.DurationNs > 0)
        clip.Bitrate = static_cast<long long>(double(fi.size()) * 8.0 * 1e9 / double(clip.DurationNs));

    if (GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info)) {
        // The top stream is a container only when the file has one; for a bare elementary stream
        // Container stays empty.
        if (GST_IS_DISCOVERER_CONTAINER_INFO(top)) {
            if (GstCaps* caps = gst_discoverer_stream_info_get_caps(top)) {
                clip.Container = FromGchar(gst_pb_utils_get_codec_description(caps));
                gst_caps_unref(caps);
            }
        }
        gst_discoverer_stream_info_unref(top);
    }
    gst_discoverer_info_unref(info);
    if (clip.Width <= 0 || clip.Height <= 0)
        return refuse(QStringLiteral("the video stream has no size"));
    return clip;
}

VideoPlayback::VideoPlayback(VideoSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings))
{
    InitGstreamer();
    // One check a second; CheckProgress() multiplies its count by this interval, so changing it
    // does not change the stall limit.
    progress_.setInterval(1000);
    connect(&progress_, &QTimer::timeout, this, &VideoPlayback::CheckProgress);
}

VideoPlayback::~VideoPlayback()
{
    Stop();
    // Stop() leaves the sink alone, so the reference that Start() took for it is given back here.
    if (sink_)
        gst_object_unref(sink_);
}

Expected<void> VideoPlayback::Start()
{
    // started_ is set only once the pipeline and the window exist, so a Start() that failed
    // earlier can be tried again, while a call after a success changes nothing.
    if (started_)
        return {};
    const QString missing = MissingVideoParts();
    // Inside the class the name Fail means the member function, which stops playback and emits
    // failed(); errors returned from here are therefore built as Failure.
    if (!missing.isEmpty())
        return Failure{QStringLiteral("video playback needs GStreamer elements this machine lacks: ") + missing};
    Expected<ClipInfo> clip = ProbeClip(settings_.File);
    if (!clip)
        return clip.error();
    clip_ = *clip;

    // No hardware decoder is not an error: it is logged and playback goes on. The ranks must be
    // set before the pipeline leaves its null state, because playbin3 picks its decoder by them
    // while it starts up.
    if (settings_.Decoder == VideoDecoder::Hardware && HardwareDecoderFor(clip->Caps).isEmpty())
        Diag("video decoder hardware: this machine has no hardware decoder for %s; decoding in software",
             qPrintable(clip->Codec.isEmpty() ? clip->Caps : clip->Codec));
    RankHardwareDecoders(settings_.Decoder);

    // Frames in system memory as the decoder made them (a converter only
    // where its format is not I420), late ones dropped by the sink's QoS.
    sink_ = gst_element_factory_make("appsink", nullptr);
    pipeline_ = gst_element_factory_make("playbin3", nullptr);
    if (!sink_ || !pipeline_) {
        for (GstElement* e : {sink_, pipeline_})
            if (e)
                gst_object_unref(e);
        // Both are cleared so that the destructor does not release the sink a second time.
        sink_ = pipeline_ = nullptr;
        return Failure{QStringLiteral("the video pipeline cannot be built")};
    }
    gst_object_ref_sink(sink_);  // kept for its statistics; the pipeline holds its own reference
    GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420");
    // Frames are timed by the clock, and at most one waits in the sink; a newer one pushes out the
    // one waiting rather than holding up the decoder.
    g_object_set(sink_, "caps", i420, "sync", TRUE, "qos", TRUE, "max-buffers", 1u, "drop", TRUE, nullptr);
    gst_caps_unref(i420);
    view_ = std::make_unique<VideoWindow>();
    GstAppSinkCallbacks callbacks{};
    // Runs on the streaming thread. The pulled sample is owned by the caller, and Present() takes
    // that ownership over. The window is passed as a bare pointer, so the pipeline has to be
    // stopped before the window goes, as Stop() does.
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) {
        if (GstSample* sample = gst_app_sink_pull_sample(sink))
            static_cast<VideoWindow*>(self)->Present(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, view_.get(), nullptr);
    GstPad* sinkPad = gst_element_get_static_pad(sink_, "sink");
    // The probe sees segments and buffers before the sink handles them. That order is what lets
    // OnSinkSegment() read the counters of the segment that is ending.
    gst_pad_add_probe(
        sinkPad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
        [](GstPad*, GstPadProbeInfo* info, gpointer self) {
            auto* p = static_cast<VideoPlayback*>(self);
            if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
                p->OnSinkBuffer();
            } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && GST_EVENT_TYPE(e) == GST_EVENT_SEGMENT) {
                const GstSegment* seg = nullptr;
                gst_event_parse_segment(e, &seg);
                p->OnSinkSegment(seg ? static_cast<long long>(seg->base) : 0);
            }
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(sinkPad);
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(settings_.File).absoluteFilePath()).toEncoded();
    g_object_set(pipeline_, "uri", uri.constData(), "video-sink", sink_, "flags",
                 PlayFlagVideo | (settings_.Audio ? PlayFlagAudio : 0), nullptr);

    // The decoder, as the pipeline builds it (on a streaming thread).
    g_signal_connect(pipeline_, "deep-element-added",
                     G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer self) {
                         // An element made without a factory has no class to judge by. The factory
                         // is borrowed from the element and must not be released.
                         GstElementFactory* f = gst_element_get_factory(element);
                         if (!f)
                             return;
                         const char* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
                         if (!klass || !std::strstr(klass, "Decoder") || !std::strstr(klass, "Video"))
                             return;
                         const QString name = QString::fromUtf8(GST_OBJECT_NAME(f));
                         const bool hw = IsHardwareDecoder(f);
                         auto* p = static_cast<VideoPlayback*>(self);
                         // The fields are read on the object's thread without a lock, so they are
                         // written there too, through the event queue.
                         QMetaObject::invokeMethod(
                             p, [p, name, hw] { p->decoderName_ = name, p->decoderHardware_ = hw; },
                             Qt::QueuedConnection);
                     }),
                     this);

    // The bus's messages, from whichever thread posts them, handled on ours.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer self) {
            std::shared_ptr<GstMessage> m(gst_message_ref(message), gst_message_unref);
            auto* p = static_cast<VideoPlayback*>(self);
            QMetaObject::invokeMethod(p, [p, m] { p->OnMessage(m.get()); }, Qt::QueuedConnection);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);

    view_->setTitle(QStringLiteral("Quorvel"));
    view_->installEventFilter(this);

    started_ = true;
    if (settings_.FullScreen) {
        // The screen's whole area from the start, also where no window
        // manager applies the full-screen state.
        if (QScreen* screen = view_->screen())
            view_->setGeometry(screen->geometry());
        view_->showFullScreen();
    } else {
        view_->resize(settings_.Width, settings_.Height);
        view_->show();
    }
    // The sink needs no context of the window's: the pipeline starts now.
    StartPipeline();
    // A pipeline that refuses to pause has already emitted failed() by now, though the answer here
    // is still success; connect to the signal before calling Start().
    return {};
}

bool VideoPlayback::eventFilter(QObject* watched, QEvent* event)
{
    if (view_ && watched == view_.get() && event->type() == QEvent::Close) {
        // Queued: the window goes once its close event is done with.
        QMetaObject::invokeMethod(this, [this] {
            // Stop() may have run between the close event and this call, or the window may have
            // been closed twice; then nothing is left to stop and windowClosed() is not sent
            // again.
            if (!view_)
                return;
            Stop();
            emit windowClosed();
        }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void VideoPlayback::StartPipeline()
{
    if (!pipeline_ || playing_ || failed_)
        return;
    // Set before the state change, because Fail() takes its last Stats() only from a pipeline that
    // counts as playing, and then clears the flag itself.
    playing_ = true;
    progress_.start();
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        Fail(QStringLiteral("the video pipeline does not start"));
}

// Seeks to 0 with the end left open. The segment flag makes the source post SEGMENT_DONE at the
// end instead of EOS. With a flush, queued data is thrown away and running time starts at 0 again;
// without one, the new pass follows on from the old.
void VideoPlayback::SeekSegment(bool flush)
{
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_SEGMENT | (flush ? GST_SEEK_FLAG_FLUSH : 0));
    if (!gst_element_seek(pipeline_, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE,
                          GST_CLOCK_TIME_NONE))
        Fail(QStringLiteral("the clip cannot be played in a loop (seeking to its start failed)"));
}

void VideoPlayback::OnMessage(GstMessage* message)
{
    if (!pipeline_ || failed_)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        // The flushing seek below prerolls the pipeline again and brings another ASYNC_DONE;
        // without this flag each one would cause the next seek.
        if (!prerolled_) {
            // Prerolled: the clip becomes one segment, played from its start.
            prerolled_ = true;
            SeekSegment(true);
            if (!failed_ && gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
                Fail(QStringLiteral("the video pipeline does not play"));
        }
        break;
    case GST_MESSAGE_SEGMENT_DONE:
        // The source is at the clip's end (the sink, a little behind it,
        // counts the loop when the new segment reaches it).
        SeekSegment(false);
        break;
    case GST_MESSAGE_EOS:
        // A source that ignored the segment: back to the start with a flush.
        ++loops_;
        SeekSegment(true);
        emit looped(Stats().Loops);
        break;
    case GST_MESSAGE_ERROR: {
        GError* err = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &err, &debug);
        QString text = QString::fromUtf8(err ? err->message : "unknown error");
        const QString from = QString::fromUtf8(GST_MESSAGE_SRC_NAME(message));
        g_clear_error(&err);
        g_free(debug);
        Fail(OneLine(QStringLiteral("%1 (%2)").arg(text, from)));
        break;
    }
    default:
        break;
    }
}

// The first failure wins: failed_ is set before anything else, so later errors and messages still
// in the queue are ignored. The pipeline is kept, in its null state, until Stop() releases it.
void VideoPlayback::Fail(const QString& message)
{
    if (failed_)
        return;
    failed_ = true;
    progress_.stop();
    // The snapshot must come before playing_ is cleared and the sink reset, since Stats() answers
    // with last_ from then on.
    last_ = Stats();
    if (pipeline_)
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    playing_ = false;
    emit failed(QStringLiteral("video playback stopped: ") + message);
}

// On the sink's streaming thread, before the sink takes the segment.
void VideoPlayback::OnSinkSegment(long long baseNs)
{
    GstStructure* st = nullptr;
    g_object_get(sink_, "stats", &st, nullptr);
    guint64 rendered = 0, dropped = 0;
    if (st) {
        gst_structure_get_uint64(st, "rendered", &rendered);
        gst_structure_get_uint64(st, "dropped", &dropped);
        gst_structure_free(st);
    }
    {
        // The old segment's drops go into the total, and the flag tells Stats() to leave the
        // sink's counter out until a buffer of the new segment arrives. With 5 dropped before and
        // 3 in this segment the total is 8; without the flag Stats() could add the same 3 again
        // and say 11.
        std::lock_guard<std::mutex> lock(counters_);
        droppedBefore_ += static_cast<long long>(dropped);
        countersRestart_ = true;
    }
    // A segment that goes on from the running time of the one before is
    // the clip played again (a flushing seek starts at 0).
    if (baseNs > 0) {
        // For a 20 s clip the second pass has a base of 20 s and counts as loop 1. Passes begun
        // with a flush have base 0 and are counted in loops_, which is read in the queued call
        // because it belongs to the object's thread.
        const int loops = ++sinkLoops_;
        QMetaObject::invokeMethod(this, [this, loops] { emit looped(loops + loops_); }, Qt::QueuedConnection);
    }
}

// On the sink's streaming thread: the segment before this buffer has been
// taken, the sink's counters started again.
void VideoPlayback::OnSinkBuffer()
{
    std::lock_guard<std::mutex> lock(counters_);
    countersRestart_ = false;
}

void VideoPlayback::CheckProgress()
{
    const VideoStats s = Stats();
    const long long frames = s.FramesShown + s.FramesDropped;
    // Dropped frames count as movement too, so a window that draws nothing but keeps getting
    // frames is not a stall. lastFrames_ starts at -1, so the first check never counts as still: a
    // pipeline without a single frame fails at the eleventh check, with 10 * 1000 ms reaching
    // StallMs.
    stillChecks_ = frames == lastFrames_ ? stillChecks_ + 1 : 0;
    lastFrames_ = frames;
    if (stillChecks_ * progress_.interval() >= StallMs)
        Fail(QStringLiteral("no frame reached the sink for %1 s").arg(StallMs / 1000));
}

VideoStats VideoPlayback::Stats() const
{
    // Before playback this is all zeros; after Stop() or Fail() it is the snapshot they took.
    if (!playing_)
        return last_;
    VideoStats s;
    s.Loops = loops_ + sinkLoops_;
    // Shown: the frames the window drew; dropped: those the sink's QoS
    // dropped as late and those a newer frame replaced before a draw.
    if (view_) {
        s.FramesShown = view_->FramesDrawn();
        s.FramesDropped = view_->FramesReplaced();
    }
    std::lock_guard<std::mutex> lock(counters_);
    s.FramesDropped += droppedBefore_;
    // During a change of segment the sink's figure is already in droppedBefore_, so it is left out
    // here.
    if (sink_ && !countersRestart_) {
        GstStructure* st = nullptr;
        g_object_get(sink_, "stats", &st, nullptr);
        guint64 rendered = 0, dropped = 0;
        if (st && gst_structure_get_uint64(st, "rendered", &rendered) && gst_structure_get_uint64(st, "dropped", &dropped))
            s.FramesDropped += static_cast<long long>(dropped);
        if (st)
            gst_structure_free(st);
    }
    return s;
}

QString VideoPlayback::SinkName() const
{
    if (!sink_)
        return {};
    GstElementFactory* f = gst_element_get_factory(sink_);
    return f ? QString::fromUtf8(GST_OBJECT_NAME(f)) : QString();
}

// Can be called repeatedly: each part is skipped once its pointer is null. The pipeline is brought
// to null first, which ends the streaming threads, so that no frame callback can reach the window
// when it is let go.
void VideoPlayback::Stop()
{
    progress_.stop();
    if (pipeline_) {
        if (playing_)
            last_ = Stats();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    playing_ = false;
    if (view_) {
        QObject::disconnect(view_.get(), nullptr, this, nullptr);
        // Without the filter, the close() below does not reach eventFilter() and is not reported
        // as windowClosed().
        view_->removeEventFilter(this);
        view_->close();
        // Not deleted at once: Stop() may run in the window's own closing signal.
        view_.release()->deleteLater();
    }
    // The sink stays for SinkName(); its pipeline is gone.
}
