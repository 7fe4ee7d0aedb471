// Attribute files of sysfs: opening one safely, reading it in one go, and
// parsing its bytes.  The power-supply reader is built on these; the
// program's other sysfs readers (DMI, CPU caches) use them too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvsysfs {

// The class directory: $QVBATTERY_POWER_SUPPLY_DIR when set and not
// empty, else /sys/class/power_supply.  Read anew at every call.
std::string PowerSupplyRoot();

// The same, as a view of the environment: valid only until the
// environment changes, so a caller copies it at once.
std::string_view PowerSupplyRootNow();

// --- parsing one attribute's bytes ---------------------------------------

// The text of an attribute: surrounding blanks and the trailing newline
// trimmed.
std::string ParseAttr(std::string_view bytes);
std::string_view TrimAttr(std::string_view bytes);

// A decimal integer (optional sign) and nothing else; nullopt when the
// text is empty, not a number or out of the 64-bit range.
std::optional<int64_t> ParseInt(std::string_view text);

// Firmware text made safe: text that is not valid UTF-8 is taken as
// Latin-1 as a whole; control characters (C0, DEL, C1) dropped, blanks
// trimmed, cut to at most maxBytes at a character boundary.
std::string SanitizeText(std::string_view raw, size_t maxBytes = 255);

// True when every byte of `bytes` belongs to a well-formed UTF-8 sequence
// (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// --- reading ---------------------------------------------------------------

// Reads the attribute at `path` relative to `dirFd` (AT_FDCWD for an
// absolute or working-directory path).  Opened with O_NONBLOCK, so nothing
// ever blocks, and read once into a page: a short answer is the whole
// attribute.  A directory fails the read; an empty answer or a full page
// is checked with fstat, so a FIFO without a writer, /dev/null or an
// endless device (/dev/zero) is a missing attribute, and a regular file
// longer than a page is read on to 64 KiB.  (A FIFO whose writer has
// written, or a device that answers short, gives that answer like a
// file.)  nullopt when missing or when the read fails (ENODEV, ENODATA,
// EAGAIN, EIO ...).  The text is trimmed.
std::optional<std::string> ReadAttrAt(int dirFd, const char* path);

// ReadAttrAt without a string of its own: the trimmed text lies in `page`
// or, for a regular file longer than a page, in `*longer`, and is valid
// until either is used again.
using AttrPage = std::array<char, 4096>;
std::optional<std::string_view> ReadAttrView(int dirFd, const char* path, AttrPage& page, std::string* longer);

// One attribute of an entry directory, as ReadAttrAt.
std::optional<std::string> ReadAttr(const std::string& dir, const char* name);

// A decimal integer attribute; nullopt when missing or not a number.
std::optional<int64_t> ReadInt(const std::string& dir, const char* name);

// Write a value to an attribute (no newline added); false on any failure.
// Refuses anything but an existing regular file, and never follows a link.
bool WriteAttr(const std::string& dir, const char* name, const std::string& value);

// Supplies whose type is Mains, USB or Wireless.
bool IsMainsType(std::string_view type);

} // namespace qvsysfs
