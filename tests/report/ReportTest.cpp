/*
 * Checks the HTML report from single cell texts up to the written file. Tests on the fixture
 * describe a machine in the global SystemInfo, adjust a few fields, then call ReportPage for the
 * lines alone, or BuildReport or WriteReportCommand for a file in the test's folder, and compare
 * the result with golden pages or search it for exact cells. SystemInfo, StartCapacity,
 * ElapsedTotal, the language texts and the default locale are shared by the whole process, so
 * changes have to be undone: by TearDown, or by the test itself for the texts. Tests without the
 * fixture feed the formatting functions directly.
 */
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "DescribedMachine.h"
#include "TestFiles.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "report/Report.h"
#include "report/ReportCommand.h"

#ifndef QV_GOLDEN_DIR
#error QV_GOLDEN_DIR must name the folder of the golden reports
#endif

using namespace qvtest;

namespace {

// CommandWritesTheReportOrFails expects the same words from WriteReportCommand, which is not
// handed this constant, so a new version text has to change there as well.
const QString Title = QStringLiteral("Quorvel v1.04 Report");

// Gives each test its own folder and known values in the globals the report is built from.
// GoogleTest constructs a new fixture object per test, so the files of one test do not show up in
// another.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with
        // paths into a folder that was not created.
        ASSERT_TRUE(dir_.isValid());
        // The slots get different start capacities so that a row taking the wrong slot's value is
        // noticed.
        StartCapacity[0] = 56010;
        StartCapacity[1] = 21950;
        // In milliseconds: 3723 s are 1 h, 2 min and 3 s, and the 999 ms left over show that the
        // runtime text cuts the fraction off instead of rounding up to 1:02:04.
        ElapsedTotal = 3723999; // 1:02:03s.
    }
    void TearDown() override
    {
        // SetFixedMachine assigns anew the SystemInfo fields that the tests change, load and
        // counters included. The language texts are not among them.
        SetFixedMachine(SystemInfo, false, false);
        StartCapacity[0] = StartCapacity[1] = 0;
        ElapsedTotal = 0;
        QLocale::setDefault(QLocale::c());
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // With QV_UPDATE_GOLDEN=1 the golden file is rewritten from `actual`.
    void ExpectGolden(const QByteArray& actual, const char* golden)
    {
        const QString file = QStringLiteral(QV_GOLDEN_DIR "/") + QString::fromUtf8(golden);
        // Being set is enough, whatever the value. The comparison below then reads back what was
        // just written, so such a run records the present output instead of judging it. The file
        // object ends with this block, which flushes it before the read.
        if (qEnvironmentVariableIsSet("QV_UPDATE_GOLDEN")) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(actual);
        }
        const QByteArray expected = ReadAll(file);
        // An empty golden file is refused too. An assertion here leaves this helper, not the
        // calling test.
        ASSERT_FALSE(expected.isEmpty()) << "missing golden file " << file.toStdString();
        const QList<QByteArray> e = expected.split('\n');
        const QList<QByteArray> a = actual.split('\n');
        // Going line by line first makes a failure name the first line that differs. The loop ends
        // with the shorter page; the two checks after it catch extra lines at the end.
        for (qsizetype i = 0; i < std::min(e.size(), a.size()); ++i)
            ASSERT_EQ(e[i].toStdString(), a[i].toStdString()) << "line " << i + 1 << " of " << golden;
        EXPECT_EQ(e.size(), a.size());
        EXPECT_EQ(expected, actual);
    }

    QTemporaryDir dir_ = MakeTestDir();
};

// Covers the longest page, with both battery sections, and that BuildReport empties the caller's
// list once the file is written.
TEST_F(ReportTest, TwoBatteriesMatchGolden)
{
    SetFixedMachine(SystemInfo, true, true);
    QStringList lines;
    BuildReport(lines, Path("Report.html"), Title);
    EXPECT_TRUE(lines.isEmpty()) << "the list is released after writing";
    ExpectGolden(ReadAll(Path("Report.html")), "two_batteries.html");
}

