// The help page.
#pragma once

#include <QString>

// Open the data folder's "qv2003.html" with the desktop's viewer.  False
// (and one line on stderr) when the page is missing or cannot be opened.
bool OpenHelp();
// Same for a given file.
bool OpenHelpFile(const QString& path);
