/*
 * Builds and saves the report in one call, turning a std::exception into a message and exit status
 * 1.
 */
#include "report/ReportCommand.h"

#include <QStringList>

#include "platform/Diag.h"
#include "report/Report.h"

int WriteReportCommand(const QString& path)
{
    QStringList lines;
    try {
        BuildReport(lines, path, ReportTitle());
    } catch (const std::exception& e) {
        Diag("cannot write the report: %s", e.what());
        return 1;
    }
    return 0;
}
