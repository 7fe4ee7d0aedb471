/*
 * Writes a run's result as JSON and reads it back with its fields checked. ResultToJson builds one
 * object through the ToJson helpers, and ResultFromJson takes it apart through the matching
 * FromJson ones, which share a Checker that remembers the first failure. Reading accepts versions
 * 1 and 2 and demands more sections of the second, while sections added later may be missing. The
 * functions at the end move the bytes to and from the run folder. A change to a field has to be
 * made on the writing and the reading side alike.
 */
#include "records/ResultFile.h"
#include "core/RunFiles.h"

#include "core/LoadProfile.h"
#include "core/TimeText.h"
#include "durable/Durable.h"
#include "report/DurableFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <variant>

namespace {

// Stands for an unknown energy in a BatteryResult; in the file it is null. The energy figures
// further down use optionals instead and have no such marker.
constexpr uint32_t kUnknownMWh = 4294967295u;
// The largest 64-bit count read back: 2^64, which is what the largest
// uint64_t becomes as a JSON number (a JSON number holds counts exactly up
// to 2^53, larger ones rounded); it reads back as the largest uint64_t.
constexpr double kMaxCount = 18446744073709551616.0;
// A signed 64-bit figure's bounds as JSON numbers: -2^63 and 2^63 (the
// largest int64_t rounded up), read back clamped.
constexpr double kMinSigned = -9223372036854775808.0;
constexpr double kMaxSigned = 9223372036854775808.0;

// A whole JSON number in [0, 2^64] as uint64_t, 2^64 as the largest.
uint64_t CountOf(double d)
{
    // Converting a double of 2^64 to uint64_t is undefined in C++, so the bound is tested before
    // the cast. The caller has to rule out negative numbers and NaN.
    return d >= kMaxCount ? std::numeric_limits<uint64_t>::max() : uint64_t(d);
}

// A whole JSON number in [-2^63, 2^63] as int64_t, 2^63 as the largest.
int64_t SignedOf(double d)
{
    // The same guard as in CountOf: 2^63 does not fit an int64_t, while -2^63 does and needs no
    // clamping.
    return d >= kMaxSigned ? std::numeric_limits<int64_t>::max() : int64_t(d);
}

// Built from pointer and length, because a string_view need not end in a zero byte. The bytes are
// read as Latin-1, which suits plain ASCII names.
QString NameText(std::string_view name)
{
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// A default QJsonValue is null, which Checker::MWh turns back into the marker.
QJsonValue MWhValue(uint32_t mwh)
{
    return mwh == kUnknownMWh ? QJsonValue() : QJsonValue(double(mwh));
}

// Percents above 100 are written as they are; just the marker becomes null.
QJsonValue PercentValue(uint8_t percent)
{
    return percent == QV_UNKNOWN_PERCENT ? QJsonValue() : QJsonValue(int(percent));
}

// The checks of a file read back: each field's type and range; the first
// failure names its field.
class Checker {
public:
    // The result is always false, so that a check can end with "return Fail(...)". The first
    // message stays: when a text check fails and its caller then reports a more general failure
    // for the same field, Why still names the original cause.
    bool Fail(const QString& field, const char* what)
    {
        if (why_.isEmpty())
            why_ = field + QLatin1Char(' ') + QLatin1String(what);
        return false;
    }
    // Accepts whole numbers from 0 to max and leaves *out alone on failure. 12 passes, while -1
    // and 12.5 are out of range; the negated comparison also catches NaN. A missing key arrives as
    // an undefined value and is refused as not a number, so required fields need no test of their
    // own.
    bool Integer(const QJsonValue& v, const QString& field, double max, double* out)
    {
        if (!v.isDouble())
            return Fail(field, "is not a number");
        const double d = v.toDouble();
        if (!(d >= 0 && d <= max) || d != std::floor(d))
            return Fail(field, "is out of range");
        *out = d;
        return true;
    }
    // A double holds every 32-bit number exactly, so neither the check nor the cast loses
    // anything.
    bool U32(const QJsonValue& v, const QString& field, uint32_t* out)
    {
        double d = 0;
        if (!Integer(v, field, 4294967295.0, &d))
            return false;
        *out = uint32_t(d);
        return true;
    }
    // null: the unknown marker.
    bool MWh(const QJsonValue& v, const QString& field, uint32_t* out)
    {
        if (v.isNull()) {
            *out = kUnknownMWh;
            return true;
        }
        double d = 0;
        // The limit is one below the marker, so 4294967295 written as a number is refused and
        // cannot pass for an unknown energy.
        if (!Integer(v, field, 4294967294.0, &d))
            return false;
        *out = uint32_t(d);
        return true;
    }
    bool U64(const QJsonValue& v, const QString& field, uint64_t* out)
    {
        double d = 0;
        if (!Integer(v, field, kMaxCount, &d))
            return false;
        *out = CountOf(d);
        return true;
    }
    // The numbers 0 and 1 are not taken as false and true, and a missing key fails as well.
    bool Bool(const QJsonValue& v, const QString& field, bool* out)
    {
        if (!v.isBool())
            return Fail(field, "is not true or false");
        *out = v.toBool();
        return true;
    }
    bool Percent(const QJsonValue& v, const QString& field, uint8_t* out)
    {
        if (v.isNull()) {
            *out = QV_UNKNOWN_PERCENT;
            return true;
        }
        // The library's life percent is above 100 for a charge above full;
        // every byte but the unknown marker is a percent.
        double d = 0;
        // The limit also keeps the value within a byte for the cast below.
        if (!Integer(v, field, double(QV_UNKNOWN_PERCENT) - 1, &d))
            return false;
        *out = uint8_t(d);
        return true;
    }
    // A string without control characters.
    bool Text(const QJsonValue& v, const QString& field, QString* out)
    {
        // This covers a missing key too, so a caller with an optional text has to test for null or
        // undefined before it calls.
        if (!v.isString())
            return Fail(field, "is not a string");
        const QString t = v.toString();
        // Format characters, such as those that turn the direction of writing, are refused along
        // with line breaks and tabs. PrintableText replaces the same two categories on the way
        // out, so texts written through it pass here.
        for (const QChar c : t)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                return Fail(field, "holds a control character");
        *out = t;
        return true;
    }
    // Goes through Text first, so a time has to be a clean string before it is parsed. *out is
    // assigned even when the time is not valid; the return value alone tells whether it can be
    // used.
    bool Time(const QJsonValue& v, const QString& field, QDateTime* out)
    {
        QString t;
        if (!Text(v, field, &t))
            return false;
        *out = IsoTimeFromText(t);
        return out->isValid() || Fail(field, "is not a date and time");
    }
    const QString& Why() const { return why_; }

private:
    // Empty as long as no check has failed, which is what Fail tests to keep the first message.
    QString why_;
};

// The text is cleaned on the way, so that Checker::Text accepts it when the file is read back.
QJsonValue OptionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(PrintableText(*text)) : QJsonValue();
}

// Asks the parser itself, so the names accepted in a file are the ones ParseGpuChoice knows, with
// no second list to keep in step.
bool KnownGpuChoice(const QString& choice)
{
    return ParseGpuChoice(choice.toStdString()).has_value();
}

// "gpu": an object of a known choice, texts or null, and a list of
// "NAME=VALUE" texts.
bool ReadGpu(Checker& c, const QJsonValue& value, GpuResult* out)
{
    if (!value.isObject())
        return c.Fail(QStringLiteral("gpu"), "is not an object");
    const QJsonObject o = value.toObject();
    if (!c.Text(o.value(QStringLiteral("choice")), QStringLiteral("gpu.choice"), &out->Choice))
        return false;
    if (!KnownGpuChoice(out->Choice))
        return c.Fail(QStringLiteral("gpu.choice"), "is not a known choice");
    // Pairs each key with the field it fills, so that one loop treats the three texts alike.
    const struct {
        const char* Name;
        std::optional<QString>* Out;
    } texts[] = {{"renderer", &out->Renderer}, {"vendor", &out->Vendor}, {"version", &out->Version}};
    for (const auto& t : texts) {
        const QJsonValue v = o.value(QLatin1String(t.Name));
        // Null and a missing key both mean unknown here. The choice above and the environment
        // below have to be present.
        if (v.isNull() || v.isUndefined()) {
            t.Out->reset();
            continue;
        }
        QString text;
        if (!c.Text(v, QStringLiteral("gpu.") + QLatin1String(t.Name), &text))
            return false;
        *t.Out = text;
    }
    const QJsonValue env = o.value(QStringLiteral("environment"));
    if (!env.isArray())
        return c.Fail(QStringLiteral("gpu.environment"), "is not a list");
    const QJsonArray list = env.toArray();
    // The index goes into the field name, so a bad third entry is reported as gpu.environment[2].
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("gpu.environment[%1]").arg(i);
        QString text;
        if (!c.Text(list[i], at, &text))
            return false;
        // indexOf gives -1 without an equals sign and 0 with an empty name, so both "A" and "=x"
        // are refused, while "A=" with an empty value passes.
        if (text.indexOf(QLatin1Char('=')) < 1)
            return c.Fail(at, "is not NAME=VALUE");
        // Entries are appended, so the caller has to pass a GpuResult whose list is still empty.
        out->Environment << text;
    }
    return true;
}

