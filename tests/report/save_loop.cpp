// Helper of the kill test: saves the report and the graph in a loop under
// the alternating names of the periodic save, until it is killed.  Prints
// "ready" once the first report and graph are complete.
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>

#include <cstdio>

#include "DescribedMachine.h"
#include "core/qvVars.h"
#include "report/Report.h"
#include "report/DischargeGraph.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    qvtest::LoadDefaultTexts();
    qvtest::SetFixedMachine(SystemInfo, true, true);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    DischargeGraph = std::make_unique<TQVgraph>();
    uint8_t toggle = 0;
    bool told = false;
    for (uint32_t pass = 0;; ++pass) {
        toggle ^= 1;
        const QString prefix = folder + (toggle ? QStringLiteral("/") : QStringLiteral("/_"));
        ElapsedTotal = pass * 10000u;
        DischargeGraph->AddSample1(ElapsedTotal, uint8_t(100 - pass % 100));
        DischargeGraph->AddSample2(ElapsedTotal, uint8_t(90 - pass % 90));
        try {
            QStringList lines;
            BuildReport(lines, prefix + QStringLiteral("Report.html"), ReportTitle());
            DischargeGraph->DrawGraph();
            DischargeGraph->SaveGraph(prefix + QStringLiteral("Discharge.bmp"));
        } catch (const QVError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        if (!told) {
            std::printf("ready\n");
            std::fflush(stdout);
            told = true;
        }
    }
}
