// The program's localized texts, addressed by their key.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string_view>

constexpr int LanguageTextCount = 133;

struct LanguageKey {
    const char* Key;
    const char* Default;
};

// The keys in table order with their English defaults.
extern const std::array<LanguageKey, LanguageTextCount> LanguageKeys;

// Index of a key in LanguageKeys (exact spelling), -1 when unknown.
int LanguageKeyIndex(std::string_view key);

struct TLanguageTexts {
    std::array<QString, LanguageTextCount> Texts; // empty before the first load
    // The language the texts were loaded for, as asked (cut to 255 UTF-8
    // bytes), whether the file has its section or not; empty before the
    // first load.
    QString Language;
    // The text of a key; asserts on a key not in the table.
    const QString& Text(std::string_view key) const;
};

extern TLanguageTexts LanguageTexts;

// Shorthand for LanguageTexts.Text(key), copied.
inline QString LT(std::string_view key) { return LanguageTexts.Text(key); }
// The text of a key, or its English default while no language is loaded
// (the commands without a window, the suites' units).
QString LTOrDefault(std::string_view key);

// Fill all the texts from the section `name` of the language file (the
// data folder's "language.ini"); missing file, section or key gives the
// key's default; every text cut to 255 UTF-8 bytes (CutTo255).
void LoadLanguage(const QString& name);
// Same, from a given file (tests).
void LoadLanguageFrom(const QString& iniPath, const QString& name);

// Section names of the language file in file order; empty without file.
QStringList LanguageList();
QStringList LanguageListFrom(const QString& iniPath);

// A count, a space and the text of its plural form in the loaded
// language's rule (the key `PluralRule`): "one-other" (English, German)
// takes `one` for 1 and `many` for every other count; "one-few-many"
// (Russian) takes `one` for 1, 21, 31, ... (not 11), `few` for 2-4, 22-24,
// ... (not 12-14) and `many` for the rest (0, 5-20, 25-30, ...).
QString CountText(uint64_t count, std::string_view one, std::string_view few, std::string_view many);
