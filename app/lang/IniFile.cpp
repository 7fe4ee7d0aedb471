#include "lang/IniFile.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

#include <string_view>
#include <utility>

#include "durable/Durable.h"
#include "platform/Diag.h"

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
    QByteArrayView name;     // section name or key name (trimmed bytes)
    QByteArrayView rawValue; // bytes after the first "=" (key lines)
    qsizetype eqByte = -1;   // byte offset within the line of the first "="
};

// Blanks are ASCII, so trimming the UTF-8 bytes is trimming the text.
QByteArrayView TrimBlankBytes(QByteArrayView b)
{
    qsizetype from = 0, to = b.size();
    while (from < to && (b[from] == ' ' || b[from] == '\t'))
        ++from;
    while (to > from && (b[to - 1] == ' ' || b[to - 1] == '\t'))
        --to;
    return b.sliced(from, to - from);
}

// QString::fromUtf8 drops a byte-order mark that begins its input; only the
// file's first bytes can be one (FirstLineStart skips it there), elsewhere
// U+FEFF is a character of the name or value, and must stay so that a name
// the reader lists is found again.
QString Text(QByteArrayView b)
{
    if (!b.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(b);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                  QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(b);
}

// Calls f(RawLine) for every line of content[from, to).
template <typename F>
void ForEachLine(const QByteArray& content, qsizetype from, qsizetype to, F f)
{
    qsizetype pos = from;
    while (pos < to) {
        RawLine l;
        l.start = pos;
        const qsizetype nl = content.indexOf('\n', pos);
        if (nl < 0 || nl >= to) {
            l.length = to - pos;
            l.endLength = 0;
            pos = to;
        } else {
            l.length = nl - pos;
            l.endLength = 1;
            if (l.length > 0 && content[nl - 1] == '\r') {
                --l.length;
                l.endLength = 2;
            }
            pos = nl + 1;
        }
        f(l);
    }
}

// Where the first line begins: a UTF-8 byte-order mark is not part of it.
qsizetype FirstLineStart(const QByteArray& content) { return content.startsWith("\xEF\xBB\xBF") ? 3 : 0; }

std::vector<RawLine> SplitLines(const QByteArray& content)
{
    std::vector<RawLine> lines;
    ForEachLine(content, FirstLineStart(content), content.size(), [&](const RawLine& l) { lines.push_back(l); });
    return lines;
}

ParsedLine ParseLine(const QByteArray& content, const RawLine& l)
{
    ParsedLine p;
    const QByteArrayView bytes = QByteArrayView(content).sliced(l.start, l.length);
    const QByteArrayView text = TrimBlankBytes(bytes);
    if (text.isEmpty() || text.front() == ';')
        return p;
    if (text.front() == '[') {
        const qsizetype close = text.indexOf(']');
        p.kind = LineKind::Section;
        p.name = TrimBlankBytes(close < 0 ? text.sliced(1) : text.sliced(1, close - 1));
        return p;
    }
    const qsizetype eq = bytes.indexOf('=');
    if (eq < 0)
        return p;
    const QByteArrayView key = TrimBlankBytes(bytes.first(eq));
    if (key.isEmpty())
        return p;
    p.kind = LineKind::Key;
    p.name = key;
    p.rawValue = bytes.sliced(eq + 1);
    p.eqByte = eq;
    return p;
}

// The value as the reader sees it: blanks trimmed, one pair of matching
// quotes removed (quotes are ASCII too).
QString UnquoteValueBytes(QByteArrayView raw)
{
    QByteArrayView v = TrimBlankBytes(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return Text(v);
}

bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// The line end written after a last line that has none.  A CR that ends
// the content is a byte of that line (only "\r\n" and "\n" end lines), so
// it takes a CRLF after it: an LF alone would turn it into the line's end.
QByteArray EndOfLastLine(const QByteArray& content, const QByteArray& eol)
{
    return content.endsWith('\r') ? QByteArray("\r\n") : eol;
}

// The value's bytes as written after "=": one pair of double quotes
// around a value that the reader would otherwise change (one with blanks
// at either end, or one wrapped in a pair of quotes itself), so that every
// value reads back as it was given.
QByteArray ValueBytes(const QString& value)
{
    const QByteArray v = value.toUtf8();
    const QByteArrayView trimmed = TrimBlankBytes(v);
    const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    if (trimmed.size() != v.size() || quoted)
        return '"' + v + '"';
    return v;
}

} // namespace

TIniFile::TIniFile(const QString& fileName)
    : fileName_(fileName)
{
    const durable::ReadResult r = durable::ReadFile(QFile::encodeName(fileName).toStdString());
    if (r.notRegular)
        Diag("\"%s\" is not a regular file; it is read as missing", qPrintable(fileName));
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
    // Only the section lines are looked at here; the keys of a section are
    // indexed when it is first asked for.  The body of the first section
    // of a name runs to the next section line; a repeated section is
    // skipped (the first of a name wins), as are lines before any section.
    qsizetype open = -1;
    ForEachLine(content_, FirstLineStart(content_), content_.size(), [&](const RawLine& l) {
        const ParsedLine p = ParseLine(content_, l);
        if (p.kind != LineKind::Section)
            return;
        if (open >= 0)
            sections_[size_t(open)].bodyEnd = l.start;
        open = -1;
        QString name = Text(p.name);
        QString folded = name.toCaseFolded();
        if (sectionIndex_.contains(folded))
            return;
        open = qsizetype(sections_.size());
        sectionIndex_.insert(std::move(folded), open);
        Section section;
        section.name = std::move(name);
        section.bodyStart = l.start + l.length + l.endLength;
        section.bodyEnd = content_.size();
        sections_.push_back(std::move(section));
    });
}

const TIniFile::Section* TIniFile::Find(const QString& section) const
{
    const auto it = sectionIndex_.constFind(TrimBlanks(section).toCaseFolded());
    if (it == sectionIndex_.constEnd())
        return nullptr;
    const Section& s = sections_[size_t(*it)];
    if (!s.indexed) {
        ForEachLine(content_, s.bodyStart, s.bodyEnd, [&](const RawLine& l) {
            const ParsedLine p = ParseLine(content_, l);
            if (p.kind != LineKind::Key)
                return;
            QString name = Text(p.name);
            QString folded = name.toCaseFolded();
            if (s.keyIndex.contains(folded))
                return;
            s.keyIndex.insert(std::move(folded), qsizetype(s.keys.size()));
            s.keys.emplace_back(std::move(name), UnquoteValueBytes(p.rawValue));
        });
        s.indexed = true;
    }
    return &s;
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
    return sectionIndex_.contains(TrimBlanks(section).toCaseFolded());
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
    const QByteArray valueBytes = ValueBytes(value);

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
        if (SameName(Text(p.name), s))
            sectionLine = qsizetype(i);
    }

    QByteArray out = content;
    if (sectionLine < 0) {
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += EndOfLastLine(out, eol);
        out += '[' + s.toUtf8() + ']' + eol + k.toUtf8() + '=' + valueBytes + eol;
        return out;
    }

    qsizetype lastUsed = sectionLine; // last non-empty line of the section
    for (qsizetype i = sectionLine + 1; i < sectionEnd; ++i) {
        const RawLine& l = lines[size_t(i)];
        const ParsedLine p = ParseLine(content, l);
        if (p.kind == LineKind::Key && SameName(Text(p.name), k)) {
            // Keep the line's own spelling up to and including "=".
            const qsizetype from = l.start + p.eqByte + 1;
            out.replace(from, l.start + l.length - from, valueBytes);
            return out;
        }
        if (!TrimBlankBytes(QByteArrayView(content).sliced(l.start, l.length)).isEmpty())
            lastUsed = i;
    }

    const RawLine& after = lines[size_t(lastUsed)];
    qsizetype insertAt = after.start + after.length + after.endLength;
    QByteArray insert = k.toUtf8() + '=' + valueBytes + eol;
    if (after.endLength == 0)
        insert.prepend(EndOfLastLine(content, eol));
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
