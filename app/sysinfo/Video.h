// The display facts: OpenGL renderer and version, the shading language
// version, the display adapter's name and the primary screen's size.
#pragma once

#include <QString>

#include "sysinfo/Udev.h"

struct OpenGLStrings {
    QString Renderer; // GL_RENDERER, cut to 255 bytes
    QString Version;  // GL_VERSION, cut to 255 bytes
    QString ShadingLanguage; // GL_SHADING_LANGUAGE_VERSION as it came
};

// The strings of a temporary OpenGL context on an offscreen surface; the
// context and surface are released before it returns.  Empty texts when
// no context can be made.  Needs the GUI application and its thread.
OpenGLStrings QueryOpenGLStrings();

// The shading language version as major "." minor in decimal ("4.60",
// "1.10"), read from the first "N.N" of the version text ("OpenGL ES GLSL
// ES 3.20" gives "3.20"); "0.0" for an empty or unreadable text.
QString ShaderVersionText(const QString& shadingLanguageVersion);

// The adapter's name from its udev or hardware-database properties:
// ID_VENDOR_FROM_DATABASE and ID_MODEL_FROM_DATABASE joined by a space;
// one of them alone when the other is missing; else "vendor:device" of
// the PCI ids ("8086:9a49"); empty without ids.
QString AdapterNameFrom(const UdevProperties& props, const QString& vendorId, const QString& deviceId);

// The name of the PCI device behind a DRM card folder (/sys/class/drm/card0):
// its udev properties, else the hardware database by its modalias, else
// its ids.  Empty when the card has no device.
QString ReadAdapterName(const QString& drmCardDir);

// "<width>x<height>" of the primary screen in device pixels; empty
// without a screen.
QString PrimaryScreenResolution();
