// Guards of the tests: against a call that would block for ever, and the
// rule for tests that need an unprivileged user (run-unprivileged.sh).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <initializer_list>
#include <unistd.h>
#include <vector>

// Runs op; when it has not finished after a generous limit, unblock() is
// called so the test ends instead of hanging, and the result is false.
// An exception of op is rethrown.
inline bool Finishes(const std::function<void()>& op, const std::function<void()>& unblock)
{
    auto done = std::async(std::launch::async, op);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        unblock();
        done.wait();
        return false;
    }
    done.get();
    return true;
}

// Opens and closes a FIFO read-write: an open blocked on it returns.
inline void Unblock(const QString& fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

// Tests whose outcome depends on file permissions: root ignores them.  The
// unprivileged CTest entry sets QV_UNPRIVILEGED_RUN, where root means the
// drop failed.
#define SKIP_AS_ROOT()                                                                  \
    do {                                                                                \
        if (geteuid() == 0) {                                                           \
            if (qEnvironmentVariableIsSet("QV_UNPRIVILEGED_RUN"))                      \
                FAIL() << "still root in the unprivileged run";                         \
            GTEST_SKIP() << "root may write any file (runs in the unprivileged entry)"; \
        }                                                                               \
    } while (0)

// Keeps the working folder and the named environment variables as they are
// when made, and puts them back when it ends, a failed assertion included.
class RestoresProcessState {
public:
    explicit RestoresProcessState(std::initializer_list<const char*> variables)
        : folder_(QDir::currentPath())
    {
        for (const char* name : variables)
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~RestoresProcessState()
    {
        QDir::setCurrent(folder_);
        for (const Saved& v : saved_) {
            if (v.set)
                qputenv(v.name, v.value);
            else
                qunsetenv(v.name);
        }
    }
    RestoresProcessState(const RestoresProcessState&) = delete;
    RestoresProcessState& operator=(const RestoresProcessState&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    QString folder_;
    std::vector<Saved> saved_;
};
