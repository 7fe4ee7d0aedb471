// Samples.csv: the rows written, read back, a torn last line, foreign
// files, and what the writer finds at the name.
#include "records/SamplesFile.h"

#include "TestFiles.h"
#include "report/DurableFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A row with every kind of field: the first battery has its values but no slope, the second has
// none, and the work and CPU fields stay unset. Tests vary the time and the energy to tell rows
// apart, as in Sample(20000, 42970).
EnergySample Sample(uint32_t ms, uint32_t energy)
{
    EnergySample s;
    s.ElapsedMs = ms;
    BatterySample& b = s.Battery[0];
    b.Present = true;
    b.Percent = 87;
    b.EnergyMWh = energy;
    // Negative on purpose: the rate is signed, while a negative energy is refused further down.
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
    // rfind with position 0 looks at the start only, so this is a test for a prefix.
    EXPECT_EQ(h.rfind("elapsed_ms,bat1_present,bat1_percent,bat1_energy_mwh,bat1_rate_mw,bat1_voltage_mv,", 0), 0u);
    EXPECT_NE(h.find(",bat2_cycles,bat2_slope_mw,frames,passes,slope_mw,dropped,pages,vector_passes,cpu_khz,cpu_temp_mc\n"),
              std::string::npos);
    // A row has as many fields as the header, unknowns empty.
    EnergySample none;
    // All else keeps its defaults. Present, frames and passes are then written as 0, and the
    // fields that can be unknown are left empty.
    none.ElapsedMs = 10000;
    const std::string row = SampleRow(none);
    EXPECT_EQ(row, "10000,0,,,,,,,,,,0,,,,,,,,,,0,0,,,,,,\n");
    // No field holds a comma, so equal counts mean equal numbers of fields: 28 commas for 29
    // columns, which are the time, ten for each of two slots, and eight more.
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
    // A default BatterySample has Present false. With rows on both sides whose second slot is
    // present, a value carried over from the row before would break the comparison.
    written[1].Battery[1] = BatterySample(); // absent in the middle
    // Built again from the start, because the second sample changed after its row was made.
    text = SamplesHeader();
    for (const EnergySample& s : written)
        text += SampleRow(s);
    const auto table = SamplesFromCsv(QByteArray::fromStdString(text));
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    EXPECT_FALSE(table->TornLastLine);
    EXPECT_EQ(table->Samples, written);
}

TEST(SamplesFile, ATornLastLineIsLeftOut)
{
    const std::string full = SamplesHeader() + SampleRow(Sample(10000, 43000)) + SampleRow(Sample(20000, 42970));
    // Cut anywhere in the last row (a power cut during its write).
    const size_t lastRow = full.size() - SampleRow(Sample(20000, 42970)).size();
    // Starts one byte into the row, since a cut at lastRow itself leaves whole rows only. The last
    // cut loses nothing but the newline and still counts as torn: a final field of -5500 cut to
    // -55 would have the right number of fields and the wrong value.
    for (size_t cut = lastRow + 1; cut < full.size(); ++cut) {
        const auto table = SamplesFromCsv(QByteArray::fromStdString(full.substr(0, cut)));
        ASSERT_TRUE(table) << "cut at " << cut;
        EXPECT_TRUE(table->TornLastLine);
        ASSERT_EQ(table->Samples.size(), 1u);
        EXPECT_EQ(table->Samples[0], Sample(10000, 43000));
    }
    // A run that ended before its first row: the header alone is a valid table with no samples.
    const auto header = SamplesFromCsv(QByteArray::fromStdString(SamplesHeader()));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->Samples.empty());
}

TEST(SamplesFile, AFileOfAnotherFormatIsRefusedWithItsReason)
{
    const std::string row = SampleRow(Sample(10000, 43000));
    // In each case the fault is in the first line, and a good row after it does not help. Without
    // a known header the columns cannot be told, so the whole file is refused and no row is
    // skipped one by one.
    const std::string cases[] = {
        "",
        "time,percent\n1,2\n",
        SamplesHeader().substr(0, 20),                              // a header cut short
        SamplesHeader().substr(0, SamplesHeader().size() - 1) + "\r\n" + row, // a header with CRLF
        std::string(5 << 20, 'x') + "\n" + row,                   // a header line of 5 MB
    };
    for (const std::string& c : cases) {
        const auto table = SamplesFromCsv(QByteArray::fromStdString(c));
        // Cut to 80 characters, so that a failure does not print the 5 MB line.
        EXPECT_FALSE(table) << c.substr(0, 80);
        EXPECT_TRUE(table.error().Text.startsWith(QStringLiteral("line 1: not the header"))) << qPrintable(table.error().Text);
    }
}

