// The computer's maker and model from the firmware's DMI tables, as the
// kernel shows them in /sys/class/dmi/id.
#pragma once

#include <QString>

struct MachineIdentity {
    QString Manufacturer; // sys_vendor
    QString Model;        // product_name
};

// sys_vendor and product_name of a DMI folder, blanks around them trimmed,
// cut to 255 bytes; a missing folder or file gives empty texts.
MachineIdentity ReadDmiIdentity(const QString& dmiDir);

// The folder of this machine: /sys/class/dmi/id.
MachineIdentity ReadMachineIdentity();
