#include "load/t_memory.h"

#include "core/qvVars.h"
#include "platform/Paths.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <new>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The load's pseudo-random generator, seeded from the clock once per
// program; the load thread is its only user.
std::mt19937& LoadRandom()
{
    static std::mt19937 rng(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return rng;
}

uint32_t RandomBelow(uint32_t bound)
{
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(LoadRandom());
}

// Keeps the compiler from dropping work whose results are never read.
inline void KeepAlive(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

} // namespace

uint32_t MemoryWorkUnits(uint32_t n)
{
    uint32_t q = n / 20000u;
    const uint32_t r = n % 20000u;
    if (r > 10000u || (r == 10000u && (q & 1u)))
        ++q;
    return q;
}

bool WriteLoadFile(const QString& path, const void* bytes, size_t size)
{
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* c = static_cast<const char*>(bytes);
    bool ok = true;
    while (size > 0) {
        const ssize_t w = ::write(fd, c, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        c += w;
        size -= size_t(w);
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

MemoryDraw::MemoryDraw(QObject* parent) : QThread(parent)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

bool MemoryDraw::Pass(const QString& path)
{
    for (float& f : WorkFloats)
        f = float(RandomBelow(10000000u));
    for (int i = 0; i < 128; ++i) {
        const double x = double(WorkFloats[127 - i]) / 20.0 * double(WorkFloats[i]);
        WorkFloats[i] = float(std::sin(x) + std::cos(x));
    }
    KeepAlive(WorkFloats);

    const uint32_t n = RandomBelow(250000u);
    LoadBuffer.resize(n);
    SystemInfo.MemoryWork.add(MemoryWorkUnits(n));
    SystemInfo.DiskWrites.add(1);
    return WriteLoadFile(path, LoadBuffer.data(), LoadBuffer.size() * sizeof(double));
}

void MemoryDraw::run()
{
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    policy_.store(sched_getscheduler(0));

    const QString path = qvpaths::LoadFilePath();
    qvpaths::EnsureParentDir(path);
    try {
        while (!isInterruptionRequested()) {
            if (!Pass(path))
                break; // an unwritable load file ends the thread quietly
        }
    } catch (const std::bad_alloc&) {
        // out of memory while resizing: end quietly as well
    }
    LoadBuffer.clear();
    LoadBuffer.shrink_to_fit();
}
