// qvbattery: prints what the battery library answers for batteries 0 and 1,
// every export with its result code and text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BatteryReport.h"

// Exit status 2 means a bad command line, and 1 means a failed flush or, for --has-battery, no
// battery. Error codes from the exports do not change the status; they appear only in the report.
int main(int argc, char** argv)
{
    qvtool::CollectOptions options;
    bool json = false;
    // Holds one choice, so the later of --count and --has-battery wins. Either one skips the
    // report, which leaves --json, --elapsed, --charge and --discharge without effect.
    enum class Query { None, Count, HasBattery } query = Query::None;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs("Usage: qvbattery [--json] [--elapsed MS] [--charge] [--discharge]\n"
                       "       qvbattery --count | --has-battery\n"
                       "Prints, for batteries 0 and 1, the result and result text of every export of\n"
                       "the QVbattery library and the values it returned.\n"
                       "\n"
                       "  --json        the same as JSON\n"
                       "  --elapsed MS  elapsed test time given to QV_CalculateResultTime (default 3600000)\n"
                       "  --charge      also call QV_SetBatteryCharge (writes charge_behaviour; needs root)\n"
                       "  --discharge   also call QV_SetBatteryDischarge (writes charge_behaviour; needs root)\n"
                       "  --count       print how many batteries are in their bays (peripherals'\n"
                       "                batteries and empty bays do not count)\n"
                       "  --has-battery print nothing; exit 0 when a battery is in its bay, 1 when none\n"
                       "  --help        this text\n"
                       "\n"
                       "The library reads /sys/class/power_supply, or the folder named by\n"
                       "QVBATTERY_POWER_SUPPLY_DIR.\n",
                       stdout);
            return 0;
        } else if (a == "--count") {
            query = Query::Count;
        } else if (a == "--has-battery") {
            query = Query::HasBattery;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--charge") {
            options.forceCharge = true;
        } else if (a == "--discharge") {
            options.forceDischarge = true;
        } else if (a == "--elapsed" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = std::strtoull(argv[++i], &end, 10);
            // errno is cleared beforehand because strtoull sets it on overflow but does not reset
            // it on success. end == argv[i] catches an empty value, *end a tail as in "10s", and
            // the range test what would not fit in uint32_t. The minus sign needs its own test,
            // since strtoull accepts it and negates the value as unsigned.
            if (errno != 0 || *end != '\0' || end == argv[i] || v > 0xFFFFFFFFull || argv[i][0] == '-') {
                std::fprintf(stderr, "qvbattery: --elapsed takes milliseconds (0 to 4294967295)\n");
                return 2;
            }
            options.elapsedMs = static_cast<uint32_t>(v);
        } else {
            std::fprintf(stderr, "qvbattery: unknown option %s (try --help)\n", a.c_str());
            return 2;
        }
    }
    if (query == Query::HasBattery)
        return qvtool::CountPresentBatteries() > 0 ? 0 : 1;
    if (query == Query::Count) {
        std::printf("%d\n", qvtool::CountPresentBatteries());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // All exports have run before the first byte is printed, so the choice of format does not
    // affect which calls are made.
    const qvtool::Report report = qvtool::CollectReport(options);
    const std::string out = json ? qvtool::FormatJson(report) : qvtool::FormatText(report);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
