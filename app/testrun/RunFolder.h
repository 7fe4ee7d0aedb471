// The folder a program start's runs write to.
#pragma once

#include <QString>

// Whether `folder` holds a run (its "Log.txt" or "Result.json" exists,
// whatever kind of entry it is).
bool FolderHoldsRun(const QString& folder);

// `dated` itself when it holds no run, else the first of `dated` + " (2)",
// " (3)", ... that holds none, so the run of an earlier program start is
// never overwritten.  Touches no file.
QString ChooseRunFolder(const QString& dated);
