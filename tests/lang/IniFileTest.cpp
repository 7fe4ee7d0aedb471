/*
 * Pins down how TIniFile reads and edits ini text, first in memory and then on disk. The table
 * tests feed bytes to FromText and WithValue, so parsing and editing are checked without any file.
 * WithValue's output goes back through the reader, which ties the quoting rules of both sides
 * together. The later tests call WriteString on real paths and look at what surrounds the content:
 * file mode, leftover files, symbolic links, special files and ownership. Several of them depend
 * on whether the process runs as root and skip themselves otherwise.
 */
#include "lang/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "Guards.h"

namespace {

// One lookup in one text. The name labels the test and must differ from the others even after
// punctuation is replaced by underscores.
struct ReadCase {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    const char* expected; // with default "DEF"
};

// An expected DEF means that the key was not found, while an empty string means that it was found
// with an empty value, which the default does not replace. Lookup stops at the first match on both
// levels: with [S] A=1 followed by a second [S] K=second, the first [S] is searched, has no K, and
// the result is DEF. Quotes go in one matching pair only, so ""x"" becomes "x", and blanks inside
// the removed quotes survive.
const ReadCase kReadCases[] = {
    {"plain", "[S]\nK=v\n", "S", "K", "v"},
    {"section other case", "[English]\nK=v\n", "ENGLISH", "K", "v"},
    {"key other case", "[S]\nButtonExit=v\n", "S", "buttonexit", "v"},
    {"blanks around value", "[S]\nK= \t value with  inner  \t \n", "S", "K", "value with  inner"},
    {"blanks around key and section", "  [ S ]  \n  K  =v\n", "S", "K", "v"},
    {"double quotes removed", "[S]\nK=\"  spaced  \"\n", "S", "K", "  spaced  "},
    {"single quotes removed", "[S]\nK='  spaced'\n", "S", "K", "  spaced"},
    {"only one pair removed", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
    {"unmatched quotes kept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
    {"lone quote kept", "[S]\nK=\"\n", "S", "K", "\""},
    {"quotes inside kept", "[S]\nK=a \"b\" c\n", "S", "K", "a \"b\" c"},
    {"no inline comment", "[S]\nK=v ; not a comment\n", "S", "K", "v ; not a comment"},
    {"hash is text", "[S]\nK=#1\n", "S", "K", "#1"},
    {"equals in value", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"commented key ignored", "[S]\n;K=x\n", "S", "K", "DEF"},
    {"duplicate key first wins", "[S]\nK=first\nK=second\n", "S", "K", "first"},
    {"duplicate key other case", "[S]\nk=first\nK=second\n", "S", "K", "first"},
    {"first duplicate section wins", "[S]\nA=1\n[S]\nK=second\n", "S", "K", "DEF"},
    {"missing section", "[S]\nK=v\n", "T", "K", "DEF"},
    {"missing key", "[S]\nK=v\n", "S", "L", "DEF"},
    {"key of another section", "[S]\nK=v\n[T]\nL=w\n", "S", "L", "DEF"},
    {"key before any section", "K=v\n[S]\n", "S", "K", "DEF"},
    {"empty value is empty", "[S]\nK=\n", "S", "K", ""},
    {"blank value is empty", "[S]\nK=   \n", "S", "K", ""},
    {"empty quotes give empty", "[S]\nK=\"\"\n", "S", "K", ""},
    {"CRLF lines", "[S]\r\nK=v\r\nL=w\r\n", "S", "L", "w"},
    {"CRLF quoted value", "[S]\r\nK=' v '\r\n", "S", "K", " v "},
    {"last line without newline", "[S]\nK=v", "S", "K", "v"},
    {"byte-order mark", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "v"},
    // Past the file's first bytes U+FEFF is a character like any other.
    {"U+FEFF opens a section name", "[S]\n[\xEF\xBB\xBF T]\nK=v\n", "\xEF\xBB\xBF T", "K", "v"},
    {"U+FEFF opens a section name, not blank", "[S]\n[\xEF\xBB\xBF T]\nK=v\n", "T", "K", "DEF"},
    {"U+FEFF opens a key", "[S]\n\xEF\xBB\xBF K=v\n", "S", "\xEF\xBB\xBF K", "v"},
    {"U+FEFF opens a value", "[S]\nK=\xEF\xBB\xBFv\n", "S", "K", "\xEF\xBB\xBFv"},
    {"UTF-8 value", "[Russian]\nButtonExit=Выход\n", "russian", "ButtonExit", "Выход"},
    {"non-ASCII section other case", "[Русский]\nK=v\n", "РУССКИЙ", "K", "v"},
    {"line without equals ignored", "[S]\njunk\nK=v\n", "S", "K", "v"},
    {"empty file", "", "S", "K", "DEF"},
};

// gtest finds this through the argument's namespace, so it has to stay beside the struct. Failures
// then show the row's name instead of the struct's raw contents.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The case's text with a leading U+FEFF kept (QString::fromUtf8 drops it).
QString CaseText(const char* utf8)
{
    // The flag makes the decoder treat a leading U+FEFF as text. Without it the row that looks up
    // U+FEFF, blank, K would search for blank, K and miss the key.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return d.decode(QByteArrayView(utf8));
}

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, WindowsSemantics)
{
    const ReadCase& c = GetParam();
    const TIniFile ini = TIniFile::FromText(QByteArray(c.content));
    EXPECT_EQ(ini.ReadString(CaseText(c.section), CaseText(c.key), QStringLiteral("DEF")), CaseText(c.expected))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                             std::string n = info.param.name;
                             // gtest accepts only letters, digits and underscores in these names,
                             // so "CRLF lines" becomes CRLF_lines. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(IniSections, FileOrderEachNameOnce)
{
    const TIniFile ini = TIniFile::FromText("; comment\n[Zulu]\nA=1\n[alpha]\n[Mike]\r\n[ZULU]\nB=2\n");
    // The order is that of the file, not alphabetical. ZULU repeats Zulu in another case, so it
    // adds no entry and the first spelling is kept.
    EXPECT_EQ(ini.Sections(), (QStringList{"Zulu", "alpha", "Mike"}));
}

TEST(IniSections, KeysOfFirstSectionInFileOrder)
{
    const TIniFile ini = TIniFile::FromText("K0=x\n[S]\nB=1\n;C=2\nb=3\nA=4\n[T]\nD=5\n[s]\nE=6\n");
    // K0 stands before any section, C is commented out, b repeats B in another case, and E belongs
    // to a second [s] that is not merged with the first. That leaves B and A, in file order.
    EXPECT_EQ(ini.Keys("s"), (QStringList{"B", "A"}));
    EXPECT_EQ(ini.Keys("T"), QStringList{"D"});
    EXPECT_TRUE(ini.Keys("U").isEmpty());
    // The name asked for is trimmed and compared without regard to case, just like a name in the
    // file.
    EXPECT_TRUE(ini.SectionExists(" t "));
    EXPECT_FALSE(ini.SectionExists("U"));
}

TEST(IniSections, MissingFileIsEmpty)
{
    QTemporaryDir dir;
    // A path without a file is no error for the constructor: the object behaves like an empty text
    // and each lookup gives the caller's default.
    const TIniFile ini(dir.filePath("nothing.ini"));
    EXPECT_FALSE(ini.Exists());
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
}

// Before and after are the complete file contents. They are compared byte for byte, so a changed
// line end or a lost blank fails the row.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// Replacing keeps everything up to the equals sign and drops the old value with its blanks: "
// language =  English  " becomes "  language =Russian". A new key goes after the section's last
// non-blank line, so the empty line before [T] stays below it. Added lines use the file's own line
// end. A value is put in double quotes only if the reader would otherwise alter it: " v " would
// lose its blanks and 'x' its quotes, while "x' is not a matching pair and is written as it is.
const WriteCase kWriteCases[] = {
    {"replace keeps other lines", "; keep me\n[QV2003]\nOTHER = x ; y\nLANGUAGE=English\n  weird line\n",
     "QV2003", "LANGUAGE", "German",
     "; keep me\n[QV2003]\nOTHER = x ; y\nLANGUAGE=German\n  weird line\n"},
    {"replace keeps key spelling and spacing", "[qv2003]\n  language =  English  \n", "QV2003", "LANGUAGE",
     "Russian", "[qv2003]\n  language =Russian\n"},
    {"replace first duplicate only", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
    {"add key after last line of section", "[S]\nA=1\n\n[T]\nB=2\n", "S", "K", "v",
     "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
    {"add key to empty section at end", "[S]", "S", "K", "v", "[S]\nK=v\n"},
    {"add section to file", "[T]\nB=2\n", "S", "K", "v", "[T]\nB=2\n[S]\nK=v\n"},
    {"add section after last line without newline", "[T]\nB=2", "S", "K", "v", "[T]\nB=2\n[S]\nK=v\n"},
    {"new file", "", "QV2003", "LANGUAGE", "English", "[QV2003]\nLANGUAGE=English\n"},
    {"CRLF file keeps CRLF", "[T]\r\nB=2\r\n", "S", "K", "v", "[T]\r\nB=2\r\n[S]\r\nK=v\r\n"},
    {"CRLF replace", "[S]\r\nK=1\r\nL=2\r\n", "S", "K", "9", "[S]\r\nK=9\r\nL=2\r\n"},
    {"UTF-8 value", "[S]\nK=1\n", "S", "K", "Русский", "[S]\nK=Русский\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2", "\xEF\xBB\xBF[S]\nK=2\n"},
    {"commented key not replaced", "[S]\n;K=1\n", "S", "K", "2", "[S]\n;K=1\nK=2\n"},
    // A lone CR ending the file belongs to its last line: the line end
    // written after it must not turn it into a CRLF.
    {"section line ending in a lone CR", "[QV2003\r", "QV2003", "LANGUAGE", "Fuzz",
     "[QV2003\r\r\n[QV2003]\nLANGUAGE=Fuzz\n"},
    {"key line ending in a lone CR", "[S]\nA=1\r", "S", "K", "v", "[S]\nA=1\r\r\nK=v\n"},
    {"value with outer blanks quoted", "[S]\n", "S", "K", " v ", "[S]\nK=\" v \"\n"},
    {"value in quotes quoted again", "[S]\nK=1\n", "S", "K", "'x'", "[S]\nK=\"'x'\"\n"},
    {"value of blanks quoted", "", "S", "K", "\t", "[S]\nK=\"\t\"\n"},
    {"inner quotes left alone", "", "S", "K", "\"x'", "[S]\nK=\"x'\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOneKeyOnly)
{
    const WriteCase& c = GetParam();
    // Starts false, so WithValue has to report success itself.
    bool ok = false;
    const QByteArray out = TIniFile::WithValue(QByteArray(c.before), QString::fromUtf8(c.section),
                                               QString::fromUtf8(c.key), QString::fromUtf8(c.value), &ok);
    EXPECT_TRUE(ok);
    // Compared as std::string, which gtest prints as text when a row fails.
    EXPECT_EQ(out.toStdString(), std::string(c.after)) << c.name;
    // And the reader sees the new value.
    EXPECT_EQ(TIniFile::FromText(out).ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), "DEF"),
              QString::fromUtf8(c.value));
}

// Uses the same naming rule as the read cases, so names here must also stay distinct once
// punctuation is replaced.
INSTANTIATE_TEST_SUITE_P(Cases, IniWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(IniWriteRefused, LineBreaksAndBadNames)
{
    bool ok = true;
    // A line break in the value would put "b" on a line of its own, and the reader would return
    // only "a". The refusal shows in the empty result as well as in ok.
    EXPECT_TRUE(TIniFile::WithValue("[S]\n", "S", "K", "a\nb", &ok).isEmpty());
    EXPECT_FALSE(ok);
    // A closing bracket is what ends a section header, so it cannot be part of the name.
    TIniFile::WithValue("[S]\n", "S]", "K", "v", &ok);
    EXPECT_FALSE(ok);
    // The line would become K=1=v, which reads back as key K with value 1=v, because the first
    // equals sign separates the two.
    TIniFile::WithValue("[S]\n", "S", "K=1", "v", &ok);
    EXPECT_FALSE(ok);
    // Neither an empty key nor an empty section name is accepted.
    TIniFile::WithValue("[S]\n", "S", "", "v", &ok);
    EXPECT_FALSE(ok);
    TIniFile::WithValue("[S]\n", "", "K", "v", &ok);
    EXPECT_FALSE(ok);
}

TEST(IniFileWrite, WritesFileKeepsModeLeavesNoTemporary)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qv2003.ini");
    {
        // The inner block closes the file, and so flushes it, before TIniFile reads the path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; user notes\r\n[QV2003]\r\nLANGUAGE=English\r\n[Other]\r\nX=1\r\n");
    }
    // Set explicitly so that the check after the write can tell whether the mode was carried over.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);

    TIniFile ini(path);
    ASSERT_TRUE(ini.Exists());
    EXPECT_TRUE(ini.WriteString("QV2003", "LANGUAGE", "German"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "; user notes\r\n[QV2003]\r\nLANGUAGE=German\r\n[Other]\r\nX=1\r\n");
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Hidden files are listed too, so a leftover temporary with a leading dot would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"qv2003.ini"});
    // A new object reads the file again, so this checks what is on disk and not what ini holds in
    // memory.
    EXPECT_EQ(TIniFile(path).ReadString("qv2003", "language", "x"), "German");
}

TEST(IniFileWrite, CreatesMissingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.ini");
    TIniFile ini(path);
    EXPECT_FALSE(ini.Exists());
    EXPECT_TRUE(ini.WriteString("QV2003", "LANGUAGE", "Russian"));
    // The same object must notice the file it has just created, without being constructed again.
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(TIniFile(path).ReadString("QV2003", "LANGUAGE", "x"), "Russian");
}

TEST(IniFileWrite, WritesThroughSymbolicLink)
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini");
    const QString link = dir.filePath("link.ini");
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nK=1\n");
    }
    ASSERT_TRUE(QFile::link(real, link));
    TIniFile ini(link);
    EXPECT_TRUE(ini.WriteString("S", "K", "2"));
    // Renaming a new file over the link's own path would turn the link into a regular file and
    // leave real.ini with the old value. The two checks together rule that out.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TIniFile(real).ReadString("S", "K", "x"), "2");
}

TEST(IniFileWrite, ReadOnlyFileKept)
{
    // For root the mode 0444 is no obstacle.
    SKIP_AS_ROOT();
    QTemporaryDir dir;
    const QString path = dir.filePath("ro.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nK=1\n");
    }
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0444), 0);
    TIniFile ini(path);
    // The folder itself is writable, so the file could be replaced by a rename. The write has to
    // fail because of the file's own mode.
    EXPECT_FALSE(ini.WriteString("S", "K", "2"));
    EXPECT_EQ(TIniFile(path).ReadString("S", "K", "x"), "1");
}

