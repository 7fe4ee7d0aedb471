/*
 * Loads language sections through LoadLanguageFrom and checks the texts that end up in
 * LanguageTexts and that LT returns by key. The first group writes small ini files into a
 * temporary folder to pin down the reading rules; the second checks the real file named by
 * QV_SHIPPED_LANGUAGE_INI, including its plural forms. LanguageTexts is shared by the whole
 * process and keeps the last load, so a test has to load its own section before it looks at a
 * text.
 */
#include "lang/IniFile.h"
#include "lang/LanguageTexts.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LanguageFile : public ::testing::Test {
protected:
    // Reuses one file name, so a second call in the same test replaces the first content. The
    // destructor of f closes the file on return, which puts the bytes on disk before the caller
    // loads them.
    QString Write(const QByteArray& content)
    {
        const QString path = dir_.filePath("language.ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }
    // Relies on Texts and LanguageKeys sharing one index: entry i of one belongs to entry i of the
    // other.
    static void ExpectAllDefaults()
    {
        for (int i = 0; i < LanguageTextCount; ++i)
            EXPECT_EQ(LanguageTexts.Texts[size_t(i)], QString::fromUtf8(LanguageKeys[size_t(i)].Default))
                << LanguageKeys[size_t(i)].Key;
    }
    QTemporaryDir dir_;
};

TEST_F(LanguageFile, SectionWithOnlyButtonExit)
{
    // Both sections hold the same key, so reading the wrong one would give "Exit" instead of
    // "Beenden".
    const QString path = Write("[English]\nButtonExit=Exit\n[Deutsch]\nButtonExit=Beenden\n");
    LoadLanguageFrom(path, "Deutsch");
    EXPECT_EQ(LT("ButtonExit"), "Beenden");
    for (int i = 0; i < LanguageTextCount; ++i) {
        if (std::string_view(LanguageKeys[size_t(i)].Key) == "ButtonExit")
            continue;
        EXPECT_EQ(LanguageTexts.Texts[size_t(i)], QString::fromUtf8(LanguageKeys[size_t(i)].Default))
            << LanguageKeys[size_t(i)].Key;
    }
}

TEST_F(LanguageFile, LongValueCutTo255Bytes)
{
    const QString longText = QString(300, QChar(0x0416)); // Cyrillic, two UTF-8 bytes each
    // TotalTime gets 600 bytes, well over the limit, while ElapsedTime gets exactly 255 and must
    // come through uncut.
    const QString path = Write("[L]\nTotalTime=" + longText.toUtf8() + "\nElapsedTime=" + QByteArray(255, 'e') + "\n");
    LoadLanguageFrom(path, "L");
    // 127 letters are 254 bytes; the 128th would not fit whole.
    EXPECT_EQ(LT("TotalTime"), longText.left(127));
    EXPECT_EQ(LT("ElapsedTime"), QString(255, QLatin1Char('e')));
}

TEST_F(LanguageFile, SectionNameInOtherCase)
{
    // The key differs in case as well as the section, so both lookups have to ignore it.
    const QString path = Write("[Russian]\nbuttonexit=Выход\n");
    LoadLanguageFrom(path, "rUSSIAN");
    EXPECT_EQ(LT("ButtonExit"), QString::fromUtf8("Выход"));
}

TEST_F(LanguageFile, EmptyValueAndQuotedSpaces)
{
    // An empty value counts as a value and does not fall back to the default. Quotes keep the
    // blanks inside them, unquoted blanks are trimmed, and a key outside the table changes
    // nothing.
    const QString path = Write("[L]\nOnline=\nOffline=\"  off  \"\nHigh=  hi  \nUnknownKey=ignored\n");
    LoadLanguageFrom(path, "L");
    EXPECT_EQ(LT("Online"), "");
    EXPECT_EQ(LT("Offline"), "  off  ");
    EXPECT_EQ(LT("High"), "hi");
    // Low is absent from the section, so it shows its default.
    EXPECT_EQ(LT("Low"), "Low");
}

TEST_F(LanguageFile, SwitchAndBackRestoresEveryDefault)
{
    QByteArray all = "[Other]\n";
    // Each text becomes "x" plus its own key, such as ButtonExit=xButtonExit, so two texts stored
    // in each other's place would show.
    for (const LanguageKey& k : LanguageKeys)
        all += QByteArray(k.Key) + "=x" + k.Key + "\n";
    // The section exists but is empty, so its texts can come only from the defaults.
    all += "[English]\n";
    const QString path = Write(all);

    LoadLanguageFrom(path, "English");
    ExpectAllDefaults();
    LoadLanguageFrom(path, "Other");
    for (const LanguageKey& k : LanguageKeys)
        EXPECT_EQ(LT(k.Key), QStringLiteral("x") + k.Key);
    // A text that this load failed to reset would still begin with the "x" of the other section.
    LoadLanguageFrom(path, "English");
    ExpectAllDefaults();
}

TEST_F(LanguageFile, MissingFileOrSectionGivesDefaults)
{
    const QString path = Write("[Other]\nButtonExit=Quit\n");
    // Puts "Quit" into the table first; otherwise the defaults could simply be left over from an
    // earlier load.
    LoadLanguageFrom(path, "Other");
    LoadLanguageFrom(path, "Klingon");
    ExpectAllDefaults();
    LoadLanguageFrom(path, "Other");
    LoadLanguageFrom(dir_.filePath("missing.ini"), "Other");
    ExpectAllDefaults();
    EXPECT_TRUE(LanguageListFrom(dir_.filePath("missing.ini")).isEmpty());
}

TEST_F(LanguageFile, ReadAgainOnEveryCall)
{
    const QString path = Write("[L]\nButtonExit=one\n");
    LoadLanguageFrom(path, "L");
    EXPECT_EQ(LT("ButtonExit"), "one");
    // The path stays the same, so content remembered by file name would still give "one".
    Write("[L]\nButtonExit=two\n");
    LoadLanguageFrom(path, "L");
    EXPECT_EQ(LT("ButtonExit"), "two");
}

TEST_F(LanguageFile, ListInFileOrder)
{
    // This order is not alphabetical, so a sorted list would fail. Sections without keys are
    // listed too.
    const QString path = Write("[Russian]\n[English]\n[German]\n");
    EXPECT_EQ(LanguageListFrom(path), (QStringList{"Russian", "English", "German"}));
}

// The language file the program ships with.
TEST(ShippedLanguageFile, EverySectionHasEveryKey)
{
    const QString path = QStringLiteral(QV_SHIPPED_LANGUAGE_INI);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << QV_SHIPPED_LANGUAGE_INI;
    // A byte that is not valid UTF-8 decodes to a replacement character and encodes to different
    // bytes, so the comparison below fails.
    const QByteArray content = f.readAll();
    // UTF-8 throughout.
    EXPECT_EQ(QString::fromUtf8(content).toUtf8(), content);

    const TIniFile ini(path);
    const QStringList sections = ini.Sections();
    EXPECT_TRUE(sections.contains("English"));
    EXPECT_GE(sections.size(), 3);
    for (const QString& section : sections) {
        const QStringList keys = ini.Keys(section);
        QSet<QString> known;
        for (const LanguageKey& k : LanguageKeys) {
            known.insert(QString::fromLatin1(k.Key));
            EXPECT_TRUE(keys.contains(QString::fromLatin1(k.Key))) << qPrintable(section) << ": " << k.Key;
        }
        for (const QString& key : keys)
            EXPECT_TRUE(known.contains(key)) << qPrintable(section) << ": unknown key " << qPrintable(key);
        // If a key were listed twice, both membership checks would still pass; the count catches
        // it.
        EXPECT_EQ(keys.size(), LanguageTextCount) << qPrintable(section);
    }
}

TEST(ShippedLanguageFile, EnglishIsTheDefaultsAndTranslationsDiffer)
{
    const QString path = QStringLiteral(QV_SHIPPED_LANGUAGE_INI);
    LoadLanguageFrom(path, "English");
    for (int i = 0; i < LanguageTextCount; ++i)
        EXPECT_EQ(LanguageTexts.Texts[size_t(i)], QString::fromUtf8(LanguageKeys[size_t(i)].Default))
            << LanguageKeys[size_t(i)].Key;
    for (const QString& section : LanguageListFrom(path)) {
        if (section == "English")
            continue;
        LoadLanguageFrom(path, section);
        int translated = 0;
        for (int i = 0; i < LanguageTextCount; ++i) {
            EXPECT_FALSE(LanguageTexts.Texts[size_t(i)].isEmpty()) << LanguageKeys[size_t(i)].Key;
            translated += LanguageTexts.Texts[size_t(i)] != QString::fromUtf8(LanguageKeys[size_t(i)].Default);
        }
        // Some texts may rightly equal the English ones, so more than three quarters must differ,
        // rounded down: of 10 texts, more than 7.
        EXPECT_GT(translated, LanguageTextCount * 3 / 4) << qPrintable(section);
    }
}

// A count takes its language's plural form: one and other in English and
// German, one, few and many in Russian.
TEST(ShippedLanguageFile, PluralFormsOfEachLanguage)
{
    const QString path = QStringLiteral(QV_SHIPPED_LANGUAGE_INI);
    // The Russian counts sit at the edges of the rule: 21 and 101 go with 1, 22 goes with 2, but
    // 11, 12 and 14 go with 5. 111 shows that the last two digits decide, not the value 11 alone.
    const struct {
        const char* language;
        uint64_t count;
        const char* text;
    } cases[] = {
        {"English", 0, "0 batteries available"},  {"English", 1, "1 battery available"},
        {"English", 2, "2 batteries available"},  {"English", 21, "21 batteries available"},
        {"German", 0, "0 Akkus vorhanden"},       {"German", 1, "1 Akku vorhanden"},
        {"German", 2, "2 Akkus vorhanden"},       {"Russian", 0, "0 батарей доступно"},
        {"Russian", 1, "1 батарея доступна"},     {"Russian", 2, "2 батареи доступны"},
        {"Russian", 4, "4 батареи доступны"},     {"Russian", 5, "5 батарей доступно"},
        {"Russian", 11, "11 батарей доступно"},   {"Russian", 12, "12 батарей доступно"},
        {"Russian", 14, "14 батарей доступно"},   {"Russian", 21, "21 батарея доступна"},
        {"Russian", 22, "22 батареи доступны"},   {"Russian", 111, "111 батарей доступно"},
        {"Russian", 101, "101 батарея доступна"},
    };
    for (const auto& c : cases) {
        LoadLanguageFrom(path, QString::fromLatin1(c.language));
        EXPECT_EQ(CountText(c.count, "_PS_BATAVAIL1", "_PS_BATAVAIL2", "_PS_BATAVAIL"), QString::fromUtf8(c.text))
            << c.language << " " << c.count;
    }
    // Leaves the English texts in the shared table, not those of the last case.
    LoadLanguageFrom(path, QStringLiteral("English"));
}

} // namespace