// Writes what LoadFromJson reads. The record of what ran and the settings that asked for it end up
// in the same object, and the reader sorts them back into ResultLoad and its Settings.
QJsonObject LoadToJson(const ResultLoad& l)
{
    QJsonObject o;
    o.insert(QStringLiteral("profile"), NameText(LoadProfileName(l.Settings.Profile)));
    o.insert(QStringLiteral("threads"), double(l.Threads));
    o.insert(QStringLiteral("brightness_percent"),
             l.Settings.BrightnessPercent ? QJsonValue(*l.Settings.BrightnessPercent) : QJsonValue());
    o.insert(QStringLiteral("fullscreen"), l.Settings.Fullscreen);
    // The object is left out without a video record, because VideoFromJson demands all of its
    // fields once the key is there. The same holds for "web" below.
    if (l.Video) {
        const VideoRecord& v = *l.Video;
        QJsonObject jv;
        jv.insert(QStringLiteral("clip"), PrintableText(QString::fromStdString(v.Clip)));
        jv.insert(QStringLiteral("codec"), PrintableText(QString::fromStdString(v.Codec)));
        jv.insert(QStringLiteral("width"), v.Width);
        jv.insert(QStringLiteral("height"), v.Height);
        jv.insert(QStringLiteral("frame_rate"), v.FrameRate);
        // As a JSON number the bitrate is exact up to 2^53, about 9e15, which is above the 1e15
        // that the reader allows.
        jv.insert(QStringLiteral("bitrate"), double(v.Bitrate));
        jv.insert(QStringLiteral("decoder"), PrintableText(QString::fromStdString(v.Decoder)));
        jv.insert(QStringLiteral("hardware"), v.Hardware);
        jv.insert(QStringLiteral("sink"), PrintableText(QString::fromStdString(v.Sink)));
        jv.insert(QStringLiteral("audio"), v.Audio);
        jv.insert(QStringLiteral("file"), PrintableText(QString::fromStdString(l.Settings.VideoFile)));
        // "decoder" comes from the playback record and "decoder_choice" from the settings, so the
        // two can differ and are stored apart.
        jv.insert(QStringLiteral("decoder_choice"), NameText(VideoDecoderName(l.Settings.Decoder)));
        o.insert(QStringLiteral("video"), jv);
    }
    if (l.Web) {
        QJsonObject jw;
        jw.insert(QStringLiteral("engine"), PrintableText(QString::fromStdString(l.Web->Engine)));
        jw.insert(QStringLiteral("page_set"), PrintableText(QString::fromStdString(l.Web->PageSet)));
        jw.insert(QStringLiteral("urls"), double(l.Web->Urls));
        jw.insert(QStringLiteral("page_seconds"), l.Web->PageSeconds);
        jw.insert(QStringLiteral("file"), PrintableText(QString::fromStdString(l.Settings.WebPagesFile)));
        o.insert(QStringLiteral("web"), jw);
    }
    return o;
}

// "load.web" of a file read back: every field there and valid.
bool WebFromJson(Checker& c, const QJsonValue& v, ResultLoad* out)
{
    if (!v.isObject())
        return c.Fail(QStringLiteral("load.web"), "is not an object");
    const QJsonObject o = v.toObject();
    // Gives the full path of a field for the failure message, for example load.web.urls.
    const auto at = [](const char* name) { return QStringLiteral("load.web.") + QLatin1String(name); };
    QString engine, set, file;
    WebRecord w;
    double seconds = 0;
    // The chain ends at the first failure, and all values go to locals first, so *out is untouched
    // unless every field is valid. The limit of 86400, a day in seconds, also keeps page_seconds
    // within an int.
    if (!c.Text(o.value(QStringLiteral("engine")), at("engine"), &engine) ||
        !c.Text(o.value(QStringLiteral("page_set")), at("page_set"), &set) ||
        !c.U32(o.value(QStringLiteral("urls")), at("urls"), &w.Urls) ||
        !c.Integer(o.value(QStringLiteral("page_seconds")), at("page_seconds"), 86400, &seconds) ||
        !c.Text(o.value(QStringLiteral("file")), at("file"), &file))
        return false;
    w.Engine = engine.toStdString();
    w.PageSet = set.toStdString();
    w.PageSeconds = int(seconds);
    out->Web = w;
    // The path of the page list belongs to the settings and not to the web record, so it is stored
    // apart from it.
    out->Settings.WebPagesFile = file.toStdString();
    return true;
}

// "load.video" of a file read back: every field there and valid.
bool VideoFromJson(Checker& c, const QJsonValue& v, ResultLoad* out)
{
    if (!v.isObject())
        return c.Fail(QStringLiteral("load.video"), "is not an object");
    const QJsonObject o = v.toObject();
    const auto at = [](const char* name) { return QStringLiteral("load.video.") + QLatin1String(name); };
    VideoRecord r;
    QString clip, codec, decoder, sink, file, choice;
    double width = 0, height = 0, bitrate = 0;
    // As in WebFromJson, nothing reaches *out before all checks have passed. The limits on width,
    // height and bitrate keep the casts further down within int and long long.
    if (!c.Text(o.value(QStringLiteral("clip")), at("clip"), &clip) ||
        !c.Text(o.value(QStringLiteral("codec")), at("codec"), &codec) ||
        !c.Integer(o.value(QStringLiteral("width")), at("width"), 1e6, &width) ||
        !c.Integer(o.value(QStringLiteral("height")), at("height"), 1e6, &height) ||
        !c.Integer(o.value(QStringLiteral("bitrate")), at("bitrate"), 1e15, &bitrate) ||
        !c.Text(o.value(QStringLiteral("decoder")), at("decoder"), &decoder) ||
        !c.Bool(o.value(QStringLiteral("hardware")), at("hardware"), &r.Hardware) ||
        !c.Text(o.value(QStringLiteral("sink")), at("sink"), &sink) ||
        !c.Bool(o.value(QStringLiteral("audio")), at("audio"), &r.Audio) ||
        !c.Text(o.value(QStringLiteral("file")), at("file"), &file) ||
        !c.Text(o.value(QStringLiteral("decoder_choice")), at("decoder_choice"), &choice))
        return false;
    const QJsonValue rate = o.value(QStringLiteral("frame_rate"));
    // Checked by hand because Integer refuses fractions, and a rate such as 29.97 is valid. The
    // negated range test refuses NaN.
    if (!rate.isDouble() || !(rate.toDouble() >= 0 && rate.toDouble() <= 1e6))
        return c.Fail(at("frame_rate"), "is not a frame rate");
    // An unknown name gives an empty optional, which is a failure here and is not replaced by a
    // default.
    const std::optional<VideoDecoder> d = ParseVideoDecoder(choice.toStdString());
    if (!d)
        return c.Fail(at("decoder_choice"), "is not auto, hardware or software");
    r.Clip = clip.toStdString();
    r.Codec = codec.toStdString();
    r.Width = int(width);
    r.Height = int(height);
    r.FrameRate = rate.toDouble();
    r.Bitrate = (long long)bitrate;
    r.Decoder = decoder.toStdString();
    r.Sink = sink.toStdString();
    out->Video = r;
    out->Settings.VideoFile = file.toStdString();
    out->Settings.Decoder = *d;
    // The file holds one audio flag, which fills both the record and the setting. LoadToJson
    // writes the one from the record.
    out->Settings.VideoAudio = r.Audio;
    return true;
}

