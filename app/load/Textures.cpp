/*
 * Loads an image from disk or from the Qt resources into an OpenGL texture and reports failures to
 * the user. TextureFromFile picks a reader by the file ending; the reader fetches all bytes, has
 * them decoded, and passes the result to Finish, which either reports the error or uploads the
 * pixels. Messages go through one replaceable handler, the only state kept here. A context must be
 * current before a load starts, since a successful decode goes straight to GL.
 */
#include "load/Textures.h"

#include "platform/SignalQuit.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

// Null stands for the default box, resolved at each message, so a handler can be set or removed at
// any time between messages.
LoadMessageHandler g_messageHandler = nullptr;

void DefaultMessageBox(const QString& text, const QString& caption, bool errorIcon)
{
    // After a quit signal nobody is there to click: the program is ending.
    if (QuitSignalReceived())
        return;
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    // Blocks in a nested event loop until the box is closed, so a failing load returns only after
    // that.
    box.exec();
}

void Report(TextureError error, const QString& fileName, bool fromResource)
{
    const TextureMessage m = TextureErrorMessage(error, fileName.toStdString(), fromResource);
    ShowLoadMessage(QString::fromStdString(m.Text), QString::fromStdString(m.Caption), false);
}

// Cuts at the first dot, not the last: type BMP with "wall.side.bmp" gives ":/BMP/wall". A name
// without a dot is used whole.
QString ResourcePath(const QString& type, const QString& fileName)
{
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? fileName : fileName.left(dot);
    return QStringLiteral(":/") + type + QLatin1Char('/') + name;
}

// Reads all of a source; false when it cannot be opened.
bool ReadAll(const QString& path, QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // readAll has no error result of its own; a read that breaks off shows up as too few bytes in
    // the decoder.
    bytes = f.readAll();
    return true;
}

// The caller's texture name is written only after a successful decode, so on failure it keeps its
// earlier value.
bool Finish(const DecodedTexture& t, const QString& fileName, bool fromResource, uint32_t& texture)
{
    if (!t.Ok()) {
        Report(t.Error, fileName, fromResource);
        return false;
    }
    texture = UploadTexture(t.Width, t.Height, t.Format, t.Pixels.data());
    return true;
}

} // namespace

void SetLoadMessageHandler(LoadMessageHandler handler)
{
    g_messageHandler = handler;
}

void ShowLoadMessage(const QString& text, const QString& caption, bool errorIcon)
{
    (g_messageHandler ? g_messageHandler : DefaultMessageBox)(text, caption, errorIcon);
}

bool TextureFromFile(const QString& fileName, uint32_t& texture, bool fromResource)
{
    const QString ending = fileName.toUpper().right(4);
    if (fileName.size() >= 4 && ending == QLatin1String(".BMP"))
        return ReadBitmapTexture(fileName, texture, fromResource);
    if (fileName.size() >= 4 && ending == QLatin1String(".TGA"))
        return ReadTargaTexture(fileName, texture, fromResource);
    return false;
}

bool ReadBitmapTexture(const QString& fileName, uint32_t& texture, bool fromResource)
{
    QByteArray bytes;
    if (fromResource) {
        const QString path = ResourcePath(QStringLiteral("BMP"), fileName);
        if (!QFile::exists(path)) {
            Report(TextureError::BmpResourceMissing, fileName, true);
            return false;
        }
        // A resource that exists but cannot be opened is reported like short data, which for
        // resources gives the "Unable to read from resource" text.
        if (!ReadAll(path, bytes)) {
            Report(TextureError::BmpData, fileName, true);
            return false;
        }
    } else if (!QFileInfo(fileName).isFile() || !ReadAll(fileName, bytes)) {
        // A missing file, a directory and an unreadable file all end here with one message; the
        // TGA reader tells a missing file apart.
        Report(TextureError::BmpOpen, fileName, false);
        return false;
    }
    // The decoder copies what it keeps, so `bytes` has to live only until this call returns.
    const DecodedTexture t = DecodeBitmap(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return Finish(t, fileName, fromResource, texture);
}

bool ReadTargaTexture(const QString& fileName, uint32_t& texture, bool fromResource)
{
    QByteArray bytes;
    if (fromResource) {
        const QString path = ResourcePath(QStringLiteral("TGA"), fileName);
        if (!QFile::exists(path)) {
            Report(TextureError::TgaResourceMissing, fileName, true);
            return false;
        }
        if (!ReadAll(path, bytes)) {
            Report(TextureError::TgaHeader, fileName, true);
            return false;
        }
    } else {
        if (!QFileInfo::exists(fileName)) {
            Report(TextureError::TgaFileMissing, fileName, false);
            return false;
        }
        // The path exists by now, so this catches directories and files that cannot be opened.
        if (!QFileInfo(fileName).isFile() || !ReadAll(fileName, bytes)) {
            Report(TextureError::TgaOpen, fileName, false);
            return false;
        }
    }
    const DecodedTexture t = DecodeTarga(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return Finish(t, fileName, fromResource, texture);
}

// Leaves the new texture bound to GL_TEXTURE_2D. The caller owns the returned name and must delete
// it while the context is current.
uint32_t UploadTexture(uint16_t width, uint16_t height, TextureFormat format, const uint8_t* pixels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Belongs to the texture unit, not to this texture, so it stays in force for whatever is bound
    // there later.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Rows are tightly packed whatever the width; the overlay painter's
    // glyph uploads rely on the default alignment, so it is put back.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // With an alignment of 4, a 3-pixel RGB row of 9 bytes would be read as 12, skewing the image
    // and running past the end of the pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (format == TextureFormat::RGBA)
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return name;
}
