// Identity of the disk that holds the root file system: model, serial and
// firmware revision from udev's properties (filled from the drive's own
// identify data), else from sysfs.  No raw device is opened and no special
// rights are needed.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "sysinfo/Udev.h"

struct DiskIdentity {
    uint8_t SmartEnabled = 0;
    QString Model;    // at most 40 bytes
    QString Serial;   // at most 20 bytes
    QString Firmware; // at most 8 bytes
};

// The sysfs attributes of a disk, each as read with only the final newline
// removed (drives pad these texts with spaces, and the spaces stay).
struct DiskSysfsTexts {
    std::optional<std::string> Model;    // device/model
    std::optional<std::string> Serial;   // device/serial, else the disk's own serial (virtio)
    std::optional<std::string> Firmware; // device/firmware_rev (NVMe), else device/rev (SCSI)
    bool Nvme = false;                   // an NVMe namespace (its health log is always there)
};

// The identity from a disk's udev properties and sysfs texts:
//  Model: ID_MODEL_ENC decoded (the drive's text with its spaces), else
//    ID_MODEL, else sysfs; Serial: ID_SERIAL_SHORT, else sysfs; Firmware:
//    ID_REVISION, else sysfs.  Texts are not trimmed, only cut to the
//    field length (40, 20, 8 bytes) at a character boundary.
//  SmartEnabled: 1 when ID_ATA_FEATURE_SET_SMART_ENABLED is "1" (S.M.A.R.T.
//    supported and enabled) or the disk is NVMe.
DiskIdentity DiskIdentityFrom(const UdevProperties& props, const DiskSysfsTexts& sysfs);

// The sysfs texts of a disk folder (…/block/sda).
DiskSysfsTexts ReadDiskSysfsTexts(const std::string& diskDir);

// The sysfs folder of the physical disk under the block device MAJ:MIN:
// sysRoot + "/dev/block/MAJ:MIN" resolved, then up from a partition to its
// disk and down through device-mapper and md (the "slaves" folder, first
// member by name) to the first physical member.  Empty when the device is
// not in sysfs.
std::string PhysicalDiskDir(const std::string& sysRoot, unsigned major, unsigned minor);

// The source device of the root mount in a mountinfo text ("/dev/vda1");
// empty when "/" has no mount line.  The last line for "/" wins.
std::string RootMountSource(const std::string& mountinfo);

// The block device number (major, minor) holding "/": stat's st_dev when
// sysfs knows it, else the root mount's source device (btrfs and other
// file systems with an anonymous device number).
std::optional<std::pair<unsigned, unsigned>> RootBlockDevice();

// The identity of the disk holding "/" on this machine; empty fields and
// SmartEnabled 0 when it cannot be found.
DiskIdentity ReadDiskIdentity();