// Without batteries the two battery sections drop out of the ten, and the other eight have to
// remain in this order. The rows for SmartEnabled 0 and an elapsed time of 0 are checked through
// the golden page.
TEST_F(ReportTest, NoBatteryHasEightSections)
{
    SetFixedMachine(SystemInfo, false, false);
    SystemInfo.SmartEnabled = 0;
    ElapsedTotal = 0; // a report written after the run stopped
    QStringList lines;
    BuildReport(lines, Path("Report.html"), Title);
    const QByteArray page = ReadAll(Path("Report.html"));
    ExpectGolden(page, "no_battery.html");

    QStringList sections;
    for (const QByteArray& line : page.split('\n')) {
        // A section title is what stands between this opening markup and the closing markup on the
        // same line. The closing part cut off includes the carriage return, because the file ends
        // its lines with CR LF and the split removes just the LF.
        const QByteArray head = "<td><div align=\"center\"><strong>";
        if (line.startsWith(head))
            sections << QString::fromUtf8(line.mid(head.size()).chopped(int(strlen("</strong></div></td>\r"))));
    }
    EXPECT_EQ(sections, (QStringList{"System Info", "CPU Info", "CPU Cache Info", "System RAM info",
                                     "Display Device", "Hard Disk Info", "Work Done", "Result Time"}));
}

