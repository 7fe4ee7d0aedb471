// The program's configuration: the language name and the load profile, in
// section "QV2003", keys "LANGUAGE" and "LOAD" of the configuration file.
#pragma once

#include "core/LoadProfile.h"

#include <QString>

// The configured language (default "English"), cut to 255 UTF-8 bytes.
// Reads the configuration file; when that is the per-user file and it does
// not exist yet, the data folder's qv2003.ini is read instead (read-only).
QString ReadConfiguredLanguage();
// Load the texts of `chosen` (the command line's --language), or of the
// configured language when it is empty (LanguageTexts.h, LoadLanguage).
void LoadChosenLanguage(const QString& chosen);
// Store the language name (uncut) in the configuration file, creating the
// file and its folder when needed.  When the data folder's qv2003.ini
// cannot be replaced, the per-user file is written and stderr says so.
// False when it cannot be written (the reason goes to stderr).
bool WriteConfiguredLanguage(const QString& name);

// The configured load profile: "max", "heavy" or "light"; a missing or
// unknown value is the default profile (max).  Read like the language.
LoadProfile ReadConfiguredLoad();
// Store the profile's name in the configuration file, as the language is
// stored.  False when it cannot be written (the reason goes to stderr).
bool WriteConfiguredLoad(LoadProfile profile);

// The same with explicit files (tests).  `fallbackPath` is read only when
// `configPath` does not exist; empty for none.  A write that creates
// `configPath` starts from the fallback file's lines, so the value stored
// there for the other key is kept.
QString ReadConfiguredLanguageFrom(const QString& configPath, const QString& fallbackPath);
bool WriteConfiguredLanguageTo(const QString& configPath, const QString& name,
                               const QString& fallbackPath = QString());
LoadProfile ReadConfiguredLoadFrom(const QString& configPath, const QString& fallbackPath);
bool WriteConfiguredLoadTo(const QString& configPath, LoadProfile profile,
                           const QString& fallbackPath = QString());
