// Reading the kernel's power_supply class directory.  Internal to the
// library and shared with the program's power-status layer, so the
// attribute quirks are handled in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvsysfs {

// The class directory: $QVBATTERY_POWER_SUPPLY_DIR when set and not
// empty, else /sys/class/power_supply.  Read anew at every call.
std::string PowerSupplyRoot();

// Names of the entries of a class directory, sorted by name.
std::vector<std::string> ListEntries(const std::string& root);

// One attribute of an entry directory, with surrounding blanks and the
// trailing newline trimmed.  A missing attribute or a failed read
// (ENODEV, ENODATA, EAGAIN, ...) gives nullopt.
std::optional<std::string> ReadAttr(const std::string& dir, const char* name);

// A decimal integer attribute; nullopt when missing or not a number.
std::optional<int64_t> ReadInt(const std::string& dir, const char* name);

// Firmware text made safe: non-printable bytes and invalid UTF-8 dropped,
// blanks trimmed, cut to at most maxBytes at a character boundary.
std::string SanitizeText(const std::string& raw, size_t maxBytes = 255);

// Write a value to an attribute (no newline added); false on any failure.
bool WriteAttr(const std::string& dir, const char* name, const std::string& value);

// Supplies whose type is Mains, USB or Wireless.
bool IsMainsType(const std::string& type);

} // namespace qvsysfs