TEST(SamplesFile, ABadRowIsLeftOutWithItsLineAndTheOthersAreKept)
{
    // Good rows on both sides show that reading goes on after the bad one and that the row before
    // it is kept.
    const EnergySample before = Sample(10000, 43000), after = Sample(30000, 42940);
    const std::string row = SampleRow(Sample(20000, 42970));
    struct Case {
        // Most rows break one rule. A percent of 101 is over the top and an energy of -5 below
        // zero; a slot marked 0 may hold no value; frames may not be empty. A CR before the
        // newline becomes part of the last field, so the reason names that field. -300000 is below
        // the lowest temperature taken, while -5500 is read in a later test. The row of commas
        // alone would also have too many fields, yet its length is the reason given.
        std::string Row, Reason; // the row between two good ones (line 3), and why it is left out
    } const cases[] = {
        {"10000,1,87\n", "fewer fields"},
        {row.substr(0, row.size() - 1) + ",7\n", "more fields"},
        {"x" + row, "elapsed_ms"},
        {"10000,2,,,,,,,,,,0,,,,,,,,,,0,0,,,,,,\n", "a present field"},
        {"10000,1,101,,,,,,,,,0,,,,,,,,,,0,0,,,,,,\n", "a battery field"},
        {"10000,1,,-5,,,,,,,,0,,,,,,,,,,0,0,,,,,,\n", "a battery field"},
        {"10000,0,50,,,,,,,,,0,,,,,,,,,,0,0,,,,,,\n", "an absent battery has values"},
        {"10000,0,,,,,,,,,,0,,,,,,,,,,,0,,,,,,\n", "frames or passes"},
        {"10000,0,,,,,,,,,,0,,,,,,,,,,0,0,-1,,,,,\n", "slope_mw"},
        {"10000,0,,,,,,,,,,0,,,,,,,,,,0,0,,-1,,,,\n", "a work or CPU field"},
        {"10000,0,,,,,,,,,,0,,,,,,,,,,0,0,,,,,x,\n", "a work or CPU field"},
        {"10000,0,,,,,,,,,,0,,,,,,,,,,0,0,,,,,,-300000\n", "a work or CPU field"},
        {row.substr(0, 3) + std::string(1, '\0') + row.substr(3), "elapsed_ms"},     // a NUL
        {row.substr(0, row.size() - 1) + "\r\n", "a work or CPU field"},                // CRLF
        {std::string(10 << 20, '7') + "\n", "longer than 4096 bytes"},                  // a 10 MB line
        {std::string(kLongestSampleRow + 1, ',') + "\n", "longer than 4096 bytes"},
        {"\n", "fewer fields"},
    };
    for (const Case& c : cases) {
        const std::string text = SamplesHeader() + SampleRow(before) + c.Row + SampleRow(after);
        // fromStdString goes by the string's length, so the row with a NUL arrives whole.
        const auto table = SamplesFromCsv(QByteArray::fromStdString(text));
        ASSERT_TRUE(table) << qPrintable(table.error().Text);
        EXPECT_EQ(table->Samples, (std::vector<EnergySample>{before, after})) << c.Row.substr(0, 80);
        EXPECT_FALSE(table->TornLastLine);
        // The count and the list are separate: the count covers every row left out, while the list
        // keeps only the first few.
        ASSERT_EQ(table->SkippedCount, 1) << c.Row.substr(0, 80);
        ASSERT_EQ(table->Skipped.size(), 1u);
        EXPECT_EQ(table->Skipped[0].Line, 3);
        // Only the start is compared, so a reason may go on with details of the row.
        EXPECT_TRUE(table->Skipped[0].Why.startsWith(QStringLiteral("line 3: ") + QString::fromStdString(c.Reason)))
            << c.Row.substr(0, 80) << " -> " << qPrintable(table->Skipped[0].Why);
    }
    // Read in pieces of any size, the answer is the same.
    const std::string text = SamplesHeader() + SampleRow(before) + "x" + row + SampleRow(after);
    // At one byte a piece, every line and field is split at every place; 7 and 64 put the cuts at
    // changing places inside the rows.
    for (size_t piece : {size_t(1), size_t(7), size_t(64)}) {
        std::vector<EnergySample> rows;
        // The reader hands over each sample through this callback, which holds rows by reference,
        // so rows is declared first and outlives it.
        SamplesReader reader([&rows](const EnergySample& s) { rows.push_back(s); });
        // substr shortens the last piece to what is left of the text.
        for (size_t at = 0; at < text.size(); at += piece)
            reader.Feed(std::string_view(text).substr(at, piece));
        // Called once all the pieces are in, since only the caller knows where the input ends.
        ASSERT_TRUE(reader.Finish()) << piece;
        EXPECT_EQ(rows, (std::vector<EnergySample>{before, after})) << piece;
        EXPECT_EQ(reader.SkippedCount(), 1) << piece;
    }
}

