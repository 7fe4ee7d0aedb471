// The texture loader's file and resource layer on its failure paths (no
// texture is made, so no GL context is needed).
#include "load/Textures.h"

#include <QGuiApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// One reported message. Record appends them in call order, so index 0 in a test is the first
// failure reported.
struct Shown {
    QString text, caption;
};
std::vector<Shown> g_shown;

void Record(const QString& text, const QString& caption, bool)
{
    g_shown.push_back({text, caption});
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_shown outlives each test, so without the clear the size checks would also count
        // messages from earlier tests.
        g_shown.clear();
        SetLoadMessageHandler(&Record);
        ASSERT_TRUE(dir.isValid());
    }
    // The handler is process-wide; taking it out here keeps later reports out of g_shown.
    void TearDown() override { SetLoadMessageHandler(nullptr); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Write(const char* name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(Path(name).toStdString(), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    QTemporaryDir dir;
};

TEST_F(Loader, EndingPicksTheReaderInAnyCase)
{
    // An arbitrary starting value: a failed load must leave the caller's texture name as it was.
    uint32_t tex = 77;
    EXPECT_FALSE(TextureFromFile(Path("missing.BmP"), tex, false));
    EXPECT_FALSE(TextureFromFile(Path("missing.tGa"), tex, false));
    // ASSERT rather than EXPECT, as the lines below index g_shown and would read past its end if a
    // message were absent.
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, QStringLiteral("Error opening ") + Path("missing.BmP"));
    EXPECT_EQ(g_shown[0].caption, QStringLiteral("BMP Unit"));
    EXPECT_EQ(g_shown[1].text, QStringLiteral("File not found  - ") + Path("missing.tGa"));
    EXPECT_EQ(g_shown[1].caption, QStringLiteral("TGA Texture"));
    EXPECT_EQ(tex, 77u);
}

TEST_F(Loader, OtherEndingsAndShortNamesDoNothing)
{
    uint32_t tex = 5;
    EXPECT_FALSE(TextureFromFile(Path("picture.jpg"), tex, false));
    // A bare "bmp" has no dot and is shorter than an ending such as ".bmp", so it must not count
    // as one.
    EXPECT_FALSE(TextureFromFile(QStringLiteral("bmp"), tex, false));
    EXPECT_FALSE(TextureFromFile(QString(), tex, false));
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(tex, 5u);
}

TEST_F(Loader, BadFilesReportAndKeepTheName)
{
    Write("short.bmp", {'B', 'M', 1, 2, 3});
    Write("short.tga", {0, 0, 2, 0, 0});
    // Unlike short.tga this gets past the header read, so the report is about compression.
    Write("rle.tga", std::vector<uint8_t>{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3});
    uint32_t tex = 9;
    EXPECT_FALSE(TextureFromFile(Path("short.bmp"), tex, false));
    EXPECT_FALSE(TextureFromFile(Path("short.tga"), tex, false));
    EXPECT_FALSE(TextureFromFile(Path("rle.tga"), tex, false));
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[0].text, QStringLiteral("Error reading bitmap data"));
    EXPECT_EQ(g_shown[1].text, QStringLiteral("Couldn't read header of \"") + Path("short.tga") + QStringLiteral("\"."));
    EXPECT_EQ(g_shown[2].text, QStringLiteral("Couldn't load \"") + Path("rle.tga") + QStringLiteral("\". Compressed TGA files not supported."));
    EXPECT_EQ(g_shown[2].caption, QStringLiteral("TGA File Error"));
    EXPECT_EQ(tex, 9u);
}

TEST_F(Loader, FolderInsteadOfFile)
{
    // The name exists but is a folder. The TGA reader then reports "Couldn't open file", not the
    // "File not found" of a missing name; the BMP reader says "Error opening" in both cases.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.tga")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d.bmp")));
    uint32_t tex = 1;
    EXPECT_FALSE(TextureFromFile(Path("d.tga"), tex, false));
    EXPECT_FALSE(TextureFromFile(Path("d.bmp"), tex, false));
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, QStringLiteral("Couldn't open file \"") + Path("d.tga") + QStringLiteral("\"."));
    EXPECT_EQ(g_shown[1].text, QStringLiteral("Error opening ") + Path("d.bmp"));
}

TEST_F(Loader, ResourceNamesStopAtTheFirstDot)
{
    uint32_t tex = 3;
    // With the last argument true the name is looked up among the resources, not on disk. The
    // message still carries the full name with its ending.
    EXPECT_FALSE(TextureFromFile(QStringLiteral("nothing.bmp"), tex, true));
    EXPECT_FALSE(TextureFromFile(QStringLiteral("surface.tga"), tex, true)); // no TGA resources
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].text, QStringLiteral("File not found in resource - nothing.bmp"));
    EXPECT_EQ(g_shown[0].caption, QStringLiteral("BMP Texture"));
    EXPECT_EQ(g_shown[1].caption, QStringLiteral("TGA Texture"));
    EXPECT_EQ(tex, 3u);
}

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication picks its platform plugin while it is constructed, so the default must be
    // set before that. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
