// A whole test run started and ended by uevents alone: the program runs on
// an umockdev test bed (its /sys a power_supply tree of our own, its libudev
// monitor fed by the test bed's uevents) with the 2 s poll raised to an
// hour, so only the udev monitor can find the changes.  Mains go offline
// with a "change" uevent and the run starts ("Begin test when disconnecting
// AC" ticked); mains come back with another and the run ends, the program
// printing its summary (--exit-after-run).
//
// Usage: umockdev-wrapper testrun_udev_run_test QUORVEL WORKDIR
// (prints "ok" and exits 0 when it holds).  The wrapper preloads umockdev's
// library, for this program (whose uevents are sent through it) and for
// the program under test alike.
#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

pid_t g_child = -1;

[[noreturn]] void Fail(const std::string& what, const std::string& workdir)
{
    if (g_child > 0)
        ::kill(g_child, SIGKILL);
    std::printf("FAIL: %s\n", what.c_str());
    for (const char* name : {"out.txt", "err.txt"}) {
        std::ifstream f(workdir + "/" + name);
        std::printf("--- %s\n%s", name, std::string(std::istreambuf_iterator<char>(f), {}).c_str());
    }
    std::exit(1);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The run folder's Log.txt once a run has started, else empty.
std::string RunLog(const std::string& workdir)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(workdir, ec))
        if (e.is_directory() && fs::exists(e.path() / "Log.txt"))
            return (e.path() / "Log.txt").string();
    return {};
}

// Waits for a condition, checking it every 50 ms, `limit` at most.
template <typename Cond>
bool WaitFor(Cond cond, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return cond();
}

int g_status = 0;
bool g_ended = false;

// Whether the program has ended (its status in g_status).
bool Ended()
{
    if (!g_ended && ::waitpid(g_child, &g_status, WNOHANG) == g_child)
        g_ended = true;
    return g_ended;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: testrun_udev_run_test QUORVEL WORKDIR\n");
        return 2;
    }
    const std::string quorvel = argv[1];
    const std::string workdir = argv[2];

    UMockdevTestbed* bed = umockdev_testbed_new(); // sets UMOCKDEV_DIR for the child
    gchar* ac = umockdev_testbed_add_device(bed, "power_supply", "AC", nullptr, "type", "Mains", "online", "1",
                                            nullptr, "POWER_SUPPLY_NAME", "AC", nullptr);
    gchar* bat = umockdev_testbed_add_device(
        bed, "power_supply", "BAT0", nullptr, "type", "Battery", "present", "1", "status", "Charging", "technology",
        "Li-ion", "model_name", "QV-TEST", "manufacturer", "QV", "serial_number", "1", "energy_full_design",
        "57000000", "energy_full", "48000000", "energy_now", "43200000", "power_now", "9876000",
        "voltage_min_design", "11520000", "voltage_now", "12285000", "capacity", "90", "capacity_level", "Normal",
        nullptr, "POWER_SUPPLY_NAME", "BAT0", nullptr);
    if (!ac || !bat)
        Fail("the test bed has no power_supply devices", workdir);

    g_child = ::fork();
    if (g_child < 0)
        Fail("fork", workdir);
    if (g_child == 0) {
        if (::chdir(workdir.c_str()) != 0)
            _exit(127);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            _exit(127);
        ::setenv("QUORVEL_POWER_POLL_SECONDS", "3600", 1);
        ::unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
        ::execl(quorvel.c_str(), quorvel.c_str(), "--load", "heavy", "--begin-on-unplug", "--exit-after-run", "--load-file",
                (workdir + "/delete.me").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    auto setMains = [&](bool online) {
        umockdev_testbed_set_attribute(bed, ac, "online", online ? "1" : "0");
        umockdev_testbed_set_attribute(bed, bat, "status", online ? "Charging" : "Discharging");
        umockdev_testbed_uevent(bed, ac, "change");
    };

    // The unplug: mains online, then offline, until the program (once its
    // main window is up) starts a run on it.  Each step is a uevent of its
    // own; the poll never runs within the test.
    bool started = false;
    for (int attempt = 0; attempt < 6 && !started; ++attempt) {
        setMains(true);
        std::this_thread::sleep_for(1s);
        setMains(false);
        WaitFor([&] { return !RunLog(workdir).empty() || Ended(); }, 20s);
        if (Ended()) {
            g_child = -1;
            Fail("the program ended before a run started", workdir);
        }
        started = !RunLog(workdir).empty();
    }
    if (!started)
        Fail("no run started from the unplug uevent", workdir);

    // The replug: the run ends, the program prints its summary and exits.
    setMains(true);
    if (!WaitFor([&] { return Ended(); }, 120s))
        Fail("the program did not end after the replug uevent", workdir);
    g_child = -1;
    if (!WIFEXITED(g_status) || WEXITSTATUS(g_status) != 0)
        Fail("exit status " + std::to_string(g_status), workdir);
    const std::string out = ReadAll(workdir + "/out.txt");
    if (out.find("Test run ended: mains power came back") == std::string::npos)
        Fail("the summary does not say that mains came back", workdir);
    const std::string err = ReadAll(workdir + "/err.txt");
    if (err.find("no udev monitor") != std::string::npos)
        Fail("the program has no udev monitor", workdir);
    // Without udevd (no /run/udev, as in most containers) exactly one line
    // says so; with udevd none.
    size_t lines = 0;
    for (size_t at = err.find("udevd is not running"); at != std::string::npos;
         at = err.find("udevd is not running", at + 1))
        ++lines;
    const bool udevd = fs::is_directory("/run/udev");
    if (lines != (udevd ? 0u : 1u))
        Fail("udevd lines: " + std::to_string(lines), workdir);

    g_free(ac);
    g_free(bat);
    g_object_unref(bed);
    std::printf("ok\n");
    return 0;
}
