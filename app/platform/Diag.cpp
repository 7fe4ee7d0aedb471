/*
 * Formats messages and writes each to stderr as one prefixed line; both public functions build the
 * text and leave the output to WriteLine.
 */
#include "platform/Diag.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

void WriteLine(std::string_view text)
{
    const int savedErrno = errno; // a caller may still look at its errno
    std::string line;
    // Ten covers the nine characters of the prefix plus the newline.
    line.reserve(text.size() + 10);
    line += "quorvel: ";
    line += text;
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    // A short write continues where it stopped, an interrupted one is retried, and other failures
    // drop the rest.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    errno = savedErrno;
}

} // namespace

void Diag(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring call uses up args, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (size > 0) {
        text.resize(size_t(size));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    va_end(args);
    WriteLine(text);
}

void DiagDetail(std::string_view what, std::string_view detail)
{
    std::string text(what);
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    WriteLine(text);
}
