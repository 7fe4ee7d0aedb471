// The program's stderr lines: "quorvel: " + text + newline, whatever the
// text's length, with the caller's errno left as it was.
#include "platform/Diag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What `write` puts on stderr, read back from a file that stands in for it.
std::string Captured(const std::function<void()>& write)
{
    // mkstemp overwrites the X's in place, so the path has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/qvdiag-test.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    // Once unlinked, the file lives only as long as its descriptors, so nothing is left in /tmp
    // when the test ends.
    unlink(path);
    // This copy is the way back to the real stderr; without it, later output of the test run would
    // end up in the unlinked file.
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    write();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Descriptor 2 shared one file offset with fd, so after the write it stands at the end and a
    // read from there would return nothing.
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fd);
    return out;
}

TEST(Diag, WritesOneLineWithTheProgramName)
{
    EXPECT_EQ(Captured([] { Diag("power poll: %s", "no such file"); }), "quorvel: power poll: no such file\n");
    EXPECT_EQ(Captured([] { Diag("the %d s poll", 5); }), "quorvel: the 5 s poll\n");
    EXPECT_EQ(Captured([] { Diag("%s\nTry 'quorvel --help' for more information.", "unknown option '-x'"); }),
              "quorvel: unknown option '-x'\nTry 'quorvel --help' for more information.\n");
    EXPECT_EQ(Captured([] { Diag("%s", ""); }), "quorvel: \n");
}

TEST(Diag, ALongTextIsWrittenWhole)
{
    // Long enough that a fixed formatting buffer of ordinary size would cut it.
    const std::string text(100000, 'x');
    EXPECT_EQ(Captured([&] { Diag("%s.", text.c_str()); }), "quorvel: " + text + ".\n");
}

TEST(Diag, DetailFollowsAfterAColonWhenThereIsOne)
{
    EXPECT_EQ(Captured([] { DiagDetail("idle inhibitor lock not available", "no descriptor in the reply"); }),
              "quorvel: idle inhibitor lock not available: no descriptor in the reply\n");
    // An empty detail drops the colon too, so the line does not end in ": ".
    EXPECT_EQ(Captured([] { DiagDetail("screen saver inhibition not available", ""); }),
              "quorvel: screen saver inhibition not available\n");
}

TEST(Diag, LeavesErrnoAsItWas)
{
    int after = 0;
    Captured([&] {
        errno = ENOENT;
        Diag("cannot write the report: %s", "full");
        // errno is copied inside the lambda because the dup2, close and read calls that Captured
        // makes afterwards may change it.
        after = errno;
    });
    EXPECT_EQ(after, ENOENT);
}

} // namespace