// The run's load and the max profile's counters, for every profile.
TEST_F(ReportTest, TheRunsLoadAndTheMaxProfilesCounters)
{
    SetFixedMachine(SystemInfo, true, false);
    LoadRequest heavyBright;
    heavyBright.Profile = LoadProfile::Heavy;
    // The brightness is part of the request, yet the load cell expected below is just "heavy, 2
    // threads": it does not mention it.
    heavyBright.BrightnessPercent = 40;
    // The load cell takes the profile from the settings and the number from the thread count, in
    // the singular for 1; without settings it reads "no test run". In the first case 3 *
    // 4294967296 bytes are 12 GiB, 65536 are 64 KiB, and 268500992 are 256.0625 MiB, shown as 256
    // MiB. Counters of zero still get their row.
    const struct {
        std::optional<LoadSettings> settings;
        uint32_t threads;
        uint64_t vector, memory, disk, read, written;
        const char* load;
        const char* work;
    } cases[] = {
        {ResolveLoadSettings({}), 15, 7, 4294967296ull * 3, 65536, 5368709120ull, 268500992, "max, 15 threads",
         "vector passes 7, memory read and written 12 GiB, disk synced 64 KiB, disk read 5 GiB, disk written 256 MiB"},
        {ResolveLoadSettings(heavyBright), 2, 0, 0, 0, 0, 0, "heavy, 2 threads",
         "vector passes 0, memory read and written 0 B, disk synced 0 B, disk read 0 B, disk written 0 B"},
        {ProfileLoadSettings({}, LoadProfile::Light), 1, 0, 0, 0, 0, 0, "light, 1 thread",
         "vector passes 0, memory read and written 0 B, disk synced 0 B, disk read 0 B, disk written 0 B"},
        {std::nullopt, 0, 0, 0, 0, 0, 0, "no test run",
         "vector passes 0, memory read and written 0 B, disk synced 0 B, disk read 0 B, disk written 0 B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        SystemInfo.RunLoad = c.settings;
        SystemInfo.LoadThreads = c.threads;
        SystemInfo.VectorPasses = c.vector;
        SystemInfo.MemoryBytes = c.memory;
        SystemInfo.DiskBytesSynced = c.disk;
        SystemInfo.DiskBytesRead = c.read;
        SystemInfo.DiskBytesWritten = c.written;
        QStringList lines;
        // The list is checked directly, without a file. Joined with a bare LF, one search text can
        // span neighbouring rows and so pins their order, not just their presence.
        ReportPage(lines, Title, SystemInfo, StartCapacity, ElapsedTotal);
        const QString page = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(page.contains(QStringLiteral("<td width=\"179\">Load profile</td>\n<td width=\"414\">") +
                                  QLatin1String(c.load) + QStringLiteral("</td>")))
            << qPrintable(page);
        // The counters' row follows the design's rows of Work Done.
        EXPECT_TRUE(page.contains(QStringLiteral("<td width=\"179\">Render</td>\n<td width=\"414\">54321</td>\n</tr>\n"
                                                 "<tr bgcolor=\"#0066FF\">\n<td width=\"179\">Max profile</td>\n"
                                                 "<td width=\"414\">") +
                                  QLatin1String(c.work) + QStringLiteral("</td>")))
            << qPrintable(page);
    }
}

// A battery in slot 1 alone keeps the heading and start capacity of the second slot; it does not
// move up to be the first.
TEST_F(ReportTest, OnlySecondBatteryGivesOnlyItsSection)
{
    SetFixedMachine(SystemInfo, false, true);
    QStringList lines;
    ReportPage(lines, Title, SystemInfo, StartCapacity, ElapsedTotal);
    EXPECT_FALSE(lines.contains(QStringLiteral("<td><div align=\"center\"><strong>Battery Info</strong></div></td>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("<td><div align=\"center\"><strong>2-nd Battery Info</strong></div></td>")));
    EXPECT_TRUE(lines.contains(QStringLiteral("<td width=\"414\">21950mWh</td>"))) << "start capacity of slot 1";
}

TEST_F(ReportTest, OutsideTextsAreEscaped)
{
    SetFixedMachine(SystemInfo, true, false);
    SetShort(SystemInfo.BatterySlot[0].DeviceName, QStringLiteral("<script>alert(\"x\")</script>"));
    SystemInfo.CpuName = QStringLiteral("Tom & Jerry's <b>CPU</b>");
    SystemInfo.Display.Adapter = QStringLiteral("Ädäpter «Ωmega» 显卡");
    SystemInfo.RunGpu.Renderer = QStringLiteral("<GPU> & co");
    SystemInfo.RunGpu.Environment = {QStringLiteral("DRI_PRIME=\"1\"")};
    // A cycle count of 0 makes its row show the _PS_NOCC text, which is how the language text
    // changed below gets onto the page.
    SystemInfo.BatterySlot[0].CycleCount = 0;
    LanguageTexts.Texts[size_t(LanguageKeyIndex("_PS_NOCC"))] = QStringLiteral("<i>none</i>");
    QStringList lines;
    BuildReport(lines, Path("Report.html"), Title);
    // Put back as soon as the page is written, since TearDown leaves the texts alone and OtherRows
    // compares _PS_NOCC with its default wording.
    LoadDefaultTexts();
    const QByteArray page = ReadAll(Path("Report.html"));
    // These three searches work as long as the page's own markup uses none of these tags; its
    // headings are set in strong.
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("<b>"));
    EXPECT_FALSE(page.contains("<i>"));
    EXPECT_TRUE(page.contains("<td width=\"414\">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</td>\r\n"));
    EXPECT_TRUE(page.contains("<td width=\"414\">Tom &amp; Jerry&#39;s &lt;b&gt;CPU&lt;/b&gt;</td>\r\n"));
    EXPECT_TRUE(page.contains("<td width=\"414\">&lt;i&gt;none&lt;/i&gt;</td>\r\n"));
    EXPECT_TRUE(page.contains("<td width=\"414\">&lt;GPU&gt; &amp; co; GPU: discrete asked (DRI_PRIME=&quot;1&quot;)</td>\r\n"));
    // UTF-8 bytes, as the meta line declares.
    EXPECT_TRUE(page.contains(QStringLiteral("<td width=\"414\">Ädäpter «Ωmega» 显卡</td>\r\n").toUtf8()));
    EXPECT_TRUE(page.contains("charset=utf-8"));
}