// Gives each test an empty folder. Path is the name where a SamplesFile made from Folder() writes,
// so a test can place or remove things there behind the writer's back.
class SamplesWriter : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(SamplesFileName()); }
    std::shared_ptr<const qvdurable::FolderHandle> Folder() const
    {
        // A new handle at each call, so two writers in one test share no folder handle. The shared
        // pointer keeps the handle alive for as long as its writer holds it.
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
        ASSERT_TRUE(file.Append(written.back()));
        // Read by name while the writer is still alive, so a row kept back in the writer until its
        // end would be missed here.
        const auto table = ReadSamplesFile(Path());
        ASSERT_TRUE(table) << qPrintable(table.error().Text);
        EXPECT_EQ(table->Samples, written); // on disk after every row
    }
    const QByteArray text = ReadAll(Path());
    EXPECT_TRUE(text.startsWith(QByteArray::fromStdString(SamplesHeader())));
    // The name stands once in a header, so one hit after five rows means that the header was
    // written with the first row only.
    EXPECT_EQ(text.count("elapsed_ms"), 1);
}

TEST_F(SamplesWriter, AFileAlreadyAtTheNameIsLeftAsItIs)
{
    {
        // The inner block closes the file, which flushes its text to disk before the writer looks
        // at the name.
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own table\n");
    }
    SamplesFile file(Folder());
    const Expected<void> refused = file.Append(Sample(10000, 43000));
    EXPECT_FALSE(refused);
    // The start and the end of the message are compared; the system's own words for the error
    // stand between them and are not fixed here.
    EXPECT_TRUE(refused.error().Text.startsWith(QStringLiteral("cannot create \"") + Path() + QStringLiteral("\": ")))
        << qPrintable(refused.error().Text);
    EXPECT_TRUE(refused.error().Text.endsWith(QStringLiteral(" (a file the run did not make is left as it is)")))
        << qPrintable(refused.error().Text);
    EXPECT_EQ(refused.error().Code, EEXIST);
    // A second try is refused as well: one failure must not make the writer take the file for its
    // own.
    EXPECT_FALSE(file.Append(Sample(20000, 42970)));
    EXPECT_EQ(ReadAll(Path()), QByteArray("the user's own table\n"));
    const auto table = ReadSamplesFile(Path());
    EXPECT_FALSE(table);
    EXPECT_TRUE(table.error().Text.startsWith(QStringLiteral("line 1"))) << qPrintable(table.error().Text);
}

TEST_F(SamplesWriter, ALinkAtTheNameIsNeverWrittenThrough)
{
    // Holds text from the start, so that truncating it would show as well as writing to it.
    const QString target = dir_.filePath(QStringLiteral("elsewhere.csv"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's\n");
    }
    // A link before the first row, and a link put there during the run.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path()).constData()), 0);
    SamplesFile first(Folder());
    EXPECT_FALSE(first.Append(Sample(10000, 43000)));
    EXPECT_FALSE(ReadSamplesFile(Path())) << "the reader follows no link";
    // unlink removes the link and not its target, which frees the name for the second writer.
    ASSERT_EQ(::unlink(QFile::encodeName(Path()).constData()), 0);

    SamplesFile second(Folder());
    ASSERT_TRUE(second.Append(Sample(10000, 43000)));
    // The second writer has made its own file by now. Swapping that for a link checks that Append
    // looks at the name again for each row and does not rely on its first look.
    ASSERT_EQ(::unlink(QFile::encodeName(Path()).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path()).constData()), 0);
    EXPECT_FALSE(second.Append(Sample(20000, 42970)));
    EXPECT_EQ(ReadAll(target), QByteArray("someone else's\n"));
}

