/*
 * Gathers display facts from three separate sources: a throwaway OpenGL context, the sysfs and
 * udev data of a graphics card, and Qt's primary screen. The functions share no state, and a
 * source that is not available yields empty text instead of an error. AdapterNameFrom and
 * ShaderVersionText only work on values passed in, so they need neither a card nor a context.
 */
#include "sysinfo/Video.h"

#include "core/qvTypes.h"

#include "PowerSupplySysfs.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>
#include <QScreen>

#include <filesystem>

namespace {

QString GLText(QOpenGLFunctions* f, GLenum name)
{
    const GLubyte* s = f->glGetString(name);
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// "0x8086" -> "8086".
QString PciId(const std::optional<std::string>& v)
{
    if (!v)
        return {};
    QString s = QString::fromStdString(*v).trimmed().toLower();
    if (s.startsWith(QStringLiteral("0x")))
        s = s.mid(2);
    return s;
}

} // namespace

OpenGLStrings QueryOpenGLStrings()
{
    OpenGLStrings out;
    QOffscreenSurface surface;
    surface.create();
    if (!surface.isValid())
        return out;
    QOpenGLContext context;
    // The GL functions answer for the context that is current, so both steps must succeed before
    // any string is asked for.
    if (!context.create() || !context.makeCurrent(&surface))
        return out;
    QOpenGLFunctions* f = context.functions();
    out.Renderer = CutTo255(GLText(f, GL_RENDERER));
    out.Version = CutTo255(GLText(f, GL_VERSION));
    // A 1.x context has no shading language; its query is an error that
    // leaves a null answer, so the error flag is cleared after it.
    out.ShadingLanguage = GLText(f, GL_SHADING_LANGUAGE_VERSION);
    while (f->glGetError() != GL_NO_ERROR) {
    }
    // The context is declared after the surface and so is destroyed first, by then no longer
    // current.
    context.doneCurrent();
    return out;
}

QString ShaderVersionText(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QStringLiteral("0.0");
    bool okMajor = false, okMinor = false;
    const uint major = m.captured(1).toUInt(&okMajor);
    // Kept as text because its zeros count: "4.60" must not become "4.6", nor "4.05" become "4.5".
    const QString minor = m.captured(2);
    minor.toUInt(&okMinor);
    // A number too long for uint or a minor part of more than three digits is taken as unreadable,
    // so "1.2345" gives "0.0".
    if (!okMajor || !okMinor || minor.size() > 3)
        return QStringLiteral("0.0");
    return QString::number(major) + QLatin1Char('.') + minor;
}

QString AdapterNameFrom(const UdevProperties& props, const QString& vendorId, const QString& deviceId)
{
    auto get = [&](const char* key) {
        const auto it = props.find(key);
        return it == props.end() ? QString() : QString::fromStdString(it->second).trimmed();
    };
    const QString vendor = get("ID_VENDOR_FROM_DATABASE");
    const QString model = get("ID_MODEL_FROM_DATABASE");
    if (!vendor.isEmpty() && !model.isEmpty())
        return vendor + QLatin1Char(' ') + model;
    // At most one of the two is filled here, so joining them gives that one without a stray space.
    if (!vendor.isEmpty() || !model.isEmpty())
        return vendor + model;
    if (vendorId.isEmpty() || deviceId.isEmpty())
        return {};
    return vendorId + QLatin1Char(':') + deviceId;
}

QString ReadAdapterName(const QString& drmCardDir)
{
    std::error_code ec;
    // Resolves the "device" link to the real device folder; a card without one sets ec and ends
    // with an empty name.
    const std::filesystem::path dev =
        std::filesystem::canonical(std::filesystem::path(drmCardDir.toStdString()) / "device", ec);
    if (ec)
        return {};
    const std::string dir = dev.string();
    UdevProperties props = UdevPropertiesOfSyspath(dir);
    // One of the two names is enough to skip the hardware database. When it is asked, its values
    // replace those of the same key.
    if (!props.count("ID_VENDOR_FROM_DATABASE") && !props.count("ID_MODEL_FROM_DATABASE")) {
        // Without udev's database (a container, an early boot) the hardware
        // database itself names the device.
        if (const auto alias = qvsysfs::ReadAttr(dir, "modalias"))
            for (const auto& [k, v] : UdevHwdbProperties(*alias))
                props[k] = v;
    }
    return AdapterNameFrom(props, PciId(qvsysfs::ReadAttr(dir, "vendor")), PciId(qvsysfs::ReadAttr(dir, "device")));
}

QString PrimaryScreenResolution()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Qt's geometry is in device-independent pixels: 1536x864 at a ratio of 1.25 gives 1920x1080.
    const QSize px = screen->geometry().size() * screen->devicePixelRatio();
    return QStringLiteral("%1x%2").arg(px.width()).arg(px.height());
}
