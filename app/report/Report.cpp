/*
 * Builds the run's HTML report as a list of lines and writes it out as UTF-8. Small functions turn
 * single figures into cell text, with fixed words for values that are not known; the row and
 * section functions escape that text and wrap it in table markup, and ReportPage calls them in
 * page order. Opening a section leaves a table open for its rows, so it must be paired with
 * ReportSectionEnd. The BuildReport forms fill the caller's list from the shared run state, pass
 * the encoded bytes to a writer, and leave the list empty on success and on failure.
 */
#include "report/Report.h"

#include <cmath>
#include <iterator>

#include "core/FigureText.h"
#include "core/TimeText.h"
#include "core/Version.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "report/ConditionsSection.h"
#include "report/DurableFile.h"

QString ReportTitle()
{
    return QStringLiteral("Quorvel v" QV_VERSION " Report");
}

// Goes through the input once, so an ampersand it adds is not escaped again. Text passed through
// twice would be, and the reader would see the entity's letters, so callers of the row and section
// functions hand over raw text. Both kinds of quote are replaced too, which lets the result stand
// inside an attribute value.
QString HtmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// The input is in tenths of a kelvin, with 2730 taken as 0 degrees Celsius. The signed 64-bit cast
// lets lower readings go negative instead of wrapping: 2630 gives -10C.
QString TemperatureText(uint32_t tenthsKelvin)
{
    // Tested before the arithmetic, which would otherwise turn this marker into a huge
    // temperature.
    if (tenthsKelvin == 0xFFFFFFFFu)
        return QStringLiteral("Termal Control Not Present");
    // n.5 is exact in binary, and nearbyint rounds halves to even.
    const double celsius = double(int64_t(tenthsKelvin) - 2730) / 10.0;
    // Under the default rounding mode 2975 is 24.5 and gives 24C, while 2985 is 25.5 and gives
    // 26C. llround alone would round halves away from zero; here it only converts a number that is
    // already whole.
    const long long whole = std::llround(std::nearbyint(celsius));
    return QString::number(whole) + QLatin1Char('C');
}

QString MemoryText(uint64_t bytes, const QLocale& locale) { return SizeText(bytes, locale); }

QString VoltageText(uint32_t millivolts, const QLocale& locale)
{
    // The g format drops trailing zeros, so 12600 gives 12.6 and 12000 gives 12. Fifteen digits
    // hold any 32-bit millivolt count exactly as written. QString::number always writes a point,
    // which the next step swaps for the locale's own sign.
    QString s = QString::number(double(millivolts) / 1000.0, 'g', 15);
    s.replace(QLatin1Char('.'), locale.decimalPoint());
    return s + QLatin1Char('V');
}

// Both 0 and -1 stand for no value. The row text asks this before its cast to unsigned, where -1
// would become 4294967295 mV.
bool DesignVoltageKnown(int32_t designVoltage) { return designVoltage != -1 && designVoltage != 0; }

bool CurrentVoltageKnown(uint32_t millivolts) { return millivolts != QV_UNKNOWN_VOLTAGE; }

QString DesignVoltageRowText(int32_t designVoltage, const QLocale& locale)
{
    // An unknown value borrows the words of a missing feature: SupportText(0) is "Not Supported".
    return DesignVoltageKnown(designVoltage) ? VoltageText(uint32_t(designVoltage), locale) : SupportText(0);
}

QString CurrentVoltageRowText(uint32_t millivolts, const QLocale& locale)
{
    return CurrentVoltageKnown(millivolts) ? VoltageText(millivolts, locale) : SupportText(0);
}

bool DesignedCapacityKnown(uint32_t designedCapacity) { return designedCapacity != 0; }

QString DesignedCapacityRowText(uint32_t designedCapacity)
{
    return DesignedCapacityKnown(designedCapacity) ? QString::number(designedCapacity) + QStringLiteral("mWh")
                                                   : SupportText(0);
}

QString SupportText(uint8_t flag) { return flag ? QStringLiteral("Supported") : QStringLiteral("Not Supported"); }

QString ManufactureDateText(const BatteryManDate& date)
{
    return QStringLiteral("%1/%2/%3").arg(date.Day).arg(date.Month).arg(date.Year);
}

QString CycleCountText(uint32_t cycles)
{
    // A count of 0 is shown as the language text for its key, not as a figure.
    return cycles == 0 ? LT("_PS_NOCC") : QString::number(cycles);
}

