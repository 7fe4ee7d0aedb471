// Thin access to libudev: the properties udev keeps for one device and the
// entries of its hardware database.  Nothing here listens to udev events.
#pragma once

#include <map>
#include <string>

using UdevProperties = std::map<std::string, std::string>;

// The properties of the device at a sysfs path (the kernel's uevent values,
// plus what udev's rules stored when its database is there); empty when
// the device is unknown.
UdevProperties UdevPropertiesOfSyspath(const std::string& syspath);

// The hardware database's properties for a modalias
// ("pci:v00008086d00009A49sv...").
UdevProperties UdevHwdbProperties(const std::string& modalias);

// A value of udev's "_ENC" properties decoded: "\xNN" escapes become the
// byte NN, everything else stays.
std::string DecodeUdevEncoded(const std::string& encoded);