TEST(RunRenderer, RowNamesTheRendererAndTheChoice)
{
    // Each case gives choice, environment and renderer; the last two fields stay empty. An empty
    // renderer reads "none", and environment entries are joined by spaces in brackets. For
    // "discrete", the environment decides the wording: if it is empty, a hardware renderer gives
    // "no other GPU found" and a software one "none found: software renderer"; if it is set, a
    // software one gives "a software renderer drew".
    const struct {
        QVRunGpu gpu;
        const char* text;
    } cases[] = {
        {{QStringLiteral("discrete"), {QStringLiteral("DRI_PRIME=1")}, QStringLiteral("AMD Radeon 680M"), {}, {}},
         "AMD Radeon 680M; GPU: discrete asked (DRI_PRIME=1)"},
        {{QStringLiteral("discrete"),
          {QStringLiteral("__NV_PRIME_RENDER_OFFLOAD=1"), QStringLiteral("__GLX_VENDOR_LIBRARY_NAME=nvidia")},
          QStringLiteral("NVIDIA GeForce RTX 3050"), {}, {}},
         "NVIDIA GeForce RTX 3050; GPU: discrete asked (__NV_PRIME_RENDER_OFFLOAD=1 __GLX_VENDOR_LIBRARY_NAME=nvidia)"},
        {{QStringLiteral("default"), {}, QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), {}, {}},
         "llvmpipe (LLVM 15.0.6, 256 bits); GPU: default (software renderer)"},
        {{QStringLiteral("default"), {}, QStringLiteral("AMD Radeon 680M"), {}, {}}, "AMD Radeon 680M; GPU: default"},
        {{QStringLiteral("integrated"), {}, {}, {}, {}}, "none; GPU: integrated asked"},
        // What was asked and what drew: one software renderer and no GPU.
        {{QStringLiteral("discrete"), {}, QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), {}, {}},
         "llvmpipe (LLVM 15.0.6, 256 bits); GPU: discrete asked, none found: software renderer"},
        {{QStringLiteral("discrete"), {QStringLiteral("DRI_PRIME=1")}, QStringLiteral("softpipe"), {}, {}},
         "softpipe; GPU: discrete asked, a software renderer drew (DRI_PRIME=1)"},
        {{QStringLiteral("discrete"), {}, QStringLiteral("Mesa Intel(R) Iris(R) Xe Graphics (ADL GT2)"), {}, {}},
         "Mesa Intel(R) Iris(R) Xe Graphics (ADL GT2); GPU: discrete asked, no other GPU found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunRendererText(c.gpu).toStdString(), c.text);
}

TEST_F(ReportTest, VoltagesUseTheLocaleDecimalSeparator)
{
    SetFixedMachine(SystemInfo, true, true);
    // BuildReport takes no locale here, so the decimal comma has to come from the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QStringList lines;
    BuildReport(lines, Path("Report.html"), Title);
    const QByteArray page = ReadAll(Path("Report.html"));
    EXPECT_TRUE(page.contains("<td width=\"414\">11,1V</td>\r\n"));
    EXPECT_TRUE(page.contains("<td width=\"414\">12,345V</td>\r\n"));
    // The second battery's -1, read as unsigned, would be 4294967295 mV. Searching for the digits
    // before the separator finds it in either notation. TotalMemory holds the same number but
    // shows as 4 GiB, so it does not trip this check.
    EXPECT_FALSE(page.contains("4294967")) << "the second battery's design voltage is not known";
    EXPECT_TRUE(page.contains("<td width=\"414\">12V</td>\r\n"));
}

TEST_F(ReportTest, UnwritablePlaceFailsAndLeavesNoList)
{
    SetFixedMachine(SystemInfo, true, true);
    // Creates an ordinary empty file, so that the path using it as a folder fails with "Not a
    // directory".
    ASSERT_TRUE(QFile(Path("file")).open(QIODevice::WriteOnly));
    struct Case {
        QString path;
        const char* message;
    };
    std::vector<Case> cases = {
        {Path("missing/Report.html"), "No such file or directory"},
        {Path("file/Report.html"), "Not a directory"},
    };
    if (geteuid() != 0) { // root writes anywhere
        // Mode 0555 lets the folder be listed and entered but not written to.
        ASSERT_EQ(mkdir(Path("ro").toUtf8().constData(), 0555), 0);
        cases.push_back({Path("ro/Report.html"), "Permission denied"});
    }
    for (const Case& c : cases) {
        // The leftover line shows that a failing BuildReport empties the list too.
        QStringList lines{QStringLiteral("left over")};
        try {
            BuildReport(lines, c.path, Title);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const QVError& e) {
            // The error has to carry the system's reason, the path and a code other than 0, so a
            // caller that prints it says what failed and where.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << e.what();
            EXPECT_NE(e.Code(), 0);
        }
        EXPECT_TRUE(lines.isEmpty()) << c.path.toStdString();
        EXPECT_FALSE(QFile::exists(c.path));
    }
    // The next save to a good place works.
    QStringList lines;
    BuildReport(lines, Path("Report.html"), Title);
    EXPECT_TRUE(ReadAll(Path("Report.html")).endsWith("</html>\r\n"));
}