// Looks for the names anywhere in the string and in any case, because drivers add details such as
// a version around them. An empty string matches none, so a run without a renderer does not count
// as software drawn.
bool IsSoftwareRenderer(const QString& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return false;
}

QString RunRendererText(const QVRunGpu& gpu)
{
    QString text = gpu.Renderer.isEmpty() ? QStringLiteral("none") : gpu.Renderer;
    text += QStringLiteral("; GPU: ") + gpu.Choice;
    const bool software = IsSoftwareRenderer(gpu.Renderer);
    // Any other choice was asked for, so the text also says how it turned out. With llvmpipe and
    // no environment it ends in "asked, none found: software renderer"; with an environment set,
    // in "asked, a software renderer drew". An empty renderer adds no outcome, as it does not tell
    // what drew.
    if (gpu.Choice != QLatin1String("default")) {
        text += QStringLiteral(" asked");
        // No environment: the start-up found no GPU to choose.
        if (software)
            text += gpu.Environment.isEmpty() ? QStringLiteral(", none found: software renderer")
                                              : QStringLiteral(", a software renderer drew");
        else if (gpu.Environment.isEmpty() && !gpu.Renderer.isEmpty())
            text += QStringLiteral(", no other GPU found");
    } else if (software) {
        text += QStringLiteral(" (software renderer)");
    }
    // The variables are listed last, in brackets and separated by spaces, whichever branch was
    // taken above.
    if (!gpu.Environment.isEmpty())
        text += QStringLiteral(" (") + gpu.Environment.join(QLatin1Char(' ')) + QLatin1Char(')');
    return text;
}

QString RunLoadText(const std::optional<LoadSettings>& settings, uint32_t threads, const std::optional<VideoRecord>& video,
                    const std::optional<WebRecord>& web)
{
    // Without settings the thread count, video and web record are not looked at.
    if (!settings)
        return QStringLiteral("no test run");
    // An absent record is passed as a null pointer. The pointers refer to the caller's own
    // optionals, so they hold for the length of this call.
    return QString::fromStdString(
        LoadRecordText(settings->Profile, threads, video ? &*video : nullptr, web ? &*web : nullptr));
}

QString WebWorkText(uint64_t loaded, uint64_t failed, uint64_t crashes, uint64_t scrolls,
                    const std::optional<uint32_t>& medianMs, const std::optional<uint32_t>& p90Ms, const QLocale& locale)
{
    const auto n = [&locale](uint64_t v) { return locale.toString(qulonglong(v)); };
    // A missing time is told apart from a measured 0, which shows as "0 ms".
    const auto ms = [&locale](const std::optional<uint32_t>& v) {
        return v ? locale.toString(*v) + QStringLiteral(" ms") : QStringLiteral("unknown");
    };
    // Giving the six texts to one arg call fills the places in a single pass, so nothing inside a
    // value can be taken for a place marker.
    return QStringLiteral("pages loaded %1, failed %2, crashes %3, scroll steps %4, load time median %5, 90th percentile %6")
        .arg(n(loaded), n(failed), n(crashes), n(scrolls), ms(medianMs), ms(p90Ms));
}

QString LoadWorkText(uint64_t vectorPasses, uint64_t memoryBytes, uint64_t diskBytesSynced, uint64_t diskBytesRead,
                     uint64_t diskBytesWritten, const QLocale& locale)
{
    // The first arg call fills %1, and the second fills the lowest places left, %2 to %5, in
    // order. The arguments must therefore stay in the order of the sentence. The pass count is
    // written in plain digits, without the locale's grouping.
    return QStringLiteral("vector passes %1, memory read and written %2, disk synced %3, disk read %4, disk "
                          "written %5")
        .arg(vectorPasses)
        .arg(SizeText(memoryBytes, locale), SizeText(diskBytesSynced, locale), SizeText(diskBytesRead, locale),
             SizeText(diskBytesWritten, locale));
}

QString VideoWorkText(uint64_t shown, uint64_t dropped, uint64_t loops, const QLocale& locale)
{
    return QStringLiteral("frames shown %1, dropped %2, loops %3")
        .arg(locale.toString(qulonglong(shown)), locale.toString(qulonglong(dropped)), locale.toString(qulonglong(loops)));
}