// The web counters of "work": none of them (another profile, an older
// file), or the four counts valid and the load times numbers or null.
bool WebWorkFromJson(Checker& c, const QJsonObject& work, std::optional<ResultWebWork>* out)
{
    out->reset();
    const char* const counts[] = {"web_pages_loaded", "web_pages_failed", "web_crashes", "web_scroll_steps"};
    bool any = false;
    // One counter present makes all four required: a file with web_crashes alone fails at
    // web_pages_loaded, which is then undefined and no number.
    for (const char* name : counts)
        any = any || work.contains(QLatin1String(name));
    if (!any)
        return true;
    ResultWebWork w;
    // Matched by index with counts above, so the two lists must keep the same order. They point
    // into w, and *out is set once everything has passed.
    uint64_t* const values[] = {&w.PagesLoaded, &w.PagesFailed, &w.Crashes, &w.ScrollSteps};
    for (size_t i = 0; i < std::size(counts); ++i)
        if (!c.U64(work.value(QLatin1String(counts[i])), QStringLiteral("work.") + QLatin1String(counts[i]), values[i]))
            return false;
    // The pairs hold pointers to the optionals in w, so writing through value fills w itself.
    for (const auto& [name, value] : {std::pair{"web_load_median_ms", &w.LoadMedianMs}, std::pair{"web_load_p90_ms", &w.LoadP90Ms}}) {
        const QJsonValue v = work.value(QLatin1String(name));
        // An unknown load time leaves the optional empty and is no failure, unlike a missing
        // counter above.
        if (v.isNull() || v.isUndefined())
            continue;
        uint32_t ms = 0;
        if (!c.U32(v, QStringLiteral("work.") + QLatin1String(name), &ms))
            return false;
        *value = ms;
    }
    *out = w;
    return true;
}

// The order matters: VideoWorkFromJson matches these names by index with its pointers to the three
// counters. A new name needs a pointer at the same place there.
const char* const kVideoWorkFields[] = {"video_frames_shown", "video_frames_dropped", "video_loops"};

// The video counters of "work": none of them (another profile, an older
// file), or all three valid.
bool VideoWorkFromJson(Checker& c, const QJsonObject& work, std::optional<ResultVideoWork>* out)
{
    // Cleared first, so that a file without video counters leaves no value from an earlier use of
    // *out.
    out->reset();
    bool any = false;
    for (const char* name : kVideoWorkFields)
        any = any || work.contains(QLatin1String(name));
    if (!any)
        return true;
    ResultVideoWork w;
    uint64_t* const values[] = {&w.FramesShown, &w.FramesDropped, &w.Loops};
    for (size_t i = 0; i < std::size(kVideoWorkFields); ++i)
        if (!c.U64(work.value(QLatin1String(kVideoWorkFields[i])),
                   QStringLiteral("work.") + QLatin1String(kVideoWorkFields[i]), values[i]))
            return false;
    *out = w;
    return true;
}

// "load" of a file read back: every field there and valid.
bool LoadFromJson(Checker& c, const QJsonValue& v, ResultLoad* out)
{
    if (!v.isObject())
        return c.Fail(QStringLiteral("load"), "is not an object");
    const QJsonObject o = v.toObject();
    QString profile;
    if (!c.Text(o.value(QStringLiteral("profile")), QStringLiteral("load.profile"), &profile))
        return false;
    // A profile name that the parser does not know makes the whole file refused, since the profile
    // decides how the rest of the run is told.
    const std::optional<LoadProfile> p = ParseLoadProfile(profile.toStdString());
    if (!p)
        return c.Fail(QStringLiteral("load.profile"), "is not a load profile");
    out->Settings.Profile = *p;
    if (!c.U32(o.value(QStringLiteral("threads")), QStringLiteral("load.threads"), &out->Threads))
        return false;
    const QJsonValue brightness = o.value(QStringLiteral("brightness_percent"));
    out->Settings.BrightnessPercent.reset();
    // Null means that no brightness was set. A missing key is undefined and not null, so it goes
    // on to Integer and is refused there.
    if (!brightness.isNull()) {
        double d = 0;
        if (!c.Integer(brightness, QStringLiteral("load.brightness_percent"), kMaxBrightnessPercent, &d))
            return false;
        out->Settings.BrightnessPercent = int(d);
    }
    // The GPU the run drew on is the top level's "gpu".
    if (!c.Bool(o.value(QStringLiteral("fullscreen")), QStringLiteral("load.fullscreen"), &out->Settings.Fullscreen))
        return false;
    // The video profile's clip and the web profile's pages (files of
    // earlier versions have neither).
    out->Video.reset();
    out->Web.reset();
    // The test is for the key and not for its value: "video": null is refused as no object, and
    // just a missing key means that there is no clip. The web pages below are handled in the same
    // way.
    if (o.contains(QStringLiteral("video")) && !VideoFromJson(c, o.value(QStringLiteral("video")), out))
        return false;
    if (o.contains(QStringLiteral("web")))
        return WebFromJson(c, o.value(QStringLiteral("web")), out);
    return true;
}

// Matched by index with the pointers in LoadWorkFromJson, so a change of order here has to be made
// there too.
const char* const kLoadWorkFields[] = {"vector_passes", "memory_bytes", "disk_bytes_synced"};

// The companion counters of "work": none of them (an older file), or all
// three valid.
bool LoadWorkFromJson(Checker& c, const QJsonObject& work, std::optional<ResultLoadWork>* out)
{
    bool any = false;
    for (const char* name : kLoadWorkFields)
        any = any || work.contains(QLatin1String(name));
    // "No counters" is a valid answer, told by an empty optional. That keeps a run without them
    // apart from one whose counters are all zero.
    if (!any) {
        out->reset();
        return true;
    }
    ResultLoadWork w;
    uint64_t* const values[] = {&w.VectorPasses, &w.MemoryBytes, &w.DiskBytesSynced};
    for (size_t i = 0; i < std::size(kLoadWorkFields); ++i)
        if (!c.U64(work.value(QLatin1String(kLoadWorkFields[i])),
                   QStringLiteral("work.") + QLatin1String(kLoadWorkFields[i]), values[i]))
            return false;
    // The device counters came later: each may be missing.
    const struct {
        const char* name;
        std::optional<uint64_t>* value;
    } later[] = {{"disk_bytes_read", &w.DiskBytesRead}, {"disk_bytes_written", &w.DiskBytesWritten}};
    for (const auto& f : later) {
        // Only a missing key means unknown here. A null goes to U64 and is refused, which fits
        // ResultToJson, as it leaves an unknown device counter out.
        const QJsonValue v = work.value(QLatin1String(f.name));
        if (v.isUndefined())
            continue;
        uint64_t n = 0;
        if (!c.U64(v, QStringLiteral("work.") + QLatin1String(f.name), &n))
            return false;
        *f.value = n;
    }
    *out = w;
    return true;
}

// --- version 2: "energy", "conditions", "system"

template <typename T>
QJsonValue Known(const std::optional<T>& v)
{
    // A double is what a JSON number is held in, so 32-bit figures stay exact while 64-bit ones
    // above 2^53 are rounded. An empty optional becomes null, and the key is still written.
    return v ? QJsonValue(double(*v)) : QJsonValue();
}