TEST(IniFileWrite, UnwritableFolderFails)
{
    // WriteString does not create missing parent folders. The failure must carry the system's
    // reason in WriteError, so that a caller can show it.
    TIniFile ini("/nonexistent-folder-for-quorvel/qv2003.ini");
    EXPECT_FALSE(ini.WriteString("S", "K", "v"));
    EXPECT_NE(ini.WriteError().indexOf("No such file or directory"), -1) << qPrintable(ini.WriteError());
}

// Anything but a regular file reads as missing and is never written: the
// reader must not block on a FIFO, the writer must not write into it.
TEST(IniSpecialFiles, ReadAsMissingAndRefused)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString linkToFifo = dir.filePath("link.ini");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    // Covers a FIFO, a folder, a link whose target is a FIFO and a character device. The link
    // shows that the kind of file is judged after following links.
    for (const QString& path : {fifo, folder, linkToFifo, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        // This and written start as the opposite of what is expected, so the checks fail if the
        // calls never ran.
        bool exists = true;
        QString value, error;
        bool written = true;
        // All four calls run under the guard, since either reading or writing could be the one
        // that hangs. Unblock gets the FIFO even in the link's round, because both paths lead to
        // the same one.
        EXPECT_TRUE(Finishes(
            [&] {
                TIniFile ini(path);
                exists = ini.Exists();
                value = ini.ReadString("S", "K", "DEF");
                written = ini.WriteString("S", "K", "v");
                error = ini.WriteError();
            },
            [&] { Unblock(fifo); }));
        EXPECT_FALSE(exists);
        EXPECT_EQ(value, "DEF");
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isEmpty());
    }
    // Refusing must also mean leaving things in place: the FIFO, the link and the device are
    // checked to be of the same kind as before. For /dev/null this matters when running as root,
    // who could replace it.
    struct stat st{};
    ASSERT_EQ(lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(linkToFifo).isSymLink());
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The writer follows only a link the user made to a regular file the user
// owns.  Another user's file or link can only be made by root.
TEST(IniFileWrite, LinksOfOthersAreRefused)
{
    // Giving a file to another owner takes root. Root could also write to both targets, so the
    // refusals below come from the ownership checks and not from file permissions.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    QTemporaryDir dir;
    const QString theirs = dir.filePath("theirs.ini");
    {
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nK=1\n");
    }
    // Only the target changes hands. The link made next belongs to the caller, so this case can
    // fail on the file's owner alone.
    ASSERT_EQ(chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    const QString toTheirs = dir.filePath("to-theirs.ini");
    ASSERT_TRUE(QFile::link(theirs, toTheirs));

    const QString mine = dir.filePath("mine.ini");
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[S]\nK=1\n");
    }
    const QString planted = dir.filePath("planted.ini");
    ASSERT_TRUE(QFile::link(mine, planted));
    // lchown changes the link itself. chown would follow it and give away mine.ini, which has to
    // stay the caller's own for this case.
    ASSERT_EQ(lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

    const struct {
        QString path, target;
        const char* reason;
    } cases[] = {
        {toTheirs, theirs, "file of another user"},
        {planted, mine, "link of another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        TIniFile ini(c.path);
        EXPECT_FALSE(ini.WriteString("S", "K", "2"));
        // The reason is checked as well, since a write refused for some other cause would also
        // return false.
        EXPECT_NE(ini.WriteError().indexOf(QLatin1String(c.reason)), -1) << qPrintable(ini.WriteError());
        EXPECT_TRUE(QFileInfo(c.path).isSymLink());
        // Read through the target's own path, to show that the value behind the link was not
        // touched.
        EXPECT_EQ(TIniFile(c.target).ReadString("S", "K", "x"), "1");
    }
}

} // namespace
