/*
 * Reads two attribute files of a DMI folder as sanitized text of limited length; an attribute that
 * cannot be read becomes an empty string, with no error reported.
 */
#include "sysinfo/Dmi.h"

#include "core/qvTypes.h"

#include "PowerSupplySysfs.h"

namespace {

QString Attr(const std::string& dir, const char* name)
{
    const auto v = qvsysfs::ReadAttr(dir, name);
    return v ? CutTo255(QString::fromStdString(qvsysfs::SanitizeText(*v))) : QString();
}

} // namespace

MachineIdentity ReadDmiIdentity(const QString& dmiDir)
{
    const std::string dir = dmiDir.toStdString();
    return {Attr(dir, "sys_vendor"), Attr(dir, "product_name")};
}

MachineIdentity ReadMachineIdentity()
{
    return ReadDmiIdentity(QStringLiteral("/sys/class/dmi/id"));
}
