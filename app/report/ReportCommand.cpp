#include "report/ReportCommand.h"

#include <QStringList>

#include <cstdio>

#include "report/Report.h"

int WriteReportCommand(const QString& path)
{
    QStringList lines;
    try {
        BuildReport(lines, path, ReportTitle());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: cannot write the report: %s\n", e.what());
        return 1;
    }
    return 0;
}