TEST_F(SamplesWriter, AFileRemovedDuringTheRunIsMadeAnewWithItsHeader)
{
    SamplesFile file(Folder());
    ASSERT_TRUE(file.Append(Sample(10000, 43000)));
    // The row written so far is lost with the file; the new file starts with the next row and does
    // not repeat the old one.
    ASSERT_TRUE(QFile::remove(Path()));
    ASSERT_TRUE(file.Append(Sample(20000, 42970)));
    // A second row after the loss shows that the header is written once for the new file, not
    // before each row from then on.
    ASSERT_TRUE(file.Append(Sample(30000, 42940)));
    EXPECT_EQ(ReadAll(Path()), QByteArray::fromStdString(SamplesHeader() + SampleRow(Sample(20000, 42970)) +
                                                         SampleRow(Sample(30000, 42940))));
    const auto table = ReadSamplesFile(Path());
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    EXPECT_EQ(table->Samples.size(), 2u);
}

TEST_F(SamplesWriter, AnotherFilePutAtTheNameDuringTheRunIsLeftAsItIs)
{
    SamplesFile file(Folder());
    ASSERT_TRUE(file.Append(Sample(10000, 43000)));
    // Replaced by a file of someone else's, with the same header even.
    const QByteArray theirs = QByteArray::fromStdString(SamplesHeader()) + "their rows\n";
    ASSERT_TRUE(QFile::remove(Path()));
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    const Expected<void> refused = file.Append(Sample(20000, 42970));
    EXPECT_FALSE(refused);
    // Not the "cannot create" of a file that was there before the first row: here the run had its
    // own file and found another in its place. The code is EEXIST in both cases.
    EXPECT_EQ(refused.error().Text,
              QStringLiteral("cannot write \"") + Path() + QStringLiteral("\": a file the run did not make is left as it is"));
    EXPECT_EQ(refused.error().Code, EEXIST);
    EXPECT_EQ(ReadAll(Path()), theirs);
}

TEST_F(SamplesWriter, EachRowLeftOutIsOneLineNamingTheFileAndTheLine)
{
    const std::string good = SampleRow(Sample(10000, 43000));
    std::string text = SamplesHeader() + good + "bad\n" + good;
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(text));
    }
    ::testing::internal::CaptureStderr();
    // The skipped rows are reported on stderr during this call, so the capture has to be started
    // before it.
    const auto table = ReadSamplesFile(Path());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    EXPECT_EQ(table->Samples.size(), 2u);
    EXPECT_EQ(err, "quorvel: " + Path().toStdString() + ": line 3: fewer fields than the header names (the row is left out)\n");

    // Many bad rows: the first few each, then how many more.
    text = SamplesHeader();
    // More rows than are listed one by one, with no good row among them.
    for (int i = 0; i < 25; ++i)
        text += "bad\n";
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(text));
    }
    ::testing::internal::CaptureStderr();
    const auto again = ReadSamplesFile(Path());
    // A table whose rows are all bad is still read; only a bad header makes the reading fail.
    ASSERT_TRUE(again) << qPrintable(again.error().Text);
    const std::string many = ::testing::internal::GetCapturedStderr();
    // Ten rows are listed and one line gives the rest, 25 - 10 = 15, so 11 lines in all.
    EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), long(kSkippedRowsKept) + 1) << many;
    EXPECT_NE(many.find(": 15 more rows are left out\n"), std::string::npos) << many;
}

TEST_F(SamplesWriter, AFifoAtTheNameDoesNotBlock)
{
    // Nothing has the other end open, so a plain blocking open of this FIFO would wait for good.
    // The writer and the reader both have to come back with a refusal.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
    SamplesFile file(Folder());
    EXPECT_FALSE(file.Append(Sample(10000, 43000)));
    EXPECT_FALSE(ReadSamplesFile(Path()));
}