// The second page is shorter by two battery sections. If the file were overwritten without being
// cut, the tail of the first page would show as a second closing html tag. "Battery Info" is also
// part of the second slot's heading, so one search covers both.
TEST_F(ReportTest, RewriteReplacesALongerFile)
{
    SetFixedMachine(SystemInfo, true, true);
    QStringList lines;
    BuildReport(lines, Path("Report.html"), Title);
    SetFixedMachine(SystemInfo, false, false);
    BuildReport(lines, Path("Report.html"), Title);
    const QByteArray page = ReadAll(Path("Report.html"));
    EXPECT_TRUE(page.endsWith("</html>\r\n"));
    EXPECT_EQ(page.count("</html>"), 1);
    EXPECT_FALSE(page.contains("Battery Info"));
}

// The command returns 0 after writing the page, or 1 after printing the reason and path to stderr.
// It is given just the path, so the machine and the start capacity come from the globals.
TEST_F(ReportTest, CommandWritesTheReportOrFails)
{
    SetFixedMachine(SystemInfo, true, false);
    EXPECT_EQ(WriteReportCommand(Path("cmd.html")), 0);
    const QByteArray page = ReadAll(Path("cmd.html"));
    EXPECT_TRUE(page.startsWith("<html>\r\n<head>\r\n<title>Quorvel v1.04 Report</title>\r\n"));
    EXPECT_TRUE(page.contains("<td width=\"414\">56010mWh</td>")) << "start capacity of slot 0";
    EXPECT_TRUE(page.endsWith("</html>\r\n"));

    // The capture has to start before the failing call and lasts until GetCapturedStderr;
    // GoogleTest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteReportCommand(Path("missing/cmd.html")), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    EXPECT_NE(err.find("missing/cmd.html"), std::string::npos) << err;
}

// The number formats of the rows.
TEST(ReportFormats, Temperature)
{
    // Input is in tenths of a kelvin, with 2730 as zero Celsius. Halves go to the even degree:
    // 2985 is 25.5 and gives 26, 2975 is 24.5 and gives 24. 2725 is -0.5 and must read "0C"
    // without a minus sign. Just the highest value means no sensor; the one below it is still
    // calculated.
    const std::pair<uint32_t, const char*> table[] = {
        {2982, "25C"}, {2985, "26C"}, {2975, "24C"}, {2995, "26C"}, {2730, "0C"},
        {2725, "0C"},  {2715, "-2C"}, {2735, "0C"},  {0, "-273C"},  {3000, "27C"},
        {0xFFFFFFFEu, "429496456C"}, {0xFFFFFFFFu, "Termal Control Not Present"},
    };
    for (const auto& [t, text] : table)
        EXPECT_EQ(TemperatureText(t).toStdString(), text) << t;
}

TEST(ReportFormats, Memory)
{
    // The unit is chosen after rounding: 1048575 bytes are 1023.999 KiB and must read "1 MiB", not
    // "1024 KiB". 25270484992 bytes are about 23.53 GiB and give "23.5 GiB"; whole results carry
    // no decimals.
    const std::pair<uint64_t, const char*> table[] = {
        {1073741824u, "1 GiB"}, {0, "0 B"}, {1048575, "1 MiB"}, {1048576, "1 MiB"}, {0xFFFFFFFFu, "4 GiB"},
        {25270484992ull, "23.5 GiB"}, {17179869184ull, "16 GiB"},
    };
    for (const auto& [b, text] : table)
        EXPECT_EQ(MemoryText(b).toStdString(), text) << b;
}

TEST(ReportFormats, Voltage)
{
    const QLocale c = QLocale::c();
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // Millivolts become volts with up to three decimals and no trailing zeros. VoltageText does
    // not know the marker for an unknown value: -1 wraps to 4294967295 and is printed as volts.
    // The row functions tested below have to catch it first.
    const struct {
        uint32_t mv;
        QLocale locale;
        const char* text;
    } table[] = {
        {11100, c, "11.1V"}, {12000, c, "12V"}, {0, c, "0V"}, {1, c, "0.001V"}, {11111, c, "11.111V"},
        {1000000, en, "1000V"}, // no grouping
        {uint32_t(int32_t(-1)), c, "4294967.295V"}, {uint32_t(int32_t(-1)), de, "4294967,295V"},
        {11100, de, "11,1V"}, {12000, de, "12V"},
    };
    for (const auto& row : table)
        EXPECT_EQ(VoltageText(row.mv, row.locale).toStdString(), row.text) << row.mv;
}

