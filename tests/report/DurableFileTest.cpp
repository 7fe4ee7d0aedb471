#include <gtest/gtest.h>

#include <unistd.h>

#include "TestFiles.h"
#include "report/DurableFile.h"

namespace {

TEST(DurableFile, WriteReplacesAppendAppends)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString p = dir.filePath("a.txt");
    qvdurable::WriteFile(p, "a longer first text");
    qvdurable::WriteFile(p, "short");
    EXPECT_EQ(ReadAll(p), QByteArray("short"));
    qvdurable::AppendFile(p, "+more");
    EXPECT_EQ(ReadAll(p), QByteArray("short+more"));
    qvdurable::AppendFile(dir.filePath("new.txt"), "x");
    EXPECT_EQ(ReadAll(dir.filePath("new.txt")), QByteArray("x"));
    qvdurable::WriteFile(p, QByteArray());
    EXPECT_TRUE(QFile::exists(p));
    EXPECT_EQ(QFile(p).size(), 0);
    qvdurable::RemoveFile(p);
    EXPECT_FALSE(QFile::exists(p));
    qvdurable::RemoveFile(p); // missing is fine
}

TEST(DurableFile, ErrorsCarryTheSystemMessage)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    qvdurable::WriteFile(dir.filePath("file"), "x");
    const struct {
        QString path;
        int code;
        const char* message;
    } cases[] = {
        {dir.filePath("missing/a.txt"), ENOENT, "No such file or directory"},
        {dir.filePath("file/a.txt"), ENOTDIR, "Not a directory"},
        {dir.path(), EISDIR, "Is a directory"},
    };
    for (const auto& c : cases) {
        for (int append = 0; append < 2; ++append) {
            try {
                if (append)
                    qvdurable::AppendFile(c.path, "x");
                else
                    qvdurable::WriteFile(c.path, "x");
                ADD_FAILURE() << c.path.toStdString();
            } catch (const QVError& e) {
                EXPECT_EQ(e.Code(), c.code) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << e.what();
            }
        }
    }
}

TEST(DurableFile, MakeFolderCreatesParentsAndKeepsExisting)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath("a/b/20-12-2026");
    qvdurable::MakeFolder(run);
    EXPECT_TRUE(QFileInfo(run).isDir());
    qvdurable::WriteFile(run + "/Log.txt", "x");
    qvdurable::MakeFolder(run); // already there: left as it is
    EXPECT_TRUE(QFile::exists(run + "/Log.txt"));
    qvdurable::SyncFolder(run);
    EXPECT_THROW(qvdurable::MakeFolder(run + "/Log.txt"), QVError);
    EXPECT_THROW(qvdurable::SyncFolder(dir.filePath("none")), QVError);
}

TEST(DurableFile, SpecialFilesAreWrittenWithoutSync)
{
    // quorvel --write-report /dev/stdout | ...: a pipe cannot be synced.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    qvdurable::WriteFile(QStringLiteral("/dev/fd/%1").arg(fds[1]), "<html>\r\n");
    close(fds[1]);
    char buf[16] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "<html>\r\n");
    close(fds[0]);
}

} // namespace
