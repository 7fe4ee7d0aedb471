/*
 * Fills the shared LanguageTexts table from one section of an ini file, limiting the section name
 * and each text to 255 characters, and lists the file's section names.
 */
#include "lang/qvlanguage.h"

#include "lang/IniFile.h"
#include "platform/Paths.h"

namespace {

// At most 255 characters, never splitting a surrogate pair.
QString CutTo255Chars(const QString& s)
{
    qsizetype n = 0, chars = 0;
    while (n < s.size() && chars < 255) {
        // A surrogate pair is two QString units but one character, so the result may hold up to
        // 510 units. A high surrogate without its partner, even at the very end, counts alone.
        n += (s[n].isHighSurrogate() && n + 1 < s.size() && s[n + 1].isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    return n == s.size() ? s : s.left(n);
}

} // namespace

void LoadLanguageFrom(const QString& iniPath, const QString& name)
{
    const TIniFile ini(iniPath);
    const QString section = CutTo255Chars(name);
    for (int i = 0; i < LanguageTextCount; ++i) {
        const LanguageKey& k = LanguageKeys[size_t(i)];
        LanguageTexts.Texts[size_t(i)] =
            CutTo255Chars(ini.ReadString(section, QString::fromLatin1(k.Key), QString::fromUtf8(k.Default)));
    }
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
