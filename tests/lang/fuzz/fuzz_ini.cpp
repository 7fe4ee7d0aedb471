// libFuzzer target of the ini reader and writer: arbitrary bytes as an ini
// file.  Every section the reader lists must be found again with all its
// keys, and setting a key with the writer must read back as that value.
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
    // first key of the first section.
    QString section = QStringLiteral("QV2003"), key = QStringLiteral("LANGUAGE");
    for (int round = 0; round < 2; ++round) {
        bool ok = false;
        const QByteArray out = TIniFile::WithValue(bytes, section, key, QStringLiteral("Fuzz"), &ok);
        if (ok) {
            const TIniFile after = TIniFile::FromText(out);
            Check(after.ReadString(section, key, kMissing) == QStringLiteral("Fuzz"));
        }
        if (sections.isEmpty() || ini.Keys(sections.front()).isEmpty())
            break;
        section = sections.front();
        key = ini.Keys(section).front();
    }
    return 0;
}
