#include "lang/IniFile.h"

#include <QFile>

#include <cstdio>
#include <string_view>

#include "core/Durable.h"

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Names match when their case-folded spellings are equal (the same rule
// as the reader's index).
bool SameName(const QString& a, const QString& b)
{
    return a.toCaseFolded() == b.toCaseFolded();
}

// One line of the file as byte offsets into the content.
struct RawLine {
    qsizetype start = 0;  // first byte of the line
    qsizetype length = 0; // bytes before the line end ("\r\n" or "\n")
    qsizetype endLength = 0; // 0 (last line without end), 1 or 2
};

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;      // section name or key name (trimmed)
    QString rawValue;  // text after the first "=" (key lines)
    qsizetype eqByte = -1; // byte offset within the line of the first "="
};

std::vector<RawLine> SplitLines(const QByteArray& content)
{
    std::vector<RawLine> lines;
    qsizetype pos = 0;
    // A UTF-8 byte-order mark is not part of the first line.
    if (content.startsWith("\xEF\xBB\xBF"))
        pos = 3;
    const qsizetype n = content.size();
    while (pos < n) {
        RawLine l;
        l.start = pos;
        qsizetype nl = content.indexOf('\n', pos);
        if (nl < 0) {
            l.length = n - pos;
            l.endLength = 0;
            pos = n;
        } else {
            l.length = nl - pos;
            l.endLength = 1;
            if (l.length > 0 && content[nl - 1] == '\r') {
                --l.length;
                l.endLength = 2;
            }
            pos = nl + 1;
        }
        lines.push_back(l);
    }
    return lines;
}

ParsedLine ParseLine(const QByteArray& content, const RawLine& l)
{
    ParsedLine p;
    const QByteArray bytes = content.mid(l.start, l.length);
    const QString text = TrimBlanks(QString::fromUtf8(bytes));
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
        return p;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        p.kind = LineKind::Section;
        p.name = TrimBlanks(close < 0 ? text.mid(1) : text.mid(1, close - 1));
        return p;
    }
    const qsizetype eq = bytes.indexOf('=');
    if (eq < 0)
        return p;
    const QString key = TrimBlanks(QString::fromUtf8(bytes.left(eq)));
    if (key.isEmpty())
        return p;
    p.kind = LineKind::Key;
    p.name = key;
    p.rawValue = QString::fromUtf8(bytes.mid(eq + 1));
    p.eqByte = eq;
    return p;
}

bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

} // namespace

QString IniUnquoteValue(const QString& rawValue)
{
    QString v = TrimBlanks(rawValue);
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

TIniFile::TIniFile(const QString& fileName)
    : fileName_(fileName)
{
    const durable::ReadResult r = durable::ReadFile(QFile::encodeName(fileName).toStdString());
    if (r.notRegular)
        std::fprintf(stderr, "quorvel: \"%s\" is not a regular file; it is read as missing\n",
                     qPrintable(fileName));
    exists_ = r.Ok();
    if (exists_)
        content_ = QByteArray(r.data.data(), qsizetype(r.data.size()));
    Parse();
}

TIniFile TIniFile::FromText(const QByteArray& content)
{
    TIniFile ini;
    ini.content_ = content;
    ini.exists_ = true;
    ini.Parse();
    return ini;
}

void TIniFile::Parse()
{
    sections_.clear();
    sectionIndex_.clear();
    // The section that key lines go to; null before the first section and
    // inside a repeated one (the first of a name wins).
    Section* current = nullptr;
    for (const RawLine& l : SplitLines(content_)) {
        ParsedLine p = ParseLine(content_, l);
        if (p.kind == LineKind::Section) {
            current = nullptr;
            const QString folded = p.name.toCaseFolded();
            if (!sectionIndex_.contains(folded)) {
                sectionIndex_.insert(folded, qsizetype(sections_.size()));
                sections_.push_back(Section{p.name, {}, {}});
                current = &sections_.back();
            }
        } else if (p.kind == LineKind::Key && current) {
            const QString folded = p.name.toCaseFolded();
            if (!current->keyIndex.contains(folded)) {
                current->keyIndex.insert(folded, qsizetype(current->keys.size()));
                current->keys.emplace_back(p.name, IniUnquoteValue(p.rawValue));
            }
        }
    }
}

const TIniFile::Section* TIniFile::Find(const QString& section) const
{
    const auto it = sectionIndex_.constFind(TrimBlanks(section).toCaseFolded());
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Section* s = Find(section);
    if (!s)
        return defaultValue;
    const auto it = s->keyIndex.constFind(TrimBlanks(key).toCaseFolded());
    return it == s->keyIndex.constEnd() ? defaultValue : s->keys[size_t(*it)].second;
}

QStringList TIniFile::Sections() const
{
    QStringList out;
    out.reserve(qsizetype(sections_.size()));
    for (const Section& s : sections_)
        out.push_back(s.name);
    return out;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return Find(section) != nullptr;
}

QStringList TIniFile::Keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = Find(section)) {
        out.reserve(qsizetype(s->keys.size()));
        for (const auto& k : s->keys)
            out.push_back(k.first);
    }
    return out;
}

