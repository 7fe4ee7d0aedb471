// Samples.csv: the rows written, read back, a torn last line, foreign
// files, and what the writer finds at the name.
#include "testrun/SamplesFile.h"

#include "TestFiles.h"
#include "core/QVError.h"
#include "report/DurableFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// These tests pin the text form of energy samples from both sides: rows built in memory go through
// SamplesFromCsv, and rows appended by SamplesFile go through ReadSamplesFile. Most compare the
// parsed samples with the ones put in, so a change to the writer or the reader alone shows up as a
// difference. The reader's refusals are checked by the start of the reason text. The SamplesWriter
// tests put a file, a link or a FIFO at the table's name and expect Append to throw QVError.
EnergySample Sample(uint32_t ms, uint32_t energy)
{
    EnergySample s;
    s.ElapsedMs = ms;
    BatterySample& b = s.Battery[0];
    b.Present = true;
    b.Percent = 87;
    b.EnergyMWh = energy;
    // Negative on purpose: the minus has to survive the round trip, whereas the reader refuses one
    // in energy and in slope_mw.
    b.RateMW = -11250;
    b.VoltageMV = 12285;
    b.TemperatureDK = 3031;
    b.FullMWh = 48000;
    b.DesignMWh = 57000;
    b.Cycles = 187;
    // The second slot: present, with nothing known.
    s.Battery[1].Present = true;
    s.Frames = 612;
    s.Passes = 4;
    return s;
}

TEST(SamplesFile, TheHeaderNamesEveryColumnOfEachSlot)
{
    const std::string h = SamplesHeader();
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(h.rfind("elapsed_ms,bat1_present,bat1_percent,bat1_energy_mwh,bat1_rate_mw,bat1_voltage_mv,", 0), 0u);
    EXPECT_NE(h.find(",bat2_cycles,bat2_slope_mw,frames,passes,slope_mw\n"), std::string::npos);
    // A row has as many fields as the header, unknowns empty.
    EnergySample none;
    none.ElapsedMs = 10000;
    const std::string row = SampleRow(none);
    // One field for the time, ten for each slot and three for the run make 24 fields, so 23
    // commas. The present flags, frames and passes are written as 0 when unset; the other unset
    // values leave their field empty.
    EXPECT_EQ(row, "10000,0,,,,,,,,,,0,,,,,,,,,,0,0,\n");
    EXPECT_EQ(std::count(h.begin(), h.end(), ','), std::count(row.begin(), row.end(), ','));
}

TEST(SamplesFile, RowsReadBackAsWritten)
{
    std::string text = SamplesHeader();
    std::vector<EnergySample> written;
    for (uint32_t n = 1; n <= 3; ++n) {
        written.push_back(Sample(n * 10000, 43000 - n * 30));
        text += SampleRow(written.back());
    }
    written[1].Battery[1] = BatterySample(); // absent in the middle
    // The rows are made again because the second sample changed after its row was built; the old
    // text would still show its second slot as present.
    text = SamplesHeader();
    for (const EnergySample& s : written)
        text += SampleRow(s);
    QString why;
    const auto table = SamplesFromCsv(QByteArray::fromStdString(text), &why);
    ASSERT_TRUE(table) << qPrintable(why);
    EXPECT_FALSE(table->TornLastLine);
    EXPECT_EQ(table->Samples, written);
}

TEST(SamplesFile, ATornLastLineIsLeftOut)
{
    const std::string full = SamplesHeader() + SampleRow(Sample(10000, 43000)) + SampleRow(Sample(20000, 42970));
    // Cut anywhere in the last row (a power cut during its write).
    const size_t lastRow = full.size() - SampleRow(Sample(20000, 42970)).size();
    // Starts one byte into the second row, since a cut exactly at lastRow ends on a newline and is
    // a whole table. The last cut drops only the newline: the row then has all its fields and must
    // still count as torn.
    for (size_t cut = lastRow + 1; cut < full.size(); ++cut) {
        const auto table = SamplesFromCsv(QByteArray::fromStdString(full.substr(0, cut)));
        ASSERT_TRUE(table) << "cut at " << cut;
        EXPECT_TRUE(table->TornLastLine);
        ASSERT_EQ(table->Samples.size(), 1u);
        EXPECT_EQ(table->Samples[0], Sample(10000, 43000));
    }
    // A header with no rows is a valid, empty table and not an error.
    const auto header = SamplesFromCsv(QByteArray::fromStdString(SamplesHeader()));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->Samples.empty());
}

