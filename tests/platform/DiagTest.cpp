// The program's stderr lines: "quorvel: " + text + newline, whatever the
// text's length, with the caller's errno left as it was.
#include "platform/Diag.h"

#include "CaptureStderr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Runs Diag and DiagDetail inside a capture of stderr and compares the captured text exactly, so a
// lost newline, a doubled prefix or a cut text fails. The third case shows that a newline inside
// the text gets no second prefix.
TEST(Diag, WritesOneLineWithTheProgramName)
{
    EXPECT_EQ(CapturedStderr([] { Diag("power poll: %s", "no such file"); }), "quorvel: power poll: no such file\n");
    EXPECT_EQ(CapturedStderr([] { Diag("the %d s poll", 5); }), "quorvel: the 5 s poll\n");
    EXPECT_EQ(CapturedStderr([] { Diag("%s\nTry 'quorvel --help' for more information.", "unknown option '-x'"); }),
              "quorvel: unknown option '-x'\nTry 'quorvel --help' for more information.\n");
    EXPECT_EQ(CapturedStderr([] { Diag("%s", ""); }), "quorvel: \n");
}

TEST(Diag, ALongTextIsWrittenWhole)
{
    // With the 9-byte prefix, the full stop and the newline the line is 100011 bytes, so a
    // formatter with a smaller fixed buffer would fail here.
    const std::string text(100000, 'x');
    EXPECT_EQ(CapturedStderr([&] { Diag("%s.", text.c_str()); }), "quorvel: " + text + ".\n");
}

TEST(Diag, DetailFollowsAfterAColonWhenThereIsOne)
{
    EXPECT_EQ(CapturedStderr([] { DiagDetail("idle inhibitor lock not available", "no descriptor in the reply"); }),
              "quorvel: idle inhibitor lock not available: no descriptor in the reply\n");
    // An empty detail must leave out the colon and the space too.
    EXPECT_EQ(CapturedStderr([] { DiagDetail("screen saver inhibition not available", ""); }),
              "quorvel: screen saver inhibition not available\n");
}

TEST(Diag, LeavesErrnoAsItWas)
{
    // Starts at 0, so the check also fails if the lambda never ran.
    int after = 0;
    CapturedStderr([&] {
        errno = ENOENT;
        Diag("cannot write the report: %s", "full");
        after = errno;
    });
    EXPECT_EQ(after, ENOENT);
}

} // namespace