// Writes the totals, the figures of each battery and the runtimes. The elapsed time is not among
// them: it stands at the top level of the file, and ResultFromJson copies it back into the
// figures. EnergyFromJson demands every key written here, so a key removed here makes new files
// unreadable.
QJsonObject EnergyToJson(const EnergyFigures& e)
{
    QJsonObject total;
    total.insert(QStringLiteral("start_mwh"), Known(e.StartMWh));
    total.insert(QStringLiteral("used_mwh"), Known(e.UsedMWh));
    total.insert(QStringLiteral("average_mw"), Known(e.AverageMW));
    total.insert(QStringLiteral("slope_mw"), Known(e.SlopeMW));
    total.insert(QStringLiteral("reported_mw"), Known(e.ReportedMW));
    QJsonArray batteries;
    for (const BatteryEnergyFigures& b : e.Batteries) {
        QJsonObject jb;
        jb.insert(QStringLiteral("slot"), b.Slot);
        jb.insert(QStringLiteral("start_mwh"), Known(b.StartMWh));
        jb.insert(QStringLiteral("last_mwh"), Known(b.LastMWh));
        jb.insert(QStringLiteral("used_mwh"), Known(b.UsedMWh));
        jb.insert(QStringLiteral("average_mw"), Known(b.AverageMW));
        jb.insert(QStringLiteral("slope_mw"), Known(b.SlopeMW));
        jb.insert(QStringLiteral("reported_mw"), Known(b.ReportedMW));
        jb.insert(QStringLiteral("full_mwh"), Known(b.FullMWh));
        jb.insert(QStringLiteral("design_mwh"), Known(b.DesignMWh));
        jb.insert(QStringLiteral("health_percent"), Known(b.HealthPercent));
        jb.insert(QStringLiteral("cycles"), Known(b.Cycles));
        batteries.append(jb);
    }
    QJsonObject o;
    o.insert(QStringLiteral("total"), total);
    o.insert(QStringLiteral("batteries"), batteries);
    o.insert(QStringLiteral("runtime_at_full_ms"), Known(e.RuntimeAtFullMs));
    o.insert(QStringLiteral("estimate_energy_ms"), Known(e.EstimateEnergyMs));
    o.insert(QStringLiteral("known"), e.Known);
    return o;
}

// A number or null; `max` and `min` bound it, `whole` wants an integer.
bool OptionalNumber(Checker& c, const QJsonValue& v, const QString& field, double min, double max, bool whole,
                    std::optional<double>* out)
{
    out->reset();
    // Unknown: *out was cleared above and stays empty.
    if (v.isNull())
        return true;
    // A missing key gets a message of its own, because the writers put these keys in the file even
    // when the figure is unknown.
    if (!v.isDouble())
        return c.Fail(field, v.isUndefined() ? "is missing" : "is not a number or null");
    const double d = v.toDouble();
    // With whole set, 5.5 is out of range even when it lies between the bounds. The health percent
    // is read without it.
    if (!(d >= min && d <= max) || (whole && d != std::floor(d)))
        return c.Fail(field, "is out of range");
    *out = d;
    return true;
}

// A whole number of T's range as ResultToJson writes it (the largest
// 64-bit value is rounded up to 2^64 as a JSON number, and read back as
// the largest), or null.
template <typename T>
bool OptionalWhole(Checker& c, const QJsonValue& v, const QString& field, std::optional<T>* out)
{
    // Up to 32 bits a type's largest value is exact as a double and can serve as the bound;
    // uint64_t needs the rounded bound and CountOf. An int64_t has neither, so it is stopped here
    // when the program is built.
    static_assert(sizeof(T) <= 4 || std::is_same_v<T, uint64_t>);
    std::optional<double> d;
    const double max = std::is_same_v<T, uint64_t> ? kMaxCount : double(std::numeric_limits<T>::max());
    // For an integer type min() is its lowest value, so a signed figure may be negative and an
    // unsigned one starts at 0.
    if (!OptionalNumber(c, v, field, double(std::numeric_limits<T>::min()), max, true, &d))
        return false;
    // The range is checked by now, so a plain cast is enough for the small types; uint64_t goes
    // through CountOf because 2^64 itself has passed the check.
    if constexpr (std::is_same_v<T, uint64_t>)
        *out = d ? std::optional<T>(CountOf(*d)) : std::nullopt;
    else
        *out = d ? std::optional<T>(T(*d)) : std::nullopt;
    return true;
}

// Fills *out as it goes and stops at the first failure, which can leave it half filled.
// ResultFromJson then refuses the whole file, so such figures do not get out. The caller passes
// empty figures, since the batteries are appended.
bool EnergyFromJson(Checker& c, const QJsonValue& v, EnergyFigures* out)
{
    if (!v.isObject())
        return c.Fail(QStringLiteral("energy"), "is not an object or null");
    const QJsonObject o = v.toObject();
    const QJsonValue total = o.value(QStringLiteral("total"));
    if (!total.isObject())
        return c.Fail(QStringLiteral("energy.total"), "is not an object");
    const QJsonObject t = total.toObject();
    const auto at = [](const QString& prefix, const char* name) { return prefix + QLatin1String(name); };
    const QString tp = QStringLiteral("energy.total.");
    // The && chain means that no check runs after a failed one, and ok carries the outcome on to
    // the list of batteries.
    bool ok = OptionalWhole(c, t.value(QStringLiteral("start_mwh")), at(tp, "start_mwh"), &out->StartMWh) &&
              OptionalWhole(c, t.value(QStringLiteral("used_mwh")), at(tp, "used_mwh"), &out->UsedMWh) &&
              OptionalWhole(c, t.value(QStringLiteral("average_mw")), at(tp, "average_mw"), &out->AverageMW) &&
              OptionalWhole(c, t.value(QStringLiteral("slope_mw")), at(tp, "slope_mw"), &out->SlopeMW) &&
              OptionalWhole(c, t.value(QStringLiteral("reported_mw")), at(tp, "reported_mw"), &out->ReportedMW) &&
              OptionalWhole(c, o.value(QStringLiteral("runtime_at_full_ms")), QStringLiteral("energy.runtime_at_full_ms"),
                            &out->RuntimeAtFullMs) &&
              OptionalWhole(c, o.value(QStringLiteral("estimate_energy_ms")), QStringLiteral("energy.estimate_energy_ms"),
                            &out->EstimateEnergyMs) &&
              c.Bool(o.value(QStringLiteral("known")), QStringLiteral("energy.known"), &out->Known);
    const QJsonValue list = o.value(QStringLiteral("batteries"));
    // Testing ok first keeps this step from running after an earlier failure. An empty list is
    // valid.
    if (ok && (!list.isArray() || list.toArray().size() > EnergySample::kSlots))
        ok = c.Fail(QStringLiteral("energy.batteries"), "is not a list of at most two");
    const QJsonArray batteries = list.toArray();
    for (qsizetype i = 0; ok && i < batteries.size(); ++i) {
        const QString bp = QStringLiteral("energy.batteries[%1].").arg(i);
        // chopped(1) takes the final period off the prefix: "energy.batteries[0]." is reported as
        // "energy.batteries[0]".
        if (!batteries[i].isObject())
            return c.Fail(bp.chopped(1), "is not an object");
        const QJsonObject jb = batteries[i].toObject();
        BatteryEnergyFigures b;
        double slot = 0;
        std::optional<double> health;
        // A slot is 0 or 1. Together with the test for duplicates below, this gives each battery a
        // place of its own.
        ok = c.Integer(jb.value(QStringLiteral("slot")), at(bp, "slot"), 1, &slot) &&
             OptionalWhole(c, jb.value(QStringLiteral("start_mwh")), at(bp, "start_mwh"), &b.StartMWh) &&
             OptionalWhole(c, jb.value(QStringLiteral("last_mwh")), at(bp, "last_mwh"), &b.LastMWh) &&
             OptionalWhole(c, jb.value(QStringLiteral("used_mwh")), at(bp, "used_mwh"), &b.UsedMWh) &&
             OptionalWhole(c, jb.value(QStringLiteral("average_mw")), at(bp, "average_mw"), &b.AverageMW) &&
             OptionalWhole(c, jb.value(QStringLiteral("slope_mw")), at(bp, "slope_mw"), &b.SlopeMW) &&
             OptionalWhole(c, jb.value(QStringLiteral("reported_mw")), at(bp, "reported_mw"), &b.ReportedMW) &&
             OptionalWhole(c, jb.value(QStringLiteral("full_mwh")), at(bp, "full_mwh"), &b.FullMWh) &&
             OptionalWhole(c, jb.value(QStringLiteral("design_mwh")), at(bp, "design_mwh"), &b.DesignMWh) &&
             // Any finite health: a pack whose design figure is wrong
             // reports thousands of percent.
             OptionalNumber(c, jb.value(QStringLiteral("health_percent")), at(bp, "health_percent"), 0,
                            std::numeric_limits<double>::max(), false, &health) &&
             OptionalWhole(c, jb.value(QStringLiteral("cycles")), at(bp, "cycles"), &b.Cycles);
        // When the slot check has failed, slot is still the 0 it began with; ok is false then and
        // the entry does not count.
        b.Slot = int(slot);
        b.HealthPercent = health;
        // b is not in the list yet, so it is compared with the batteries before it and not with
        // itself.
        for (const BatteryEnergyFigures& earlier : out->Batteries)
            if (ok && earlier.Slot == b.Slot)
                ok = c.Fail(at(bp, "slot"), "is given twice");
        out->Batteries.push_back(b);
    }
    return ok;
}