TEST(SamplesFile, AFileOfAnotherFormatIsRefusedWithItsReason)
{
    const std::string row = SampleRow(Sample(10000, 43000));
    struct Case {
        std::string Text, Reason;
    } const cases[] = {
        {"", "line 1: not the header"},
        {"time,percent\n1,2\n", "line 1: not the header"},
        {SamplesHeader() + "10000,1,87\n", "line 2: fewer fields"},
        {SamplesHeader() + row.substr(0, row.size() - 1) + ",7\n", "line 2: more fields"},
        {SamplesHeader() + row + "x" + row, "line 3: elapsed_ms"},
        {SamplesHeader() + "10000,2,,,,,,,,,,0,,,,,,,,,,0,0,\n", "line 2: a present field"},
        {SamplesHeader() + "10000,1,101,,,,,,,,,0,,,,,,,,,,0,0,\n", "line 2: a battery field"},
        {SamplesHeader() + "10000,1,,-5,,,,,,,,0,,,,,,,,,,0,0,\n", "line 2: a battery field"},
        {SamplesHeader() + "10000,0,50,,,,,,,,,0,,,,,,,,,,0,0,\n", "line 2: an absent battery has values"},
        {SamplesHeader() + "10000,0,,,,,,,,,,0,,,,,,,,,,,0,\n", "line 2: frames or passes"},
        {SamplesHeader() + "10000,0,,,,,,,,,,0,,,,,,,,,,0,0,-1\n", "line 2: slope_mw"},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_FALSE(SamplesFromCsv(QByteArray::fromStdString(c.Text), &why)) << c.Text;
        EXPECT_TRUE(why.startsWith(QString::fromStdString(c.Reason))) << c.Text << " -> " << qPrintable(why);
    }
}

class SamplesWriter : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(SamplesFileName()); }
    // Opens a new handle on the same folder at each call, so two writers in one test do not share
    // one.
    std::shared_ptr<const qvdurable::FolderHandle> Folder() const
    {
        return std::make_shared<const qvdurable::FolderHandle>(dir_.path());
    }
    QTemporaryDir dir_ = MakeTestDir();
};

TEST_F(SamplesWriter, AppendsRowsAfterTheHeader)
{
    SamplesFile file(Folder());
    std::vector<EnergySample> written;
    for (uint32_t n = 1; n <= 5; ++n) {
        written.push_back(Sample(n * 10000, 43000 - n * 30));
        file.Append(written.back());
        QString why;
        // Read while the writer is still alive, so a row may not wait for the writer's destruction
        // to reach the file.
        const auto table = ReadSamplesFile(Path(), &why);
        ASSERT_TRUE(table) << qPrintable(why);
        EXPECT_EQ(table->Samples, written); // on disk after every row
    }
    const QByteArray text = ReadAll(Path());
    EXPECT_TRUE(text.startsWith(QByteArray::fromStdString(SamplesHeader())));
    // The header belongs to the first append only; one repeated before a later row would raise
    // this count.
    EXPECT_EQ(text.count("elapsed_ms"), 1);
}

TEST_F(SamplesWriter, AFileAlreadyAtTheNameIsLeftAsItIs)
{
    {
        // The inner block closes the QFile, which flushes its buffer, before the writer looks at
        // the name.
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own table\n");
    }
    // Constructing the writer must succeed even with the name taken; the refusal is expected from
    // Append.
    SamplesFile file(Folder());
    EXPECT_THROW(file.Append(Sample(10000, 43000)), QVError);
    // A second try must fail too: the first refusal may not leave the writer ready to add rows to
    // the foreign file.
    EXPECT_THROW(file.Append(Sample(20000, 42970)), QVError);
    EXPECT_EQ(ReadAll(Path()), QByteArray("the user's own table\n"));
    QString why;
    EXPECT_FALSE(ReadSamplesFile(Path(), &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("line 1"))) << qPrintable(why);
}