// A voltage that is not known reads "Not Supported", never the marker's
// value as volts (4294967.295V).
TEST(ReportFormats, VoltageRows)
{
    // Zero means different things in the two rows: a design voltage of 0 is unknown, like -1,
    // while a current voltage of 0 is a real reading and just QV_UNKNOWN_VOLTAGE is unknown.
    const QLocale c = QLocale::c();
    EXPECT_EQ(DesignVoltageRowText(11100, c).toStdString(), "11.1V");
    EXPECT_EQ(DesignVoltageRowText(-1, c).toStdString(), "Not Supported");
    EXPECT_EQ(DesignVoltageRowText(0, c).toStdString(), "Not Supported");
    EXPECT_EQ(CurrentVoltageRowText(12345, c).toStdString(), "12.345V");
    EXPECT_EQ(CurrentVoltageRowText(0, c).toStdString(), "0V") << "an empty battery may read 0 mV";
    EXPECT_EQ(CurrentVoltageRowText(QV_UNKNOWN_VOLTAGE, c).toStdString(), "Not Supported");
}

// A battery that gives no design capacity (the record's 0) reads "Not
// Supported", never "0mWh".
TEST(ReportFormats, DesignedCapacityRow)
{
    EXPECT_EQ(DesignedCapacityRowText(57720).toStdString(), "57720mWh");
    EXPECT_EQ(DesignedCapacityRowText(0).toStdString(), "Not Supported");
}

TEST(ReportFormats, OtherRows)
{
    // Checked against the loaded text and then against the default wording, which needs the
    // default texts to be loaded.
    EXPECT_EQ(CycleCountText(0), LT("_PS_NOCC"));
    EXPECT_EQ(CycleCountText(0).toStdString(), "No support fo Cycles count");
    EXPECT_EQ(CycleCountText(153).toStdString(), "153");
    EXPECT_EQ(ManufactureDateText(BatteryManDate{1, 2, 2003}).toStdString(), "1/2/2003");
    EXPECT_EQ(SupportText(1).toStdString(), "Supported");
    EXPECT_EQ(SupportText(0).toStdString(), "Not Supported");
    // Also pins the order of replacement: escaping the ampersand last would escape the new
    // entities a second time.
    EXPECT_EQ(HtmlEscape(QStringLiteral("a&b<c>d\"e'f")).toStdString(), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
}

// The cells of a headline pair: the value after its label.
QString HeadlineValue(const QString& page, const QString& label)
{
    // The search text spans two lines, so the page has to be joined with CR LF, as Joined does. A
    // label that is not found gives "(no pair)", which then shows up in the failed comparison. The
    // value comes back still escaped.
    const QString start = QStringLiteral("<td width=\"12%\"><strong>") + label +
                          QStringLiteral("</strong></td>\r\n<td width=\"38%\">");
    const qsizetype at = page.indexOf(start);
    if (at < 0)
        return QStringLiteral("(no pair)");
    const qsizetype from = at + start.size();
    return page.mid(from, page.indexOf(QStringLiteral("</td>"), from) - from);
}

QString Joined(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")); }

TEST_F(ReportTest, TheHeadlineComesBeforeTheDesignsSections)
{
    SetFixedMachine(SystemInfo, true, true);
    SystemInfo.SystemModel = QStringLiteral("<T14> & co");
    // Date, power, energy and health are handed in as finished texts; machine, battery names, load
    // and runtime come from the other arguments of ReportPage. Simulated adds the note after the
    // battery names.
    ReportHeadline h;
    h.Date = QStringLiteral("2027-01-02 14:27");
    h.Simulated = true;
    h.Stopped = true;
    h.AveragePower = QStringLiteral("12.3 W");
    h.EnergyUsed = QStringLiteral("2.22 Wh");
    h.Health = QStringLiteral("Bat #1 87.2 %, Bat #2 unknown");
    QStringList lines;
    ReportPage(lines, Title, SystemInfo, StartCapacity, ElapsedTotal, QLocale::c(), nullptr, {}, &h);
    const QString page = Joined(lines);

    const qsizetype headline = page.indexOf(QStringLiteral("<strong>This run</strong>"));
    // Fatal, because the position is used further down to look at the 200 characters before the
    // title, where the headline's table opens.
    ASSERT_GT(headline, 0);
    EXPECT_LT(headline, page.indexOf(QStringLiteral("<strong>System Info</strong>")));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Date")), QStringLiteral("2027-01-02 14:27"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Machine")), QStringLiteral("LENOVO &lt;T14&gt; &amp; co"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Battery")),
              QStringLiteral("Bat #1 5B10W13930, Bat #2 Ultrabay Battery (simulated battery)"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Load profile")), RunLoadText(SystemInfo.RunLoad, 15));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Runtime")), QStringLiteral("1:02:03s."));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Average power")), QStringLiteral("12.3 W"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Energy used")), QStringLiteral("2.22 Wh"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Health")), QStringLiteral("Bat #1 87.2 %, Bat #2 unknown"));
    // The headline spans the page; the design's sections keep their 600 px.
    EXPECT_TRUE(page.mid(headline - 200, 200).contains(QStringLiteral("<table width=\"100%\"")));
    EXPECT_EQ(page.count(QStringLiteral("<table width=\"100%\"")), 2);
    // Two tables for each of ten sections: the eight present on any machine plus one per battery.
    EXPECT_EQ(page.count(QStringLiteral("<table width=\"600\"")), 2 * 10);

    // Without a headline the page is the design's.
    QStringList design;
    // Leaving out the headline pointer is what drops the "This run" block.
    ReportPage(design, Title, SystemInfo, StartCapacity, ElapsedTotal, QLocale::c());
    EXPECT_FALSE(Joined(design).contains(QStringLiteral("This run")));
    EXPECT_EQ(Joined(design).count(QStringLiteral("<table width=\"600\"")), 2 * 10);
}