// Condition texts are held as UTF-8 in std::string. They are converted before the cleaning, which
// looks at characters and not at bytes.
QString PrintableCondition(const std::string& text)
{
    return PrintableText(QString::fromStdString(text));
}

QJsonValue ConditionJson(const ConditionValue& v)
{
    // One overload for each kind of value a condition can hold. Keeping bool apart from the number
    // overloads makes true come out as true and not as 1, which matters because
    // ConditionValueFromJson picks the kind by the JSON type.
    struct Visit {
        QJsonValue operator()(std::monostate) const { return QJsonValue(); }
        QJsonValue operator()(bool b) const { return QJsonValue(b); }
        QJsonValue operator()(int64_t n) const { return QJsonValue(double(n)); }
        QJsonValue operator()(double d) const { return QJsonValue(d); }
        QJsonValue operator()(const std::string& s) const { return QJsonValue(PrintableCondition(s)); }
    };
    return std::visit(Visit{}, v);
}

// One object of keys; the backlights' fields are the members of the
// object "backlight_percent" (always there, empty without a backlight).
QJsonObject ConditionsToJson(const std::vector<ConditionField>& fields)
{
    QJsonObject o;
    QJsonObject backlights;
    for (const ConditionField& f : fields) {
        // All backlight fields share this key and differ by Member. As plain keys they would
        // overwrite one another; as members, two backlights at 40 and 70 percent both stay.
        if (f.Key == "backlight_percent")
            backlights.insert(PrintableCondition(f.Member), ConditionJson(f.Value));
        else
            o.insert(QString::fromStdString(f.Key), ConditionJson(f.Value));
    }
    // Inserted after the loop, when the object is complete, since insert stores a copy of it as it
    // is at that moment.
    o.insert(QStringLiteral("backlight_percent"), backlights);
    return o;
}

// The keys whose numbers are not whole (the rest read as integers).
bool FractionalCondition(const QString& key)
{
    // JSON does not tell 60 from 60.0, so the type cannot be seen from the number. The key decides
    // it, and a refresh rate of exactly 60 is read back as a double and not as an integer.
    return key == QLatin1String("screen_refresh_hz");
}

bool ConditionValueFromJson(Checker& c, const QJsonValue& v, const QString& key, const QString& field,
                            ConditionValue* out)
{
    // The JSON type chooses the kind of value, which undoes ConditionJson. Lists, objects and
    // undefined values have no counterpart and are refused at the end.
    if (v.isNull()) {
        *out = std::monostate();
    } else if (v.isBool()) {
        *out = v.toBool();
    } else if (v.isString()) {
        QString t;
        if (!c.Text(v, field, &t))
            return false;
        *out = t.toStdString();
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return c.Fail(field, "is out of range");
        // 59.94 is kept for screen_refresh_hz, while the same number under another key is refused
        // as not whole.
        if (FractionalCondition(key))
            *out = d;
        else if (d != std::floor(d))
            return c.Fail(field, "is not a whole number");
        else if (d < kMinSigned || d > kMaxSigned)
            return c.Fail(field, "is out of range");
        else
            *out = SignedOf(d);
    } else {
        return c.Fail(field, "is not a text, number, true, false or null");
    }
    return true;
}

// Turns each member of the object into a ConditionField and keeps keys it does not know, so a new
// condition needs no change here unless its numbers have fractions. QJsonObject goes through its
// keys in sorted order, so the fields can come back in another order than they were written in.
bool ConditionsFromJson(Checker& c, const QJsonValue& v, const QString& name, std::vector<ConditionField>* out)
{
    if (!v.isObject())
        return c.Fail(name, "is not an object");
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString field = name + QLatin1Char('.') + it.key();
        QString key;
        // The key comes from the file as well, so it is put through the same check as a text value
        // before it becomes part of a field.
        if (!c.Text(QJsonValue(it.key()), field, &key))
            return false;
        if (key == QLatin1String("backlight_percent")) {
            if (!it.value().isObject())
                return c.Fail(field, "is not an object");
            const QJsonObject members = it.value().toObject();
            for (auto m = members.begin(); m != members.end(); ++m) {
                const QString mfield = field + QLatin1Char('.') + m.key();
                QString member;
                ConditionValue value;
                std::optional<double> percent;
                // A backlight is a whole percent from 0 to 100 or null; a text or true, which
                // other conditions may hold, is refused here.
                if (!c.Text(QJsonValue(m.key()), mfield, &member) ||
                    !OptionalNumber(c, m.value(), mfield, 0, 100, true, &percent))
                    return false;
                // Without a percent, value remains the empty alternative it starts with, and the
                // backlight is still listed by its name.
                if (percent)
                    value = int64_t(*percent);
                out->push_back({key.toStdString(), member.toStdString(), value});
            }
            // The members have been added one by one, so the object itself must not be added as a
            // condition too.
            continue;
        }
        ConditionValue value;
        if (!ConditionValueFromJson(c, it.value(), key, field, &value))
            return false;
        out->push_back({key.toStdString(), std::string(), value});
    }
    return true;
}

// Reads the conditions at the start, which must be there, and those at the stop, which may be
// null. Both use the same reader and differ in the name given to failures.
bool ConditionsRecordFromJson(Checker& c, const QJsonValue& v, ResultConditions* out)
{
    if (!v.isObject())
        return c.Fail(QStringLiteral("conditions"), "is not an object or null");
    const QJsonObject o = v.toObject();
    if (!ConditionsFromJson(c, o.value(QStringLiteral("start")), QStringLiteral("conditions.start"), &out->Start))
        return false;
    const QJsonValue stop = o.value(QStringLiteral("stop"));
    // Null says that no conditions were noted at a stop, and Stop stays empty. A missing key is
    // not null, so it goes on and is refused as no object.
    if (stop.isNull())
        return true;
    // The list has to exist before the reader can append to it. Stop is therefore set even when
    // the object turns out to be empty.
    out->Stop.emplace();
    return ConditionsFromJson(c, stop, QStringLiteral("conditions.stop"), &*out->Stop);
}

// All three keys are written, with null for an unknown text, because SystemFromJson refuses a
// missing one.
QJsonObject SystemToJson(const ResultSystem& s)
{
    QJsonObject o;
    o.insert(QStringLiteral("maker"), OptionalText(s.Maker));
    o.insert(QStringLiteral("model"), OptionalText(s.Model));
    o.insert(QStringLiteral("host"), OptionalText(s.Host));
    return o;
}

bool SystemFromJson(Checker& c, const QJsonValue& v, ResultSystem* out)
{
    if (!v.isObject())
        return c.Fail(QStringLiteral("system"), "is not an object or null");
    const QJsonObject o = v.toObject();
    const struct {
        const char* Name;
        std::optional<QString>* Out;
    } texts[] = {{"maker", &out->Maker}, {"model", &out->Model}, {"host", &out->Host}};
    for (const auto& t : texts) {
        const QJsonValue tv = o.value(QLatin1String(t.Name));
        // Just null means unknown. A missing key is undefined, which Text refuses; ReadGpu is more
        // lenient and takes both.
        if (tv.isNull())
            continue;
        QString text;
        if (!c.Text(tv, QStringLiteral("system.") + QLatin1String(t.Name), &text))
            return false;
        *t.Out = text;
    }
    return true;
}

} // namespace

// Compares the name exactly, upper and lower case apart. The pointer leads into kStopReasons, so
// the caller must not delete it; nullptr means that the name is not in the table. ResultFromJson
// uses it to refuse unknown reasons, and StopEndText to find the words.
const StopReasonEntry* FindStopReason(const QString& name)
{
    for (const StopReasonEntry& r : kStopReasons)
        if (name == QLatin1String(r.Name))
            return &r;
    return nullptr;
}

// Gives the table's words for a reason, except that a failed render is told in the terms of the
// video and web profiles. A reason that is not in the table gives an empty text, which the caller
// has to expect.
QString StopEndText(const QString& reason, std::optional<LoadProfile> profile)
{
    const StopReasonEntry* entry = FindStopReason(reason);
    if (!entry)
        return QString();
    // An empty optional is not equal to any profile, so without a known profile both tests fail
    // and the table's words are used.
    if (profile == LoadProfile::Video && reason == QLatin1String("render-failed"))
        return QStringLiteral("the video could not be played");
    if (profile == LoadProfile::Web && reason == QLatin1String("render-failed"))
        return QStringLiteral("the pages could not be browsed");
    return QString::fromUtf8(entry->EndText);
}

