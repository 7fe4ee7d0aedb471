/*
 * Checks how the system's name is put together and when a power supply folder counts as present.
 * Parser and composer get fixed texts, so their results are the same on any machine, while the
 * detected name is compared with the running kernel's release. The folder checks use a temporary
 * directory, first passed directly and then through an environment variable.
 */
#include "platform/OsDetect.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

// One os-release text and the name expected from it; an empty name means that the text has no
// PRETTY_NAME.
struct OsReleaseCase {
    const char* content;
    const char* pretty;
};

// Inside double quotes a backslash is dropped before a quote, dollar sign, backslash or backtick;
// inside single quotes it stays. The first PRETTY_NAME wins, comments and longer key names do not
// match, and the last line needs no newline.
const OsReleaseCase kCases[] = {
    {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
     "Debian GNU/Linux 12 (bookworm)"},
    {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n", "Fedora Linux 39 (Workstation Edition)"},
    {"PRETTY_NAME=Arch\\ Linux\n", "Arch Linux"},
    {"PRETTY_NAME=Plain\n", "Plain"},
    {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME \\\\ \\`x\\`\"\n", "Say \"hi\" $HOME \\ `x`"},
    {"PRETTY_NAME='single \\ kept'\n", "single \\ kept"},
    {"# PRETTY_NAME=\"commented\"\nPRETTY_NAME=\"real\"\n", "real"},
    {"  PRETTY_NAME=\"indented\"  \r\n", "indented"},
    {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "first"},
    {"MY_PRETTY_NAME=\"not it\"\nNAME=x\n", ""},
    {"PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"", "Ubuntu 22.04.3 LTS"},
    {"PRETTY_NAME=\"Debian GNU/Linux trixie/sid\"\n", "Debian GNU/Linux trixie/sid"},
    {"PRETTY_NAME=\"ALT Рабочая станция\"\n", "ALT Рабочая станция"},
    {"", ""},
};

TEST(OsRelease, PrettyName)
{
    for (const OsReleaseCase& c : kCases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(ParseOsReleasePrettyName(QByteArray(c.content)), QString::fromUtf8(c.pretty));
    }
}

TEST(OsRelease, ComposedName)
{
    EXPECT_EQ(ComposeOSName("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) Ver. 6.1.0-18-amd64");
    EXPECT_EQ(ComposeOSName("", "6.1.0"), "Linux Ver. 6.1.0");
    // Whole: the cut to 255 bytes is the start-up's, as it fills the system information.
    EXPECT_EQ(ComposeOSName(QString(300, QLatin1Char('x')), "6.1"), QString(300, QLatin1Char('x')) + " Ver. 6.1");
}

TEST(OsRelease, DetectedNameEndsWithKernelRelease)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    const QString name = DetectOSName();
    EXPECT_TRUE(name.endsWith(QStringLiteral(" Ver. ") + QString::fromUtf8(u.release))) << qPrintable(name);
    // A name starting with the separator would mean that the fallback "Linux" had not filled an
    // empty system name.
    EXPECT_FALSE(name.startsWith(QStringLiteral(" Ver. ")));
}

TEST(NTClass, DirectoryMustBeReadableFolder)
{
    QTemporaryDir dir;
    // The folder is empty, so being a readable directory is enough; no supply has to be in it.
    EXPECT_TRUE(IsNTClassAt(QFile::encodeName(dir.path()).toStdString()));
    EXPECT_FALSE(IsNTClassAt(QFile::encodeName(dir.filePath("missing")).toStdString()));
    QFile f(dir.filePath("file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(IsNTClassAt(QFile::encodeName(dir.filePath("file")).toStdString()));

    // IsNTClass takes its folder from this variable. It is process-wide, so it is unset at the end
    // to keep it from reaching later tests.
    setenv("QVBATTERY_POWER_SUPPLY_DIR", QFile::encodeName(dir.filePath("missing")).constData(), 1);
    EXPECT_FALSE(IsNTClass());
    setenv("QVBATTERY_POWER_SUPPLY_DIR", QFile::encodeName(dir.path()).constData(), 1);
    EXPECT_TRUE(IsNTClass());
    unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
}

} // namespace