TEST_F(SamplesWriter, ALinkAtTheNameIsNeverWrittenThrough)
{
    const QString target = dir_.filePath(QStringLiteral("elsewhere.csv"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's\n");
    }
    // A link before the first row, and a link put there during the run.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path()).constData()), 0);
    SamplesFile first(Folder());
    EXPECT_THROW(first.Append(Sample(10000, 43000)), QVError);
    QString why;
    EXPECT_FALSE(ReadSamplesFile(Path(), &why)) << "the reader follows no link";
    // unlink removes the link itself and leaves its target in place, ready for the second half.
    ASSERT_EQ(::unlink(QFile::encodeName(Path()).constData()), 0);

    SamplesFile second(Folder());
    // This append has to succeed, so that the swap below happens to a writer that already has its
    // table.
    second.Append(Sample(10000, 43000));
    ASSERT_EQ(::unlink(QFile::encodeName(Path()).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path()).constData()), 0);
    // Having written a row before does not excuse the writer from noticing that the name now leads
    // elsewhere.
    EXPECT_THROW(second.Append(Sample(20000, 42970)), QVError);
    // Checked once at the end, this covers the attempts of both writers.
    EXPECT_EQ(ReadAll(target), QByteArray("someone else's\n"));
}

TEST_F(SamplesWriter, AFifoAtTheNameDoesNotBlock)
{
    // A plain open of a FIFO waits for the other end, for writing as for reading. Nobody opens the
    // other end here, so a blocking open in Append or ReadSamplesFile would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
    SamplesFile file(Folder());
    EXPECT_THROW(file.Append(Sample(10000, 43000)), QVError);
    QString why;
    EXPECT_FALSE(ReadSamplesFile(Path(), &why));
}

TEST(SamplesFile, AFileOfTheFirstLayoutIsReadWithoutSlopes)
{
    // Runs of earlier versions wrote no slope columns.
    const std::string header =
        "elapsed_ms,bat1_present,bat1_percent,bat1_energy_mwh,bat1_rate_mw,bat1_voltage_mv,bat1_temperature_dk,"
        "bat1_full_mwh,bat1_design_mwh,bat1_cycles,bat2_present,bat2_percent,bat2_energy_mwh,bat2_rate_mw,"
        "bat2_voltage_mv,bat2_temperature_dk,bat2_full_mwh,bat2_design_mwh,bat2_cycles,frames,passes\n";
    // This row has 21 fields, matching the older header: nine per slot instead of ten, and nothing
    // after passes.
    const auto table = SamplesFromCsv(QByteArray::fromStdString(
        header + "10000,1,87,43000,-11250,12285,3031,48000,57000,187,0,,,,,,,,,612,4\n"));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Samples.size(), 1u);
    const EnergySample& s = table->Samples[0];
    EXPECT_EQ(s.Battery[0].EnergyMWh, std::optional<uint32_t>(43000));
    EXPECT_EQ(s.Battery[0].Cycles, std::optional<uint32_t>(187));
    // Columns the layout lacks come back as unknown, not as zero.
    EXPECT_FALSE(s.Battery[0].SlopeMW);
    EXPECT_FALSE(s.SlopeMW);
    EXPECT_EQ(s.Passes, 4u);
    // This layout's rows under that header are refused.
    QString why;
    // The header decides the layout for the whole table: SampleRow writes 24 fields even with the
    // slopes empty, and this header names 21.
    EXPECT_FALSE(SamplesFromCsv(QByteArray::fromStdString(header + SampleRow(s)), &why));
}

TEST(SamplesFile, TheSlopesReadBackAsWritten)
{
    // Sample() leaves the slopes unset, so this sample fills both the slot's slope and the run's.
    // Its row begins 70000,1,,40000 and carries 12345 twice, as the last field of the first slot
    // and as the last of the row.
    EnergySample s;
    s.ElapsedMs = 70000;
    s.Battery[0].Present = true;
    s.Battery[0].EnergyMWh = 40000;
    s.Battery[0].SlopeMW = 12345;
    s.SlopeMW = 12345;
    const auto table = SamplesFromCsv(QByteArray::fromStdString(SamplesHeader() + SampleRow(s)));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Samples.size(), 1u);
    EXPECT_EQ(table->Samples[0], s);
}

} // namespace
