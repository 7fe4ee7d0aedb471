// Operating-system detection.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// True when the power-supply class directory (qvsysfs::PowerSupplyRoot())
// exists and can be read: the battery library can work.
bool IsNTClass();
bool IsNTClassAt(const std::string& dir);

// "<PRETTY_NAME> Ver. <kernel release>", e.g.
// "Debian GNU/Linux 12 (bookworm) Ver. 6.1.0-18-amd64", whole (the start-up
// cuts it to 255 bytes as it fills the system information).
// PRETTY_NAME comes from /etc/os-release, else /usr/lib/os-release, else
// "Linux".
QString DetectOSName();

// PRETTY_NAME of an os-release text, unquoted and unescaped as the format
// says; empty when the key is missing.
QString ParseOsReleasePrettyName(const QByteArray& content);
// One os-release value (the text after "=") unquoted and unescaped.
QString UnquoteOsReleaseValue(const QByteArray& raw);
// The OS name from its parts ("Linux" when prettyName is empty).
QString ComposeOSName(const QString& prettyName, const QString& kernelRelease);
