#include "report/DurableFile.h"

#include <QDir>
#include <QFile>

#include <string_view>

#include "durable/Durable.h"

namespace qvdurable {

namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string_view View(const QByteArray& data) { return std::string_view(data.constData(), size_t(data.size())); }

// Runs one operation of the durable module, its error becoming a QVError.
template <typename Op>
void Run(Op op)
{
    try {
        op();
    } catch (const durable::Error& e) {
        throw QVError(e.what(), e.Code());
    }
}

} // namespace

std::string ErrorText(const char* step, const QString& path, int err)
{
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
    Run([&] { durable::MakeFolder(Native(QDir::cleanPath(path))); });
}

} // namespace qvdurable
