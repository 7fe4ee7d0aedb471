// A small reader/writer of Windows initialisation files ("ini" files).
//
// Reading follows the rules of the classic profile functions:
//  - section and key names are matched without regard to letter case;
//  - blanks (spaces, tabs) around names and values are dropped;
//  - a value wrapped in one pair of double or single quotes loses them;
//  - there are no inline comments: everything after "=" is the value;
//  - lines starting with ";" are comments, other lines without "=" are ignored;
//  - the first of duplicate sections and the first of duplicate keys wins;
//  - missing file, section or key gives the caller's default; a key with
//    an empty value gives an empty text.
// Files are UTF-8 (a leading byte-order mark is skipped); both CRLF and LF
// line ends are accepted.
//
// Names are looked up through a hash of their case-folded spelling: the
// sections' when the file is read, a section's keys when it is first asked
// for (so one object is not for use from two threads at once).
//
// Reading never blocks: a FIFO, device or folder at the path is read as a
// missing file, with one line on stderr.
//
// Writing changes one key and keeps every other line byte for byte; the
// file is replaced safely (temporary file, fdatasync, rename, folder sync).
// A symbolic link the user made is followed to a regular file the user
// owns; any other link or special file is refused.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class TIniFile {
public:
    // Reads the file once; a missing, unreadable or special file is an
    // empty one.
    explicit TIniFile(const QString& fileName);
    // An ini file held in memory only (no file name; WriteString then
    // changes the memory copy and returns false).
    static TIniFile FromText(const QByteArray& content);

    const QString& FileName() const { return fileName_; }
    // True when the file could be read at construction (or after a write).
    bool Exists() const { return exists_; }
    // The current content as it would be written.
    const QByteArray& Content() const { return content_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Section names in file order (each name once, first spelling kept).
    QStringList Sections() const;
    // Keys of a section in file order (first spelling of each).
    QStringList Keys(const QString& section) const;
    bool SectionExists(const QString& section) const;

    // Set one key, adding the section and/or key when missing; every other
    // line of the file stays as it was.  Names and values holding line
    // breaks, section names holding "]" and key names holding "=" or empty
    // are refused.  A value with blanks at either end, or wrapped in a pair
    // of quotes, is written in double quotes, so every value written reads
    // back as given.  Writes the file at once; false when it cannot be written
    // (the memory copy is changed all the same; WriteError() says why).
    bool WriteString(const QString& section, const QString& key, const QString& value);
    // Why the last WriteString failed to write the file; empty after success.
    const QString& WriteError() const { return writeError_; }

    // The content after setting one key (the pure form of WriteString);
    // an empty result with ok == false when the names are refused.
    static QByteArray WithValue(const QByteArray& content, const QString& section, const QString& key,
                                const QString& value, bool* ok = nullptr);

    // Replace a file's content safely: a temporary file in the same folder,
    // fdatasync, rename over the target, fsync of the folder.  The target's
    // permission bits are kept when it exists; a read-only file stays as it
    // is.  False with the reason in *error when it cannot be written.
    static bool WriteFileAtomically(const QString& fileName, const QByteArray& content,
                                    QString* error = nullptr);

private:
    TIniFile() = default;
    void Parse();

    // One section: the first of its name in the file.  Its keys (in file
    // order, each name once with its first value) are indexed from its
    // body the first time it is asked for.
    struct Section {
        QString name;
        qsizetype bodyStart = 0; // byte offsets of the lines after the header,
        qsizetype bodyEnd = 0;   // up to the next section line
        mutable bool indexed = false;
        mutable std::vector<std::pair<QString, QString>> keys;
        mutable QHash<QString, qsizetype> keyIndex; // case-folded key -> index into keys
    };
    // The section of that name with its keys indexed, or null.
    const Section* Find(const QString& section) const;

    QString fileName_;
    bool exists_ = false;
    QByteArray content_;
    QString writeError_;
    std::vector<Section> sections_;        // in file order, each name once
    QHash<QString, qsizetype> sectionIndex_; // case-folded name -> index into sections_
};
