/*
 * Finds the physical disk beneath the root file system and reports its model, serial and firmware.
 * ReadDiskIdentity runs the chain: RootBlockDevice gives a device number, PhysicalDiskDir turns it
 * into a sysfs folder, and DiskIdentityFrom merges udev's properties for that folder with the
 * texts ReadDiskSysfsTexts takes from it. If there is no device number or no folder, the identity
 * stays empty.
 */
#include "sysinfo/DiskInfo.h"

#include "durable/Durable.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// At most maxBytes of UTF-8, not splitting a character; invalid bytes are
// shown as Latin-1 (drive texts are ASCII).
QString CutField(const std::string& raw, size_t maxBytes)
{
    // The text ends at its first NUL; without one, find gives npos and substr keeps it whole.
    std::string s = raw.substr(0, raw.find('\0'));
    if (s.size() > maxBytes) {
        size_t n = maxBytes;
        // Steps back while the first byte to be cut off is a UTF-8 continuation byte. With a limit
        // of 40 and a two-byte character at bytes 39 and 40, n drops to 39 and the whole character
        // goes.
        while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
            --n;
        s.resize(n);
    }
    const QByteArray b = QByteArray::fromStdString(s);
    const QString u = QString::fromUtf8(b);
    return u.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(b) : u;
}

// An empty property counts as missing, so the caller moves on to its next source.
std::optional<std::string> Prop(const UdevProperties& p, const char* key)
{
    const auto it = p.find(key);
    if (it == p.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

// A sysfs attribute with its final newline removed; a regular file only,
// read without following a link at the last step, its first 4 KiB at most.
std::optional<std::string> ReadRawAttr(const std::string& path)
{
    durable::ReadResult r = durable::ReadFile(path, {.followLinks = false, .limit = 4096, .cutAtLimit = true});
    if (!r.Ok())
        return std::nullopt;
    if (!r.data.empty() && r.data.back() == '\n')
        r.data.pop_back();
    return std::move(r.data);
}

// Directory order is unspecified, so the names are sorted to give the same pick at every call. A
// missing or empty folder gives an empty string.
std::string FirstEntry(const fs::path& dir)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (names.empty())
        return {};
    std::sort(names.begin(), names.end());
    return names.front();
}

} // namespace

DiskIdentity DiskIdentityFrom(const UdevProperties& props, const DiskSysfsTexts& sysfs)
{
    DiskIdentity d;
    std::optional<std::string> model;
    if (const auto enc = Prop(props, "ID_MODEL_ENC"))
        model = DecodeUdevEncoded(*enc);
    else if (const auto m = Prop(props, "ID_MODEL"))
        model = m;
    else
        model = sysfs.Model;
    const auto serial = Prop(props, "ID_SERIAL_SHORT") ? Prop(props, "ID_SERIAL_SHORT") : sysfs.Serial;
    const auto firmware = Prop(props, "ID_REVISION") ? Prop(props, "ID_REVISION") : sysfs.Firmware;
    d.Model = CutField(model.value_or(""), 40);
    d.Serial = CutField(serial.value_or(""), 20);
    d.Firmware = CutField(firmware.value_or(""), 8);
    // Compared as optionals, so a missing property is simply unequal to "1" and is never
    // dereferenced.
    d.SmartEnabled = (Prop(props, "ID_ATA_FEATURE_SET_SMART_ENABLED") == std::optional<std::string>("1") || sysfs.Nvme)
                         ? 1
                         : 0;
    return d;
}

DiskSysfsTexts ReadDiskSysfsTexts(const std::string& diskDir)
{
    DiskSysfsTexts t;
    const std::string dev = diskDir + "/device/";
    t.Model = ReadRawAttr(dev + "model");
    t.Serial = ReadRawAttr(dev + "serial");
    // Only a failed read leads to the second path; an attribute that reads as empty counts as
    // found. The same holds for the firmware below.
    if (!t.Serial)
        t.Serial = ReadRawAttr(diskDir + "/serial");
    t.Firmware = ReadRawAttr(dev + "firmware_rev");
    if (!t.Firmware)
        t.Firmware = ReadRawAttr(dev + "rev");
    // Goes by the last part of the path, as in "nvme0n1", so diskDir must not end in a slash.
    t.Nvme = fs::path(diskDir).filename().string().rfind("nvme", 0) == 0;
    return t;
}

std::string PhysicalDiskDir(const std::string& sysRoot, unsigned major, unsigned minor)
{
    std::error_code ec;
    // Resolving the link matters for the climb below: parent_path() must lead to the disk's folder
    // in the device tree, not to dev/block.
    fs::path p = fs::canonical(fs::path(sysRoot) / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec)
        return {};
    // Each step goes to another device; a stacking deeper than this is not
    // a real machine.
    for (int depth = 0; depth < 16; ++depth) {
        // Climbs before looking at "slaves", so that the disk's folder is searched and not the
        // partition's. For dm-0 on sda3, the first pass goes from dm-0 to sda3, and the second
        // climbs to sda, finds no slaves and stops.
        if (fs::exists(p / "partition", ec))
            p = p.parent_path();
        const std::string member = FirstEntry(p / "slaves");
        if (member.empty())
            break;
        const fs::path next = fs::canonical(p / "slaves" / member, ec);
        // A member that cannot be resolved ends the walk with the last folder reached, not with an
        // empty result.
        if (ec)
            break;
        p = next;
    }
    return p.string();
}

std::string RootMountSource(const std::string& mountinfo)
{
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // mount point is field 5; after the " - " separator come the file
    // system type and the source.
    std::istringstream in(mountinfo);
    std::string line, source;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string id, parent, devno, root, point;
        if (!(f >> id >> parent >> devno >> root >> point) || point != "/")
            continue;
        std::string word;
        // The number of optional fields such as "master:1" varies, so the separator is searched
        // for and not counted to. On a line without one, word does not end as "-" and the line is
        // passed over.
        while (f >> word && word != "-") {
        }
        std::string type, src;
        // Overwrites an earlier match, because a later mount on "/" covers the one before it.
        if (word == "-" && (f >> type >> src))
            source = src;
    }
    return source;
}

std::optional<std::pair<unsigned, unsigned>> RootBlockDevice()
{
    struct stat st {};
    if (::stat("/", &st) == 0) {
        const unsigned ma = ::major(st.st_dev), mi = ::minor(st.st_dev);
        std::error_code ec;
        // An anonymous device number has no entry here, which sends the search on to the mount
        // table.
        if (fs::exists("/sys/dev/block/" + std::to_string(ma) + ":" + std::to_string(mi), ec))
            return std::make_pair(ma, mi);
    }
    std::ifstream f("/proc/self/mountinfo");
    std::stringstream text;
    text << f.rdbuf();
    const std::string source = RootMountSource(text.str());
    struct stat dev {};
    // st_rdev is the number of the device that the node stands for; st_dev would be that of the
    // file system holding /dev. Sources that are not paths under /dev, such as "overlay", give
    // none.
    if (source.rfind("/dev/", 0) == 0 && ::stat(source.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode))
        return std::make_pair(unsigned(::major(dev.st_rdev)), unsigned(::minor(dev.st_rdev)));
    return std::nullopt;
}

DiskIdentity ReadDiskIdentity()
{
    const auto dev = RootBlockDevice();
    if (!dev)
        return {};
    const std::string dir = PhysicalDiskDir("/sys", dev->first, dev->second);
    if (dir.empty())
        return {};
    return DiskIdentityFrom(UdevPropertiesOfSyspath(dir), ReadDiskSysfsTexts(dir));
}
