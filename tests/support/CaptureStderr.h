// What a piece of code writes to stderr (file descriptor 2), read back from
// a file that stands in for it while the code runs.
#pragma once

#include <functional>
#include <string>

#include <cstdlib>
#include <unistd.h>

// Runs `run` with stderr pointed at an unlinked temporary file and returns
// what was written there; stderr is put back before it returns.
inline std::string CapturedStderr(const std::function<void()>& run)
{
    char path[] = "/tmp/qv-stderr-test.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    unlink(path);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    run();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    char buf[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fd);
    return out;
}
