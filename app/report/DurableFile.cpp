/*
 * Adapts the durable module to Qt callers: paths become native bytes, data becomes a view, and the
 * module's errors are rethrown as QVError. The functions pass their work through Run, so callers
 * have one exception type to catch for failed file operations. The At functions work through the
 * descriptor that a FolderHandle keeps open.
 */
#include "report/DurableFile.h"

#include <QDir>
#include <QFile>

#include <string_view>

#include <unistd.h>

#include "durable/Durable.h"

namespace qvdurable {

namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Copies nothing, so the view is valid only while the QByteArray lives unchanged. The explicit
// size keeps zero bytes in the data.
std::string_view View(const QByteArray& data) { return std::string_view(data.constData(), size_t(data.size())); }

// Runs one operation of the durable module, its error becoming a QVError.
template <typename Op>
void Run(Op op)
{
    try {
        op();
    } catch (const durable::Error& e) {
        // Keeps both the message and the error code. Other exceptions, such as std::bad_alloc,
        // pass through unchanged.
        throw QVError(e.what(), e.Code());
    }
}

} // namespace

std::string ErrorText(const char* step, const QString& path, int err)
{
    // The path is UTF-8 here and not the native encoding, because it becomes part of a message and
    // opens nothing.
    return durable::ErrorText(step, path.toStdString(), err);
}

void WriteFile(const QString& path, const QByteArray& data, durable::Target target)
{
    Run([&] { durable::WriteFile(Native(path), View(data), target); });
}

void AppendFile(const QString& path, const QByteArray& data)
{
    Run([&] { durable::AppendFile(Native(path), View(data)); });
}

void RemoveFile(const QString& path)
{
    Run([&] { durable::RemoveFile(Native(path)); });
}

void SyncFolder(const QString& path)
{
    Run([&] { durable::SyncFolder(Native(path)); });
}

void MakeFolder(const QString& path)
{
    // Cleaning removes doubled and trailing slashes and resolves "..": "runs//a/" becomes
    // "runs/a".
    Run([&] { durable::MakeFolder(Native(QDir::cleanPath(path))); });
}

FolderHandle::FolderHandle(const QString& path) : fd_(-1), path_(path)
{
    // If opening fails the constructor throws and the destructor does not run, so there is no
    // descriptor to close.
    Run([&] { fd_ = durable::OpenFolder(Native(path)); });
}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString FolderHandle::Shown(const QString& name) const { return path_ + QLatin1Char('/') + name; }

void WriteFileAt(const FolderHandle& folder, const QString& name, const QByteArray& data, durable::Target target)
{
    // The file is named relative to the descriptor; the joined path goes along for messages.
    Run([&] { durable::WriteFileAt(folder.Fd(), Native(name), View(data), target, Native(folder.Shown(name))); });
}

void AppendFileAt(const FolderHandle& folder, const QString& name, const QByteArray& data)
{
    Run([&] { durable::AppendFileAt(folder.Fd(), Native(name), View(data), Native(folder.Shown(name))); });
}

void RemoveFileAt(const FolderHandle& folder, const QString& name)
{
    Run([&] { durable::RemoveFileAt(folder.Fd(), Native(name), Native(folder.Shown(name))); });
}

} // namespace qvdurable