// A stop noted in the file decides on its own, and the lock is not looked at. The lock matters for
// a result that still says running: held, the run is alive; free, it ended without writing its
// stop.
RunState RunStateOf(const RunResult& r, bool locked)
{
    if (!r.Running)
        return RunState::Stopped;
    return locked ? RunState::Running : RunState::Died;
}

QString RunStateName(RunState state)
{
    // Stopped leaves the switch and shares the return at the end, so the function also returns a
    // name for a value outside the enum.
    switch (state) {
    case RunState::Running: return QStringLiteral("running");
    case RunState::Died: return QStringLiteral("died");
    case RunState::Stopped: break;
    }
    return QStringLiteral("stopped");
}

// Puts one question mark in place of each control or format character, so the text keeps its
// length: a line break in "a", break, "b" gives "a?b". It works on a copy. The categories must
// stay the same as in Checker::Text, or a file written here could be refused on reading.
QString PrintableText(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    return out;
}

QByteArray ResultToJson(const RunResult& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), kResultVersion);
    o.insert(QStringLiteral("started"), IsoTimeText(r.Started));
    o.insert(QStringLiteral("updated"), IsoTimeText(r.Updated));
    o.insert(QStringLiteral("elapsed_ms"), double(r.ElapsedMs));
    o.insert(QStringLiteral("estimate_ms"), r.EstimateMs ? QJsonValue(double(*r.EstimateMs)) : QJsonValue());
    QJsonArray batteries;
    for (const BatteryResult& b : r.Batteries) {
        QJsonObject jb;
        jb.insert(QStringLiteral("slot"), b.Slot);
        jb.insert(QStringLiteral("start_mwh"), MWhValue(b.StartMWh));
        jb.insert(QStringLiteral("last_mwh"), MWhValue(b.LastMWh));
        jb.insert(QStringLiteral("percent"), PercentValue(b.Percent));
        // An empty model is the unknown one and is written as null, which the reader turns back
        // into an empty text.
        jb.insert(QStringLiteral("model"), b.Model.isEmpty() ? QJsonValue() : QJsonValue(PrintableText(b.Model)));
        batteries.append(jb);
    }
    o.insert(QStringLiteral("batteries"), batteries);
    QJsonObject work;
    work.insert(QStringLiteral("cycles"), double(r.Cycles));
    work.insert(QStringLiteral("memory"), double(r.Memory));
    work.insert(QStringLiteral("disk"), double(r.Disk));
    work.insert(QStringLiteral("render"), double(r.Render));
    if (r.LoadWork) {
        work.insert(QStringLiteral("vector_passes"), double(r.LoadWork->VectorPasses));
        work.insert(QStringLiteral("memory_bytes"), double(r.LoadWork->MemoryBytes));
        work.insert(QStringLiteral("disk_bytes_synced"), double(r.LoadWork->DiskBytesSynced));
        // Left out when unknown and not set to null, because LoadWorkFromJson takes a missing key
        // but no null for the device counters.
        if (r.LoadWork->DiskBytesRead)
            work.insert(QStringLiteral("disk_bytes_read"), double(*r.LoadWork->DiskBytesRead));
        if (r.LoadWork->DiskBytesWritten)
            work.insert(QStringLiteral("disk_bytes_written"), double(*r.LoadWork->DiskBytesWritten));
    }
    if (r.VideoWork) {
        work.insert(QStringLiteral("video_frames_shown"), double(r.VideoWork->FramesShown));
        work.insert(QStringLiteral("video_frames_dropped"), double(r.VideoWork->FramesDropped));
        work.insert(QStringLiteral("video_loops"), double(r.VideoWork->Loops));
    }
    if (r.WebWork) {
        // The load times are written as null when unknown, unlike the device counters above;
        // WebWorkFromJson accepts both null and a missing key.
        const auto ms = [](const std::optional<uint32_t>& v) { return v ? QJsonValue(double(*v)) : QJsonValue(); };
        work.insert(QStringLiteral("web_pages_loaded"), double(r.WebWork->PagesLoaded));
        work.insert(QStringLiteral("web_pages_failed"), double(r.WebWork->PagesFailed));
        work.insert(QStringLiteral("web_crashes"), double(r.WebWork->Crashes));
        work.insert(QStringLiteral("web_scroll_steps"), double(r.WebWork->ScrollSteps));
        work.insert(QStringLiteral("web_load_median_ms"), ms(r.WebWork->LoadMedianMs));
        work.insert(QStringLiteral("web_load_p90_ms"), ms(r.WebWork->LoadP90Ms));
    }
    o.insert(QStringLiteral("work"), work);
    // A result without load details has no "load" key, so files that never had one are written
    // back in the same way.
    if (r.Load)
        o.insert(QStringLiteral("load"), LoadToJson(*r.Load));
    o.insert(QStringLiteral("os"), PrintableText(r.Os));
    o.insert(QStringLiteral("library"), PrintableText(r.Library));
    o.insert(QStringLiteral("state"), r.Running ? QStringLiteral("running") : QStringLiteral("stopped"));
    // A running result has to have a null reason or the reader refuses it, so a reason left in
    // r.Reason is not written while Running is set.
    o.insert(QStringLiteral("reason"), r.Running || r.Reason.isEmpty() ? QJsonValue() : QJsonValue(PrintableText(r.Reason)));
    if (!r.Failure.isEmpty())
        o.insert(QStringLiteral("failure"), PrintableText(r.Failure));
    if (r.Gpu) {
        QJsonObject gpu;
        gpu.insert(QStringLiteral("choice"), PrintableText(r.Gpu->Choice));
        gpu.insert(QStringLiteral("renderer"), OptionalText(r.Gpu->Renderer));
        gpu.insert(QStringLiteral("vendor"), OptionalText(r.Gpu->Vendor));
        gpu.insert(QStringLiteral("version"), OptionalText(r.Gpu->Version));
        QJsonArray environment;
        for (const QString& e : r.Gpu->Environment)
            environment.append(PrintableText(e));
        gpu.insert(QStringLiteral("environment"), environment);
        o.insert(QStringLiteral("gpu"), gpu);
    }
    // The reader demands the keys "energy", "conditions" and "system" in version 2, so they are
    // written as null and not left out when there is nothing to tell.
    o.insert(QStringLiteral("energy"), r.Energy ? QJsonValue(EnergyToJson(*r.Energy)) : QJsonValue());
    if (r.Conditions) {
        QJsonObject conditions;
        conditions.insert(QStringLiteral("start"), ConditionsToJson(r.Conditions->Start));
        // Null as long as no conditions of a stop are known. An empty object would instead read
        // back as a stop with no conditions.
        conditions.insert(QStringLiteral("stop"),
                          r.Conditions->Stop ? QJsonValue(ConditionsToJson(*r.Conditions->Stop)) : QJsonValue());
        o.insert(QStringLiteral("conditions"), conditions);
    } else {
        o.insert(QStringLiteral("conditions"), QJsonValue());
    }
    o.insert(QStringLiteral("system"), r.System ? QJsonValue(SystemToJson(*r.System)) : QJsonValue());
    // Within the rules a null limit means that this limit was not set. The object as a whole is
    // left out when the result carries no rules.
    if (r.Rules) {
        QJsonObject rules;
        rules.insert(QStringLiteral("stop_at_percent"),
                     r.Rules->StopAtPercent ? QJsonValue(*r.Rules->StopAtPercent) : QJsonValue());
        rules.insert(QStringLiteral("stop_after_ms"),
                     r.Rules->StopAfterMs ? QJsonValue(double(*r.Rules->StopAfterMs)) : QJsonValue());
        rules.insert(QStringLiteral("require_checklist"), r.Rules->RequireChecklist);
        o.insert(QStringLiteral("rules"), rules);
    }
    if (r.Extrapolated) {
        const auto ms = [](const std::optional<uint64_t>& v) { return v ? QJsonValue(double(*v)) : QJsonValue(); };
        QJsonObject e;
        e.insert(QStringLiteral("from_start_ms"), ms(r.Extrapolated->FromStartMs));
        e.insert(QStringLiteral("at_full_ms"), ms(r.Extrapolated->AtFullMs));
        o.insert(QStringLiteral("extrapolated"), e);
    }
    if (r.Checklist) {
        QJsonArray list;
        for (const ChecklistItem& item : *r.Checklist) {
            QJsonObject j;
            j.insert(QStringLiteral("name"), PrintableText(QString::fromStdString(item.Name)));
            j.insert(QStringLiteral("value"), PrintableText(QString::fromStdString(item.Value)));
            // The flag is stored as a word, and the reader accepts these two words and no others.
            j.insert(QStringLiteral("state"), item.Ok ? QStringLiteral("ok") : QStringLiteral("warn"));
            list.append(j);
        }
        o.insert(QStringLiteral("checklist"), list);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Reads a result or tells why it is refused. The version and state come first, with messages of
// their own, then the required fields, then the sections. From there on ok guards each step, so
// the first failure ends the checks, and a partly filled result is not returned.
Expected<RunResult> ResultFromJson(const QByteArray& json)
{
    // The return type is spelled out so that the failure becomes an Expected<RunResult>, the same
    // type that the other returns of the function have.
    const auto refuse = [](const QString& text) -> Expected<RunResult> { return Fail(text); };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    Checker c;
    const auto field = [&o](const char* name) { return o.value(QLatin1String(name)); };
    RunResult r;
    double version = 0;
    QString state;
    // Holds c by reference and so reads Why at the time of the call, after the failed check has
    // set it.
    const auto foreign = [&refuse, &c] { return refuse(QStringLiteral("not a Quorvel result (%1)").arg(c.Why())); };
    if (!c.Integer(field("version"), QStringLiteral("version"), 1e9, &version))
        return foreign();
    // Tested ahead of the other fields, so that a file of a later version is told as too new and
    // not as broken, even if its fields have changed.
    if (version > kResultVersion)
        return refuse(QStringLiteral("version %1 is newer than this program knows").arg(version));
    if (!c.Text(field("state"), QStringLiteral("state"), &state))
        return foreign();
    // What remains here is not above kResultVersion, so this refuses 0 and any number that has no
    // reader. Comparing doubles is exact, as Integer let through whole numbers only.
    if (version != 1 && version != 2)
        return refuse(QStringLiteral("not a Quorvel result (version %1 is not known)").arg(version));
    r.Version = int(version);
    if (state != QLatin1String("running") && state != QLatin1String("stopped"))
        return refuse(QStringLiteral("not a Quorvel result (state is neither \"running\" nor \"stopped\")"));
    r.Running = state == QLatin1String("running");
    bool ok = c.U32(field("elapsed_ms"), QStringLiteral("elapsed_ms"), &r.ElapsedMs) &&
              c.Time(field("started"), QStringLiteral("started"), &r.Started) &&
              c.Time(field("updated"), QStringLiteral("updated"), &r.Updated) &&
              c.Text(field("os"), QStringLiteral("os"), &r.Os) &&
              c.Text(field("library"), QStringLiteral("library"), &r.Library);
    // Null means no estimate. A missing key is not null and fails in U32, so the key itself is
    // required.
    if (ok && !field("estimate_ms").isNull()) {
        uint32_t estimate = 0;
        ok = c.U32(field("estimate_ms"), QStringLiteral("estimate_ms"), &estimate);
        r.EstimateMs = estimate;
    }
    // A running result must say null outright; a missing reason is undefined and is refused too.
    if (ok && r.Running && !field("reason").isNull())
        ok = c.Fail(QStringLiteral("reason"), "is not null while running");
    // A stopped result needs a reason from the table. If the reason is no text at all, the message
    // of Text was stored first and is the one that is shown.
    if (ok && !r.Running && (!c.Text(field("reason"), QStringLiteral("reason"), &r.Reason) || !FindStopReason(r.Reason)))
        ok = c.Fail(QStringLiteral("reason"), "is not a known reason");
    if (ok && o.contains(QStringLiteral("failure")))
        ok = c.Text(field("failure"), QStringLiteral("failure"), &r.Failure);
    // toObject gives an empty object for any other type, so the type is tested separately on the
    // next lines and gets its own message.
    const QJsonObject work = field("work").toObject();
    if (ok && !field("work").isObject())
        ok = c.Fail(QStringLiteral("work"), "is not an object");
    // The plain counters are required in both versions. The three groups after them may be absent
    // as a whole but not in part.
    ok = ok && c.U32(work.value(QStringLiteral("cycles")), QStringLiteral("work.cycles"), &r.Cycles) &&
         c.U32(work.value(QStringLiteral("memory")), QStringLiteral("work.memory"), &r.Memory) &&
         c.U32(work.value(QStringLiteral("disk")), QStringLiteral("work.disk"), &r.Disk) &&
         c.U32(work.value(QStringLiteral("render")), QStringLiteral("work.render"), &r.Render) &&
         LoadWorkFromJson(c, work, &r.LoadWork) && VideoWorkFromJson(c, work, &r.VideoWork) &&
         WebWorkFromJson(c, work, &r.WebWork);
    // A null "load" counts as no load, the same as a missing key; LoadFromJson on its own would
    // refuse it.
    if (ok && o.contains(QStringLiteral("load")) && !field("load").isNull()) {
        ResultLoad load;
        ok = LoadFromJson(c, field("load"), &load);
        r.Load = load;
    }
    // One entry for each slot at most. An empty list is valid.
    if (ok && (!field("batteries").isArray() || field("batteries").toArray().size() > 2))
        ok = c.Fail(QStringLiteral("batteries"), "is not a list of at most two");
    const QJsonArray batteries = field("batteries").toArray();
    for (qsizetype i = 0; ok && i < batteries.size(); ++i) {
        const QString at = QStringLiteral("batteries[%1].").arg(i);
        const QJsonObject jb = batteries[i].toObject();
        BatteryResult b;
        double slot = 0;
        // Without this test a number in the list would be read as an empty object and reported as
        // a missing slot, which would hide the real cause.
        ok = batteries[i].isObject() ? true : c.Fail(at.chopped(1), "is not an object");
        ok = ok && c.Integer(jb.value(QStringLiteral("slot")), at + QStringLiteral("slot"), 1, &slot) &&
             c.MWh(jb.value(QStringLiteral("start_mwh")), at + QStringLiteral("start_mwh"), &b.StartMWh) &&
             c.MWh(jb.value(QStringLiteral("last_mwh")), at + QStringLiteral("last_mwh"), &b.LastMWh) &&
             c.Percent(jb.value(QStringLiteral("percent")), at + QStringLiteral("percent"), &b.Percent);
        b.Slot = int(slot);
        // Runs before b is added, so b is not compared with itself. Two entries with slot 0 make
        // the file refused.
        for (const BatteryResult& earlier : r.Batteries)
            if (ok && earlier.Slot == b.Slot)
                ok = c.Fail(at + QStringLiteral("slot"), "is given twice");
        // Version 2 names the battery ("model", null when unknown).
        const QJsonValue model = jb.value(QStringLiteral("model"));
        if (ok && r.Version >= 2 && !model.isNull() && !model.isUndefined())
            ok = c.Text(model, at + QStringLiteral("model"), &b.Model);
        // Version 2 has no samples (they are in Samples.csv).
        if (ok && r.Version == 1 && !jb.value(QStringLiteral("samples")).isArray())
            ok = c.Fail(at + QStringLiteral("samples"), "is not a list");
        if (ok && r.Version >= 2 && jb.contains(QStringLiteral("samples")))
            ok = c.Fail(at + QStringLiteral("samples"), "is not in a version-2 file");
        // In a version-2 file the key is known to be absent here, so the list is empty and the
        // loop does nothing.
        const QJsonArray samples = jb.value(QStringLiteral("samples")).toArray();
        for (qsizetype k = 0; ok && k < samples.size(); ++k) {
            const QString sat = at + QStringLiteral("samples[%1].").arg(k);
            // An entry that is no object becomes an empty one and then fails at its missing
            // elapsed_ms, so it needs no test of its own.
            const QJsonObject js = samples[k].toObject();
            ResultSample sample;
            ok = c.U32(js.value(QStringLiteral("elapsed_ms")), sat + QStringLiteral("elapsed_ms"), &sample.ElapsedMs) &&
                 c.Percent(js.value(QStringLiteral("percent")), sat + QStringLiteral("percent"), &sample.Percent);
            b.Samples.push_back(sample);
        }
        // The entry is added even after a failed check. That does no harm, because ok is false
        // then and r is not returned.
        r.Batteries.push_back(std::move(b));
    }
    // Files of earlier versions of the program have no "gpu".
    if (ok && o.contains(QStringLiteral("gpu"))) {
        GpuResult gpu;
        ok = ReadGpu(c, field("gpu"), &gpu);
        r.Gpu = std::move(gpu);
    }
    // Version 2: "energy", "conditions" and "system", each an object or null.
    for (const char* name : {"energy", "conditions", "system"})
        if (ok && r.Version >= 2 && !o.contains(QLatin1String(name)))
            ok = c.Fail(QLatin1String(name), "is missing");
    // A missing key was refused above, so this tells null, which leaves r.Energy empty, from a
    // value that has to be read.
    if (ok && r.Version >= 2 && !field("energy").isNull()) {
        EnergyFigures energy;
        ok = EnergyFromJson(c, field("energy"), &energy);
        // The file holds the elapsed time once, at the top level; the figures get their copy from
        // there and not from the "energy" object.
        energy.ElapsedMs = r.ElapsedMs;
        r.Energy = std::move(energy);
    }
    if (ok && r.Version >= 2 && !field("conditions").isNull()) {
        ResultConditions conditions;
        ok = ConditionsRecordFromJson(c, field("conditions"), &conditions);
        r.Conditions = std::move(conditions);
    }
    if (ok && r.Version >= 2 && !field("system").isNull()) {
        ResultSystem system;
        ok = SystemFromJson(c, field("system"), &system);
        r.System = std::move(system);
    }
    // Later fields: each may be missing (files of earlier versions).
    if (ok && o.contains(QStringLiteral("rules"))) {
        // A value of another type gives an empty object here. The test below refuses it before the
        // limits are looked at.
        const QJsonObject rules = field("rules").toObject();
        RunRules rr;
        double d = 0;
        const QJsonValue at = rules.value(QStringLiteral("stop_at_percent"));
        const QJsonValue after = rules.value(QStringLiteral("stop_after_ms"));
        ok = field("rules").isObject() ? true : c.Fail(QStringLiteral("rules"), "is not an object");
        if (ok && !at.isNull()) {
            // Integer sets just an upper bound, so the lower one is tested here. It comes second
            // in the && because d holds the number only after Integer has succeeded.
            ok = c.Integer(at, QStringLiteral("rules.stop_at_percent"), kMaxStopAtPercent, &d) &&
                 (d >= kMinStopAtPercent || c.Fail(QStringLiteral("rules.stop_at_percent"), "is out of range"));
            rr.StopAtPercent = int(d);
        }
        if (ok && !after.isNull()) {
            uint32_t ms = 0;
            ok = c.U32(after, QStringLiteral("rules.stop_after_ms"), &ms);
            rr.StopAfterMs = ms;
        }
        // This flag is either true or false and has no unknown state, so a null is refused, unlike
        // for the two limits above.
        ok = ok && c.Bool(rules.value(QStringLiteral("require_checklist")), QStringLiteral("rules.require_checklist"),
                          &rr.RequireChecklist);
        r.Rules = rr;
    }
    if (ok && o.contains(QStringLiteral("extrapolated"))) {
        const QJsonObject e = field("extrapolated").toObject();
        RuntimeExtrapolation x;
        ok = field("extrapolated").isObject() ? true : c.Fail(QStringLiteral("extrapolated"), "is not an object");
        for (const auto& [name, value] : {std::pair{"from_start_ms", &x.FromStartMs}, std::pair{"at_full_ms", &x.AtFullMs}}) {
            const QJsonValue v = e.value(QLatin1String(name));
            // After a failure the remaining entry is passed over, and null leaves its optional
            // empty. A missing key is undefined and is refused by U64, so both keys have to be
            // there.
            if (!ok || v.isNull())
                continue;
            uint64_t ms = 0;
            ok = c.U64(v, QStringLiteral("extrapolated.") + QLatin1String(name), &ms);
            *value = ms;
        }
        r.Extrapolated = x;
    }
    if (ok && o.contains(QStringLiteral("checklist"))) {
        const QJsonArray list = field("checklist").toArray();
        // The limit of 64 entries bounds the work on a damaged file. An empty list passes and is
        // kept as a checklist without items, which differs from having none.
        ok = field("checklist").isArray() && list.size() <= 64 ? true
                                                                : c.Fail(QStringLiteral("checklist"), "is not a short list");
        std::vector<ChecklistItem> items;
        for (qsizetype i = 0; ok && i < list.size(); ++i) {
            const QString at = QStringLiteral("checklist[%1].").arg(i);
            const QJsonObject j = list[i].toObject();
            QString name, value, state;
            ok = c.Text(j.value(QStringLiteral("name")), at + QStringLiteral("name"), &name) &&
                 c.Text(j.value(QStringLiteral("value")), at + QStringLiteral("value"), &value) &&
                 c.Text(j.value(QStringLiteral("state")), at + QStringLiteral("state"), &state);
            // Tested here because the line that stores the item compares with "ok" alone, and any
            // other word would silently count as a warning.
            if (ok && state != QLatin1String("ok") && state != QLatin1String("warn"))
                ok = c.Fail(at + QStringLiteral("state"), "is neither ok nor warn");
            items.push_back({name.toStdString(), value.toStdString(), state == QLatin1String("ok")});
        }
        r.Checklist = std::move(items);
    }
    // Each check that clears ok has gone through the Checker, so foreign() can name the field that
    // failed.
    if (!ok)
        return foreign();
    return r;
}

namespace {
// Built when the program starts. A global in another source file may be built earlier, so its
// initialiser must not call ResultFilePath or the writers below.
const QString kResultName = runfiles::Name(runfiles::kResult);
}

// Joins the two with a slash, so an empty folder would name a file in the root folder; callers
// have to pass a real one.
QString ResultFilePath(const QString& folder)
{
    return folder + QLatin1Char('/') + kResultName;
}

// Writes by path. The overload below goes through an open folder handle instead; both use the same
// file name, the same JSON and the same target.
void WriteResultFile(const QString& folder, const RunResult& result)
{
    qvdurable::WriteFile(ResultFilePath(folder), ResultToJson(result), durable::Target::RunFile);
}

// Turns the result into bytes and hands them to WriteResultBytes, so a result and ready-made bytes
// take the same way to the file.
void WriteResultFile(const qvdurable::FolderHandle& folder, const RunResult& result)
{
    WriteResultBytes(folder, ResultToJson(result));
}

// For a caller that already holds the JSON. The bytes are written as they are, with no check that
// ReadResultFile will accept them.
void WriteResultBytes(const qvdurable::FolderHandle& folder, const QByteArray& json)
{
    qvdurable::WriteFileAt(folder, kResultName, json, durable::Target::RunFile);
}

// Returns the file's bytes, or an empty array on any failure, so a caller cannot tell an empty
// file from an unreadable one. The path is encoded the way Qt names files on this system before it
// goes to the reader.
QByteArray ReadSmallRegularFile(const QString& path, qint64 limit)
{
    // Links are not followed. A negative limit counts as 0; cast straight to size_t it would
    // become a huge one.
    const durable::ReadResult r = durable::ReadFile(QFile::encodeName(path).toStdString(),
                                                    {.followLinks = false, .limit = size_t(std::max<qint64>(limit, 0))});
    return r.Ok() ? QByteArray::fromStdString(r.data) : QByteArray();
}

// Reads and checks the result of a run folder. When text is not null it gets the raw bytes before
// they are parsed, so a caller can use the file as it is even if its content is refused; after a
// failed read it is empty.
Expected<RunResult> ReadResultFile(const QString& folder, QByteArray* text)
{
    const QByteArray data = ReadSmallRegularFile(ResultFilePath(folder), kMaxResultFileBytes);
    if (text)
        *text = data;
    // Every failure of the read arrives as empty data, which is why one message lists the possible
    // causes.
    if (data.isEmpty())
        return Fail(QStringLiteral("missing, empty, too large or no regular file"));
    return ResultFromJson(data);
}
