/*
 * Fills the shared LanguageTexts table from one section of an ini file, lists the section names as
 * the languages, and joins a count with the plural form that the loaded texts call for.
 */
#include "lang/LanguageTexts.h"

#include "core/qvTypes.h"
#include "lang/IniFile.h"
#include "platform/Paths.h"

void LoadLanguageFrom(const QString& iniPath, const QString& name)
{
    const TIniFile ini(iniPath);
    const QString section = CutTo255(name);
    for (int i = 0; i < LanguageTextCount; ++i) {
        const LanguageKey& k = LanguageKeys[size_t(i)];
        // The default stands in for a missing key or section only; a key present with an empty
        // value stores an empty text.
        LanguageTexts.Texts[size_t(i)] =
            CutTo255(ini.ReadString(section, QString::fromLatin1(k.Key), QString::fromUtf8(k.Default)));
    }
    LanguageTexts.Language = section;
}

void LoadLanguage(const QString& name)
{
    LoadLanguageFrom(qvpaths::DataFile(QStringLiteral("language.ini")), name);
}

QStringList LanguageListFrom(const QString& iniPath)
{
    return TIniFile(iniPath).Sections();
}

QStringList LanguageList()
{
    return LanguageListFrom(qvpaths::DataFile(QStringLiteral("language.ini")));
}

QString CountText(uint64_t count, std::string_view one, std::string_view few, std::string_view many)
{
    std::string_view key = many;
    if (LT("PluralRule") == QLatin1String("one-few-many")) {
        // The last two digits catch the exceptions: 22 has units 2 and tens 22 and takes few,
        // while 12 and 111 take many.
        const uint64_t tens = count % 100, units = count % 10;
        if (units == 1 && tens != 11)
            key = one;
        else if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
            key = few;
    } else if (count == 1) {
        key = one;
    }
    return QString::number(count) + QLatin1Char(' ') + LT(key);
}
