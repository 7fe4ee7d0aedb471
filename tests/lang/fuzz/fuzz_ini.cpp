// libFuzzer target of the ini reader and writer: arbitrary bytes as an ini
// file.  Every section the reader lists must be found again with all its
// keys, and setting a key with the writer must read back as that value,
// a fixed one and one the reader found in the input.
// A broken rule aborts; a read outside the input shows under ASan.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "lang/IniFile.h"

namespace {

// No value can hold a line break, so no file can give this.
const QString kMissing = QStringLiteral("\n(missing)");

void Check(bool rule)
{
    if (!rule)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TIniFile ini = TIniFile::FromText(bytes);
    const QStringList sections = ini.Sections();
    for (const QString& s : sections) {
        Check(ini.SectionExists(s));
        for (const QString& k : ini.Keys(s))
            Check(ini.ReadString(s, k, kMissing) != kMissing);
    }

    // The writer on the same bytes: a fixed key, and one named like the
    // first key of the first section; each given a fixed value and the
    // value the reader found for that first key (quotes and blanks the
    // reader removed, or a value that it kept them in).
    const auto writesBack = [&](const QString& section, const QString& key, const QString& value) {
        bool ok = false;
        const QByteArray out = TIniFile::WithValue(bytes, section, key, value, &ok);
        if (ok)
            Check(TIniFile::FromText(out).ReadString(section, key, kMissing) == value);
    };
    QStringList values{QStringLiteral("Fuzz")};
    QString firstSection, firstKey;
    if (!sections.isEmpty() && !ini.Keys(sections.front()).isEmpty()) {
        firstSection = sections.front();
        firstKey = ini.Keys(firstSection).front();
        values.push_back(ini.ReadString(firstSection, firstKey, kMissing));
    }
    for (const QString& value : values) {
        writesBack(QStringLiteral("QV2003"), QStringLiteral("LANGUAGE"), value);
        if (!firstKey.isEmpty())
            writesBack(firstSection, firstKey, value);
    }
    return 0;
}