TEST(SamplesFile, AFileOfTheFirstLayoutIsReadWithoutSlopes)
{
    // Runs of earlier versions wrote no slope columns.
    const std::string header =
        "elapsed_ms,bat1_present,bat1_percent,bat1_energy_mwh,bat1_rate_mw,bat1_voltage_mv,bat1_temperature_dk,"
        "bat1_full_mwh,bat1_design_mwh,bat1_cycles,bat2_present,bat2_percent,bat2_energy_mwh,bat2_rate_mw,"
        "bat2_voltage_mv,bat2_temperature_dk,bat2_full_mwh,bat2_design_mwh,bat2_cycles,frames,passes\n";
    // 21 fields for 21 columns: the time, nine for each slot, frames and passes. The header
    // decides which columns a row must have.
    const auto table = SamplesFromCsv(QByteArray::fromStdString(
        header + "10000,1,87,43000,-11250,12285,3031,48000,57000,187,0,,,,,,,,,612,4\n"));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Samples.size(), 1u);
    const EnergySample& s = table->Samples[0];
    EXPECT_EQ(s.Battery[0].EnergyMWh, std::optional<uint32_t>(43000));
    EXPECT_EQ(s.Battery[0].Cycles, std::optional<uint32_t>(187));
    // A column the file does not have is read as unknown, not as 0.
    EXPECT_FALSE(s.Battery[0].SlopeMW);
    EXPECT_FALSE(s.SlopeMW);
    EXPECT_EQ(s.Passes, 4u);
    // This layout's rows under that header are left out.
    const auto other = SamplesFromCsv(QByteArray::fromStdString(header + SampleRow(s)));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->Samples.empty());
    EXPECT_EQ(other->SkippedCount, 1);
}

TEST(SamplesFile, TheWorkAndCpuColumnsReadBackAndOlderFilesHaveNone)
{
    EnergySample s;
    s.ElapsedMs = 60000;
    s.Frames = 1800;
    s.Dropped = 3;
    // A known zero, which has to come back as 0 and not as unknown.
    s.Pages = 0;
    // Over 2147483647, the most a signed 32-bit number holds, but within the unsigned range.
    s.VectorPasses = 4000000000u;
    s.CpuKHz = 2400000;
    s.CpuTempMC = -5500; // a cold start outdoors
    const auto table = SamplesFromCsv(QByteArray::fromStdString(SamplesHeader() + SampleRow(s)));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Samples.size(), 1u);
    EXPECT_EQ(table->Samples[0], s);
    // A file of the layout before (slopes, no work columns): read, the new
    // fields none.
    std::string before = SamplesHeader();
    // Cuts to the end of the text, newline included, which is why a newline is added again below.
    before.erase(before.find(",dropped"));
    std::string row = SampleRow(s);
    // Each pass drops the last comma and all after it: first -5500 with the newline, then 2400000,
    // 4000000000, 0 and 3. The row then ends with its empty slope, 24 fields for 24 columns.
    for (int i = 0; i < 5; ++i)
        row.erase(row.rfind(','));
    const auto old = SamplesFromCsv(QByteArray::fromStdString(before + "\n" + row + "\n"));
    ASSERT_TRUE(old);
    ASSERT_EQ(old->Samples.size(), 1u) << (old->Skipped.empty() ? "" : qPrintable(old->Skipped[0].Why));
    EXPECT_EQ(old->Samples[0].Frames, 1800u);
    EXPECT_FALSE(old->Samples[0].Dropped);
    EXPECT_FALSE(old->Samples[0].CpuTempMC);
}

TEST(SamplesFile, TheSlopesReadBackAsWritten)
{
    EnergySample s;
    s.ElapsedMs = 70000;
    s.Battery[0].Present = true;
    s.Battery[0].EnergyMWh = 40000;
    // A battery's slope and that of the whole sample are separate columns, so both are set. The
    // second slot is absent and its slope stays empty.
    s.Battery[0].SlopeMW = 12345;
    s.SlopeMW = 12345;
    const auto table = SamplesFromCsv(QByteArray::fromStdString(SamplesHeader() + SampleRow(s)));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Samples.size(), 1u);
    EXPECT_EQ(table->Samples[0], s);
}

} // namespace