TEST_F(ReportTest, AHeadlineSavedBeforeTheStopSaysSo)
{
    SetFixedMachine(SystemInfo, true, false);
    SystemInfo.SystemManufacturer = QString();
    SystemInfo.SystemModel = QString();
    ReportHeadline h; // figures not given: "unknown"
    QStringList lines;
    // 90000 ms are 1 min 30 s. Stopped was left unset in the headline, so the runtime gets the
    // long remark; with true, as in the direct call below, the bare time remains.
    ReportPage(lines, Title, SystemInfo, StartCapacity, 90000, QLocale::c(), nullptr, {}, &h);
    const QString page = Joined(lines);
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Runtime")),
              QStringLiteral("0:01:30s. at the last save, no stop yet: a run that no longer goes on ended here "
                             "without a stop"));
    EXPECT_EQ(HeadlineRuntimeText(90000, true), QStringLiteral("0:01:30s."));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Battery")), QStringLiteral("Bat #1 5B10W13930"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Machine")), QStringLiteral("unknown"));
    EXPECT_EQ(HeadlineValue(page, QStringLiteral("Average power")), QStringLiteral("unknown"));

    // With both slots empty the battery cell reads "none", unlike the "unknown" of figures that
    // were not given.
    SetFixedMachine(SystemInfo, false, false);
    QStringList none;
    ReportPage(none, Title, SystemInfo, StartCapacity, 90000, QLocale::c(), nullptr, {}, &h);
    EXPECT_EQ(HeadlineValue(Joined(none), QStringLiteral("Battery")), QStringLiteral("none"));
}

TEST(RunRenderer, SoftwareRenderers)
{
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "swrast"})
        EXPECT_TRUE(IsSoftwareRenderer(QString::fromLatin1(name))) << name;
    // The empty name counts as no software renderer, so a run without a renderer is not reported
    // as drawn in software.
    for (const char* name : {"", "AMD Radeon 680M", "Mesa Intel(R) Iris(R) Xe Graphics (ADL GT2)", "NVIDIA GeForce"})
        EXPECT_FALSE(IsSoftwareRenderer(QString::fromLatin1(name))) << name;
}

} // namespace
