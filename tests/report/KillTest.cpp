// A save killed at any instant leaves at least one complete report and one
// complete graph behind.
#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TestFiles.h"

#ifndef QV_SAVE_LOOP
#error QV_SAVE_LOOP must name the save-loop helper
#endif

extern char** environ;

namespace {

bool ReportComplete(const QString& path)
{
    const QByteArray b = ReadAll(path);
    return b.startsWith("<html>\r\n") && b.endsWith("</html>\r\n");
}

bool GraphComplete(const QString& path)
{
    const QByteArray b = ReadAll(path);
    if (b.size() != 54 + 640 * 3 * 420 || !b.startsWith("BM"))
        return false;
    auto u32 = [&](int o) {
        return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
               uint32_t(uint8_t(b[o + 3])) << 24;
    };
    if (u32(2) != uint32_t(b.size()) || u32(10) != 54 || u32(14) != 40 || u32(18) != 640 || u32(22) != 420 ||
        u32(30) != 0 || (u32(26) >> 16) != 24)
        return false;
    // The last row written is the picture's top row: percent label "100"
    // on the background colour, never the zeros of an unwritten tail.
    const char* top = b.constData() + b.size() - 1920;
    return uint8_t(top[3 * 300]) == 0xFF && uint8_t(top[3 * 300 + 1]) == 0x66 && uint8_t(top[3 * 300 + 2]) == 0x00;
}

// Starts the helper; returns its pid and the read end of its stdout.
pid_t Start(const QString& folder, int& out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const QByteArray dir = QFile::encodeName(folder);
    char* argv[] = {const_cast<char*>(QV_SAVE_LOOP), const_cast<char*>(dir.constData()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, QV_SAVE_LOOP, &fa, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out = fds[0];
    return pid;
}

TEST(KillTest, OneCompleteReportAndGraphSurviveEveryKill)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path();
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::uniform_int_distribution<int> delayUs(0, 40000);
    constexpr int kills = 30;
    int caughtMidWrite = 0;
    for (int k = 0; k < kills; ++k) {
        int out = -1;
        const pid_t pid = Start(f, out);
        ASSERT_GT(pid, 0);
        // Wait for the first complete save, then kill at a random instant.
        char buf[16] = {};
        const ssize_t n = read(out, buf, sizeof buf - 1);
        close(out);
        if (n <= 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            FAIL() << "helper ended before its first save, status " << status;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper failed, status " << status;

        const bool r1 = ReportComplete(f + "/Report.html"), r2 = ReportComplete(f + "/_Report.html");
        const bool g1 = GraphComplete(f + "/Discharge.bmp"), g2 = GraphComplete(f + "/_Discharge.bmp");
        ASSERT_TRUE(r1 || r2) << "no complete report after kill " << k;
        ASSERT_TRUE(g1 || g2) << "no complete graph after kill " << k;
        caughtMidWrite += !(r1 && r2 && g1 && g2);
    }
    // Not a condition of the test, just how often a kill hit a write.
    RecordProperty("KillsDuringAWrite", caughtMidWrite);
    std::printf("%d of %d kills left a file incomplete\n", caughtMidWrite, kills);
}

} // namespace
