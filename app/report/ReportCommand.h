// quorvel --write-report PATH
#pragma once

#include <QString>

// Writes the report of this machine (the current SystemInfo, StartCapacity
// and ElapsedTotal, title "Quorvel v<version> Report") to path.  Returns 0, or
// prints the error on stderr and returns 1.
int WriteReportCommand(const QString& path);