// Leaves the html, body and font elements open for ReportFooter to close. The charset named here
// must agree with LinesBytes, which encodes the lines as UTF-8.
void ReportHeader(QStringList& Lines, const QString& Title)
{
    Lines << QStringLiteral("<html>") << QStringLiteral("<head>")
          << QStringLiteral("<title>") + HtmlEscape(Title) + QStringLiteral("</title>")
          << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">")
          << QStringLiteral("</head>")
          << QStringLiteral("<body bgcolor=\"#FFFFFF\" text=\"#FFFFFF\" leftmargin=\"0\" topmargin=\"0\" "
                            "marginwidth=\"0\" marginheight=\"0\">")
          << QStringLiteral("<font face=\"Arial, Helvetica, sans-serif\" size=\"2\">");
}

namespace {

// A section's head and the opening of its table, `width` wide.
void SectionOf(QStringList& Lines, const QString& Name, const QString& width)
{
    // The heading is a complete table of its own, and the second table stays open for the rows.
    // The width goes in unescaped, so it must be a plain size such as 600 or 100%. The name is
    // joined on outside the arg calls, so a percent sign in it is left alone.
    Lines << QStringLiteral("<table width=\"%1\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
                            "bgcolor=\"#3399FF\">")
                 .arg(width)
          << QStringLiteral("<tr>")
          << QStringLiteral("<td><div align=\"center\"><strong>") + HtmlEscape(Name) +
                 QStringLiteral("</strong></div></td>")
          << QStringLiteral("</tr>") << QStringLiteral("</table>")
          << QStringLiteral("<table width=\"%1\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">").arg(width);
}

} // namespace

void ReportSection(QStringList& Lines, const QString& Name)
{
    SectionOf(Lines, Name, QStringLiteral("600"));
}

void ReportWideSection(QStringList& Lines, const QString& Name)
{
    SectionOf(Lines, Name, QStringLiteral("100%"));
}

// Escapes both texts itself. An empty value still gets its cell, so the row keeps its two columns.
void ReportRow(QStringList& Lines, const QString& Label, const QString& Value)
{
    Lines << QStringLiteral("<tr bgcolor=\"#0066FF\">")
          << QStringLiteral("<td width=\"179\">") + HtmlEscape(Label) + QStringLiteral("</td>")
          << QStringLiteral("<td width=\"414\">") + HtmlEscape(Value) + QStringLiteral("</td>")
          << QStringLiteral("</tr>");
}

// Closes only the row table, as the heading's table was closed in SectionOf.
void ReportSectionEnd(QStringList& Lines) { Lines << QStringLiteral("</table>") << QStringLiteral("<br>"); }

void ReportFooter(QStringList& Lines)
{
    Lines << QStringLiteral("</font>") << QStringLiteral("</body>") << QStringLiteral("</html>");
}

namespace {

QString Num(uint64_t v) { return QString::number(v); }
QString Short(const QVShortString& s) { return ShortStringToQString(s); }

// The caller checks that the battery is present. The start capacity is a separate argument because
// b holds only the current status.
void BatterySection(QStringList& L, const QString& name, const BatteryInfo& b, uint32_t startCapacity,
                    const QLocale& locale)
{
    ReportSection(L, name);
    ReportRow(L, QStringLiteral("Device Name"), Short(b.DeviceName));
    ReportRow(L, QStringLiteral("Manufacture"), Short(b.ManufactureName));
    ReportRow(L, QStringLiteral("Serial #"), Short(b.SerialNumber));
    ReportRow(L, QStringLiteral("Unique ID"), Short(b.UniqueID));
    ReportRow(L, QStringLiteral("Chemistry"), Short(b.Chemistry));
    ReportRow(L, QStringLiteral("Temperature"), TemperatureText(b.Temperature));
    ReportRow(L, QStringLiteral("Designed Capacity"), DesignedCapacityRowText(b.DesignedCapacity));
    ReportRow(L, QStringLiteral("Full Charged Capacity"), Num(b.FullChargedCapacity) + QStringLiteral("mWh"));
    ReportRow(L, QStringLiteral("Designed Voltage"), DesignVoltageRowText(b.DesignVoltage, locale));
    ReportRow(L, QStringLiteral("Current Voltage"), CurrentVoltageRowText(b.Status.Voltage, locale));
    ReportRow(L, QStringLiteral("Manufacture Date"), ManufactureDateText(b.ManufactureDate));
    ReportRow(L, QStringLiteral("Cycles Count"), CycleCountText(b.CycleCount));
    ReportRow(L, QStringLiteral("Cells count"), Num(b.CellCount));
    ReportRow(L, QStringLiteral("Force charge support"), SupportText(b.ChargeSupported));
    ReportRow(L, QStringLiteral("Force Discharge support"), SupportText(b.DischargeSupported));
    ReportRow(L, QStringLiteral("Start Capacity"), Num(startCapacity) + QStringLiteral("mWh"));
    // Taken from the status as it stands when the page is built, so a page made during the run
    // shows the last capacity held, not a final one.
    ReportRow(L, QStringLiteral("End Capacity"), Num(b.Status.Capacity) + QStringLiteral("mWh"));
    ReportSectionEnd(L);
}

QString HeadlineCell(const char* width, const QString& text, bool label)
{
    // The width is filled in before the text is joined on, so a "%1" inside the text stays as it
    // is. Both branches escape the text; the label differs only in being bold.
    return QStringLiteral("<td width=\"%1\">").arg(QLatin1String(width)) +
           (label ? QStringLiteral("<strong>") + HtmlEscape(text) + QStringLiteral("</strong>") : HtmlEscape(text)) +
           QStringLiteral("</td>");
}

QString OrUnknown(const QString& text) { return text.isEmpty() ? QStringLiteral("unknown") : text; }

} // namespace

// Without a stop the time is called that of the last save, because the same page may be read while
// the run goes on or after it broke off. The wording has to hold in both cases.
QString HeadlineRuntimeText(uint32_t elapsedMs, bool stopped)
{
    QString text = TimeText(elapsedMs);
    if (!stopped)
        text += QStringLiteral(" at the last save, no stop yet: a run that no longer goes on ended here without a "
                               "stop");
    return text;
}

void HeadlineSection(QStringList& L, const ReportHeadline& h, const QVSystemInfo& info, uint32_t elapsedMs)
{
    QStringList batteries;
    for (int n = 0; n < 2; ++n) {
        // An absent battery is skipped but keeps its number: with only the second slot filled the
        // text starts with "Bat #2".
        if (!info.BatterySlot[n].Present)
            continue;
        const QString device = Short(info.BatterySlot[n].DeviceName);
        batteries << QStringLiteral("Bat #%1").arg(n + 1) + (device.isEmpty() ? QString() : QLatin1Char(' ') + device);
    }
    QString battery = batteries.isEmpty() ? QStringLiteral("none") : batteries.join(QStringLiteral(", "));
    // Added to the finished list, so it appears once at the end and not after every battery.
    if (h.Simulated)
        battery += QStringLiteral(" (simulated battery)");
    // The outer trim removes the joining space when one part is empty. With both empty the result
    // is empty too, and OrUnknown turns it into "unknown".
    const QString machine = (info.SystemManufacturer.trimmed() + QLatin1Char(' ') + info.SystemModel.trimmed()).trimmed();

    // Two neighbouring entries share a table row, so Date stands beside Machine and Battery beside
    // Load profile. Moving one entry shifts the pairing of those after it.
    const QString pairs[][2] = {
        {QStringLiteral("Date"), OrUnknown(h.Date)},
        {QStringLiteral("Machine"), OrUnknown(machine)},
        {QStringLiteral("Battery"), battery},
        {QStringLiteral("Load profile"), RunLoadText(info.RunLoad, info.LoadThreads, info.RunVideo, info.RunWeb)},
        {QStringLiteral("Runtime"), HeadlineRuntimeText(elapsedMs, h.Stopped) +
                                        (h.Extrapolated.isEmpty() ? QString() : QStringLiteral("; ") + h.Extrapolated)},
        {QStringLiteral("Average power"), OrUnknown(h.AveragePower)},
        {QStringLiteral("Energy used"), OrUnknown(h.EnergyUsed)},
        {QStringLiteral("Health"), OrUnknown(h.Health)},
    };
    // The four cells take 12 + 38 + 12 + 38 percent of the page's width, so this table is not held
    // to 600 pixels.
    ReportWideSection(L, QStringLiteral("This run"));
    // Takes two entries a turn: 8 entries give 4 rows. The count must stay even, as the test on i
    // + 1 would end the loop before a last single entry.
    for (size_t i = 0; i + 1 < std::size(pairs); i += 2)
        L << QStringLiteral("<tr bgcolor=\"#0066FF\">") << HeadlineCell("12%", pairs[i][0], true)
          << HeadlineCell("38%", pairs[i][1], false) << HeadlineCell("12%", pairs[i + 1][0], true)
          << HeadlineCell("38%", pairs[i + 1][1], false) << QStringLiteral("</tr>");
    ReportSectionEnd(L);
}

// Only appends lines and writes no file. startCapacity is a reference to an array of exactly two,
// one for each battery slot, so a plain pointer does not compile. A null headline or null
// conditions leaves that section out.
void ReportPage(QStringList& L, const QString& Title, const QVSystemInfo& info,
                const uint32_t (&startCapacity)[2], uint32_t elapsedMs, const QLocale& locale,
                const RunConditionsRecord* conditions, const QStringList& after, const ReportHeadline* headline)
{
    ReportHeader(L, Title);
    if (headline)
        HeadlineSection(L, *headline, info, elapsedMs);

    ReportSection(L, QStringLiteral("System Info"));
    ReportRow(L, QStringLiteral("Manufacture"), info.SystemManufacturer);
    ReportRow(L, QStringLiteral("Model"), info.SystemModel);
    ReportRow(L, QStringLiteral("OS"), info.OSName);
    ReportSectionEnd(L);

    ReportSection(L, QStringLiteral("CPU Info"));
    ReportRow(L, QStringLiteral("CPU Manufacture"), info.CpuVendor);
    ReportRow(L, QStringLiteral("CPU Model"), info.CpuName);
    ReportRow(L, QStringLiteral("CPU Frequency"),
              QLatin1Char('~') + FrequencyText(info.CpuClock));
    ReportRow(L, QStringLiteral("CPU Extensions"), info.CpuExtensions);
    ReportSectionEnd(L);

    ReportSection(L, QStringLiteral("CPU Cache Info"));
    ReportRow(L, QStringLiteral("Level 1 Instructions"), KibSizeText(info.CacheL1Code, locale));
    ReportRow(L, QStringLiteral("Level 1 Data"), KibSizeText(info.CacheL1Data, locale));
    ReportRow(L, QStringLiteral("Level 2 Data"), KibSizeText(info.CacheL2, locale));
    ReportSectionEnd(L);

    ReportSection(L, QStringLiteral("System RAM info"));
    ReportRow(L, QStringLiteral("Total Memory:"), MemoryText(info.TotalMemory, locale));
    ReportSectionEnd(L);

    ReportSection(L, QStringLiteral("Display Device"));
    ReportRow(L, QStringLiteral("Adapter"), info.Display.Adapter);
    ReportRow(L, QStringLiteral("Resolution"), info.Display.Resolution);
    ReportRow(L, QStringLiteral("OpenGL render device"), info.Display.GLRenderer);
    ReportRow(L, QStringLiteral("OpenGL driver version"), info.Display.GLVersion);
    ReportRow(L, QStringLiteral("Renderer"), RunRendererText(info.RunGpu));
    ReportRow(L, QStringLiteral("Vertex shader version"), info.Display.VertexShader);
    ReportRow(L, QStringLiteral("Pixel shader version"), info.Display.PixelShader);
    ReportRow(L, QStringLiteral("Display server"), info.Display.Server);
    ReportSectionEnd(L);

    ReportSection(L, QStringLiteral("Hard Disk Info"));
    ReportRow(L, QStringLiteral("S.M.A.R.T."),
              info.SmartEnabled ? QStringLiteral("Supported and Enabled")
                                : QStringLiteral("No support or Not Enabled"));
    ReportRow(L, QStringLiteral("HDD Model"), info.DiskModel);
    ReportRow(L, QStringLiteral("HDD Serial"), info.DiskSerial);
    ReportRow(L, QStringLiteral("HDD FirmWare"), info.DiskFirmware);
    ReportSectionEnd(L);

    // The two slots are tested separately, so the second battery's section can appear without the
    // first. The index into startCapacity must match the slot.
    if (info.BatterySlot[0].Present)
        BatterySection(L, QStringLiteral("Battery Info"), info.BatterySlot[0], startCapacity[0], locale);
    if (info.BatterySlot[1].Present)
        BatterySection(L, QStringLiteral("2-nd Battery Info"), info.BatterySlot[1], startCapacity[1], locale);

    ReportSection(L, QStringLiteral("Work Done"));
    // The counters read with load are fetched one after another, so on a page built while work
    // goes on they may belong to slightly different moments.
    ReportRow(L, QStringLiteral("Cycles"), Num(info.ClockCycles.load()));
    ReportRow(L, QStringLiteral("Memory"), Num(info.MemoryWork.load()));
    ReportRow(L, QStringLiteral("HDD"), Num(info.DiskWrites.load()));
    ReportRow(L, QStringLiteral("Render"), Num(info.RenderFrames));
    ReportRow(L, QStringLiteral("Max profile"),
              LoadWorkText(info.VectorPasses.load(), info.MemoryBytes.load(), info.DiskBytesSynced.load(),
                           info.DiskBytesRead.load(), info.DiskBytesWritten.load(), locale));
    // The shown count is RenderFrames, the same number as in the Render row above; the video adds
    // its dropped frames and loops.
    if (info.RunVideo)
        ReportRow(L, QStringLiteral("Video"), VideoWorkText(info.RenderFrames, info.VideoDropped, info.VideoLoops, locale));
    if (info.RunWeb)
        ReportRow(L, QStringLiteral("Web"),
                  WebWorkText(info.WebPagesLoaded, info.WebPagesFailed, info.WebCrashes, info.WebScrollSteps,
                              info.WebLoadMedianMs, info.WebLoadP90Ms, locale));
    ReportSectionEnd(L);

    ReportSection(L, QStringLiteral("Result Time"));
    ReportRow(L, QStringLiteral("Total time"), TimeText(elapsedMs));
    ReportRow(L, QStringLiteral("Load profile"), RunLoadText(info.RunLoad, info.LoadThreads, info.RunVideo, info.RunWeb));
    ReportSectionEnd(L);

    // These lines go in as they are, without escaping, so they must be finished markup that closes
    // its own tables. No table is open at this point.
    L << after;
    // The section needs the start's conditions; a record with only a stop is left out. A missing
    // stop is passed as null.
    if (conditions && conditions->Start)
        ConditionsSection(L, *conditions->Start, conditions->Stop ? &*conditions->Stop : nullptr);

    ReportFooter(L);
}

namespace {

QByteArray LinesBytes(const QStringList& Lines)
{
    QByteArray data;
    // Counts UTF-16 units plus two bytes for the line end. That is exact for ASCII; other
    // characters can take more bytes, and the array then grows by itself. The last line gets its
    // line end as well.
    qsizetype size = 0;
    for (const QString& line : Lines)
        size += line.size() + 2;
    data.reserve(size);
    for (const QString& line : Lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    return data;
}

// BuildReport's steps, the page written by `write`.
template <typename Write>
void BuildAndWrite(QStringList& Lines, const QString& Title, Write write,
                   const RunConditionsRecord* conditions = nullptr, const QStringList& after = {},
                   const ReportHeadline* headline = nullptr)
{
    // Drops whatever the caller's list held, so the page starts empty. `after` must not be this
    // same list, since its lines would be gone before ReportPage reads them.
    Lines = QStringList();
    try {
        // The run state is read at this moment, so it must be up to date before the call. The page
        // is complete before write is called, so an exception while building it leaves an existing
        // file untouched.
        ReportPage(Lines, Title, SystemInfo, StartCapacity, ElapsedTotal, QLocale(), conditions, after, headline);
        write(LinesBytes(Lines));
    } catch (...) {
        // A failed build or write must not leave half a page in the caller's list. The exception
        // then goes on to the caller unchanged.
        Lines = QStringList();
        throw;
    }
    Lines = QStringList();
}

} // namespace

// Writes lines the caller has put together and, unlike BuildReport, leaves the list as it was.
void SaveReportLines(const QStringList& Lines, const QString& FileName, durable::Target target)
{
    qvdurable::WriteFile(FileName, LinesBytes(Lines), target);
}

// Passes no conditions, extra lines or headline, so the page goes straight from the header to
// System Info and ends after Result Time.
void BuildReport(QStringList& Lines, const QString& FileName, const QString& Title, durable::Target target)
{
    BuildAndWrite(Lines, Title, [&](const QByteArray& data) { qvdurable::WriteFile(FileName, data, target); });
}

void BuildReport(QStringList& Lines, const qvdurable::FolderHandle& folder, const QString& name, const QString& Title,
                 const RunConditionsRecord* conditions, const QStringList& after, const ReportHeadline* headline)
{
    // The target is fixed to RunFile here, while the form that takes a path leaves it to the
    // caller.
    BuildAndWrite(
        Lines, Title,
        [&](const QByteArray& data) { qvdurable::WriteFileAt(folder, name, data, durable::Target::RunFile); },
        conditions, after, headline);
}