QByteArray TIniFile::WithValue(const QByteArray& content, const QString& section, const QString& key,
                               const QString& value, bool* ok)
{
    const QString s = TrimBlanks(section);
    const QString k = TrimBlanks(key);
    const bool valid = !s.isEmpty() && !k.isEmpty() && !HasLineBreak(s) && !HasLineBreak(k) &&
                       !HasLineBreak(value) && !s.contains(QLatin1Char(']')) &&
                       !k.contains(QLatin1Char('=')) && !k.startsWith(QLatin1Char(';')) &&
                       !k.startsWith(QLatin1Char('['));
    if (ok)
        *ok = valid;
    if (!valid)
        return QByteArray();

    const std::vector<RawLine> lines = SplitLines(content);
    QByteArray eol = "\n";
    for (const RawLine& l : lines) {
        if (l.endLength) {
            if (l.endLength == 2)
                eol = "\r\n";
            break;
        }
    }
    const QByteArray valueBytes = value.toUtf8();

    // Find the first section of that name and the extent of its lines.
    qsizetype sectionLine = -1;
    qsizetype sectionEnd = qsizetype(lines.size()); // first line after the section
    for (size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine p = ParseLine(content, lines[i]);
        if (p.kind != LineKind::Section)
            continue;
        if (sectionLine >= 0) {
            sectionEnd = qsizetype(i);
            break;
        }
        if (SameName(p.name, s))
            sectionLine = qsizetype(i);
    }

    QByteArray out = content;
    if (sectionLine < 0) {
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += eol;
        out += '[' + s.toUtf8() + ']' + eol + k.toUtf8() + '=' + valueBytes + eol;
        return out;
    }

    qsizetype lastUsed = sectionLine; // last non-empty line of the section
    for (qsizetype i = sectionLine + 1; i < sectionEnd; ++i) {
        const RawLine& l = lines[size_t(i)];
        const ParsedLine p = ParseLine(content, l);
        if (p.kind == LineKind::Key && SameName(p.name, k)) {
            // Keep the line's own spelling up to and including "=".
            const qsizetype from = l.start + p.eqByte + 1;
            out.replace(from, l.start + l.length - from, valueBytes);
            return out;
        }
        if (!TrimBlanks(QString::fromUtf8(content.mid(l.start, l.length))).isEmpty())
            lastUsed = i;
    }

    const RawLine& after = lines[size_t(lastUsed)];
    qsizetype insertAt = after.start + after.length + after.endLength;
    QByteArray insert = k.toUtf8() + '=' + valueBytes + eol;
    if (after.endLength == 0)
        insert.prepend(eol);
    out.insert(insertAt, insert);
    return out;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    bool ok = false;
    QByteArray next = WithValue(content_, section, key, value, &ok);
    if (!ok) {
        writeError_ = QStringLiteral("the name or value cannot be stored in an ini file");
        return false;
    }
    content_ = next;
    Parse();
    if (fileName_.isEmpty()) {
        writeError_ = QStringLiteral("the ini file has no file name");
        return false;
    }
    writeError_.clear();
    const bool written = WriteFileAtomically(fileName_, content_, &writeError_);
    exists_ = exists_ || written;
    return written;
}

bool TIniFile::WriteFileAtomically(const QString& fileName, const QByteArray& content, QString* error)
{
    try {
        durable::WriteFile(QFile::encodeName(fileName).toStdString(),
                           std::string_view(content.constData(), size_t(content.size())),
                           durable::Target::Setting);
        return true;
    } catch (const durable::Error& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
}
