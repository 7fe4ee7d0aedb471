#include "lang/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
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
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
        content_ = f.readAll();
        exists_ = f.error() == QFileDevice::NoError;
        if (!exists_)
            content_.clear();
    }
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
    entries_.clear();
    int current = -1;
    for (const RawLine& l : SplitLines(content_)) {
        ParsedLine p = ParseLine(content_, l);
        if (p.kind == LineKind::Section) {
            sections_.push_back(Section{p.name});
            current = int(sections_.size()) - 1;
        } else if (p.kind == LineKind::Key && current >= 0) {
            entries_.push_back(Entry{current, p.name, IniUnquoteValue(p.rawValue)});
        }
    }
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QString s = TrimBlanks(section);
    const QString k = TrimBlanks(key);
    int index = -1;
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (SameName(sections_[i].name, s)) {
            index = int(i);
            break;
        }
    }
    if (index < 0)
        return defaultValue;
    for (const Entry& e : entries_)
        if (e.section == index && SameName(e.key, k))
            return e.value;
    return defaultValue;
}

QStringList TIniFile::Sections() const
{
    QStringList out;
    for (const Section& s : sections_) {
        bool seen = false;
        for (const QString& o : out)
            seen = seen || SameName(o, s.name);
        if (!seen)
            out.push_back(s.name);
    }
    return out;
}

bool TIniFile::SectionExists(const QString& section) const
{
    const QString s = TrimBlanks(section);
    for (const Section& sec : sections_)
        if (SameName(sec.name, s))
            return true;
    return false;
}

QStringList TIniFile::Keys(const QString& section) const
{
    const QString s = TrimBlanks(section);
    int index = -1;
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (SameName(sections_[i].name, s)) {
            index = int(i);
            break;
        }
    }
    QStringList out;
    for (const Entry& e : entries_) {
        if (e.section != index)
            continue;
        bool seen = false;
        for (const QString& o : out)
            seen = seen || SameName(o, e.key);
        if (!seen)
            out.push_back(e.key);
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
    if (!ok)
        return false;
    content_ = next;
    Parse();
    if (fileName_.isEmpty())
        return false;
    const bool written = WriteFileAtomically(fileName_, content_);
    exists_ = exists_ || written;
    return written;
}

bool TIniFile::WriteFileAtomically(const QString& fileName, const QByteArray& content)
{
    if (fileName.isEmpty())
        return false;
    // Write through a symbolic link to the file it names.
    QString target = fileName;
    const QFileInfo fi(fileName);
    if (fi.isSymLink()) {
        const QString resolved = fi.canonicalFilePath();
        target = resolved.isEmpty() ? fi.symLinkTarget() : resolved;
        if (target.isEmpty())
            return false;
    }
    const QFileInfo ti(target);
    // A file the user made read-only stays as it is.
    if (ti.exists() && access(QFile::encodeName(ti.absoluteFilePath()).constData(), W_OK) != 0)
        return false;
    const QByteArray dir = QFile::encodeName(ti.absolutePath());
    const QByteArray targetName = QFile::encodeName(ti.absoluteFilePath());
    QByteArray tmpl = dir + "/." + QFile::encodeName(ti.fileName()) + ".XXXXXX";

    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    bool ok = true;
    const char* p = content.constData();
    size_t left = size_t(content.size());
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }

    struct stat st;
    mode_t mode;
    if (stat(targetName.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (ok && fchmod(fd, mode) != 0)
        ok = false;
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(tmpl.constData(), targetName.constData()) != 0)
        ok = false;
    if (!ok) {
        unlink(tmpl.constData());
        return false;
    }
    int dfd = open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}
