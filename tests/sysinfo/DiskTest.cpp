// The system disk: identity from captured udev property sets and sysfs
// texts, and the walk from the root file system's device to the disk.
#include "sysinfo/DiskInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A "KEY=VALUE" per line file as `udevadm info --query=property` prints it.
UdevProperties ReadProperties(const char* name)
{
    // QV_SYSINFO_DATA has to be a string literal, because it is joined with "/" at compile time.
    QFile f(QStringLiteral(QV_SYSINFO_DATA "/") + QLatin1String(name));
    // ASSERT_TRUE would not compile here, as it returns without a value. A file that does not open
    // is reported as a failure and gives an empty set.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    UdevProperties p;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The split is at the first '=', so a value may hold further ones. Lines without '=' (the
        // empty piece after the last newline among them) and lines with an empty key are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            p[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
    }
    return p;
}

// Writes the text exactly as given, so a caller that wants sysfs's closing newline puts it in the
// string. A failed ASSERT leaves only this helper; the calling test goes on.
void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    QFile f(QString::fromStdString(path.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qsizetype(text.size()));
}

} // namespace

TEST(DiskIdentity, SataDiskFromUdev)
{
    // The model keeps the drive's spaces (ID_MODEL_ENC) and is cut to 40.
    const DiskIdentity d = DiskIdentityFrom(ReadProperties("udev_sata.txt"), {});
    EXPECT_EQ(d.Model, QStringLiteral("Samsung SSD 860 EVO 500GB               "));
    // The name has 25 characters, so 15 of the drive's padding spaces stay.
    EXPECT_EQ(d.Model.size(), 40);
    EXPECT_EQ(d.Serial, QStringLiteral("S3Z2NB0K123456A"));
    EXPECT_EQ(d.Firmware, QStringLiteral("RVT04B6Q"));
    EXPECT_EQ(d.SmartEnabled, 1);
}

TEST(DiskIdentity, SmartSupportedButDisabled)
{
    UdevProperties p = ReadProperties("udev_sata.txt");
    // The set still holds the rest of the SATA disk's properties, so this value alone turns the 1
    // of the test before into 0.
    p["ID_ATA_FEATURE_SET_SMART_ENABLED"] = "0";
    EXPECT_EQ(DiskIdentityFrom(p, {}).SmartEnabled, 0);
    // The sysfs texts are empty, so the model now has to come from another udev property, one with
    // underscores for the spaces and no padding.
    p.erase("ID_MODEL_ENC");
    EXPECT_EQ(DiskIdentityFrom(p, {}).Model, QStringLiteral("Samsung_SSD_860_EVO_500GB"));
}

TEST(DiskIdentity, NvmeDisk)
{
    DiskSysfsTexts sysfs;
    sysfs.Nvme = true;
    // Both sources give a model here, which fixes their order: udev first, sysfs only where udev
    // has nothing.
    sysfs.Model = "ignored: udev has the model";
    const DiskIdentity d = DiskIdentityFrom(ReadProperties("udev_nvme.txt"), sysfs);
    EXPECT_EQ(d.Model, QStringLiteral("Samsung SSD 970 EVO Plus 1TB"));
    EXPECT_EQ(d.Serial, QStringLiteral("S4EWNX0R654321"));
    EXPECT_EQ(d.Firmware, QStringLiteral("2B2QEXM7"));
    EXPECT_EQ(d.SmartEnabled, 1); // the health log is always there
}

TEST(DiskIdentity, DiskWithoutDataFallsBackToSysfs)
{
    const UdevProperties p = ReadProperties("udev_nodata.txt");
    // With neither source the texts are empty and SMART counts as off; nothing fails.
    DiskIdentity d = DiskIdentityFrom(p, {});
    EXPECT_TRUE(d.Model.isEmpty());
    EXPECT_TRUE(d.Serial.isEmpty());
    EXPECT_TRUE(d.Firmware.isEmpty());
    EXPECT_EQ(d.SmartEnabled, 0);

    DiskSysfsTexts sysfs;
    sysfs.Model = "QEMU HARDDISK   ";
    // Longer than the 20 characters a serial may have: "QM00001-" is 8, "serial-" makes 15, and
    // "longe" fills it up.
    sysfs.Serial = "QM00001-serial-longer-than-twenty";
    sysfs.Firmware = "2.5+";
    d = DiskIdentityFrom(p, sysfs);
    EXPECT_EQ(d.Model, QStringLiteral("QEMU HARDDISK   ")); // not trimmed
    EXPECT_EQ(d.Serial, QStringLiteral("QM00001-serial-longe"));
    EXPECT_EQ(d.Firmware, QStringLiteral("2.5+"));
    EXPECT_EQ(d.SmartEnabled, 0);
}

TEST(DiskIdentity, DecodeEncodedValues)
{
    // Each \x with two hex digits becomes one character, 20 a space and 2f a slash. The doubled
    // backslashes are C++ escapes; the function sees single ones.
    EXPECT_EQ(DecodeUdevEncoded("A\\x20B\\x2fC"), "A B/C");
    // An escape cut short, or one whose digits are not hexadecimal, stays in the text as it is, so
    // damaged input loses nothing.
    EXPECT_EQ(DecodeUdevEncoded("end\\x2"), "end\\x2");
    EXPECT_EQ(DecodeUdevEncoded("bad\\xZZ"), "bad\\xZZ");
}

TEST(DiskSysfs, NvmeAndScsiTexts)
{
    QTemporaryDir tmp;
    const fs::path nvme = fs::path(tmp.path().toStdString()) / "nvme0n1";
    // 28 characters, 12 spaces and a newline. Only the newline may go: the padding is still there
    // in the text read back.
    Write(nvme / "device/model", "Samsung SSD 970 EVO Plus 1TB            \n");
    Write(nvme / "device/serial", "S4EWNX0R654321      \n");
    Write(nvme / "device/firmware_rev", "2B2QEXM7\n");
    DiskSysfsTexts t = ReadDiskSysfsTexts(nvme.string());
    EXPECT_TRUE(t.Nvme);
    EXPECT_EQ(t.Model, "Samsung SSD 970 EVO Plus 1TB            ");
    EXPECT_EQ(t.Serial, "S4EWNX0R654321      ");
    EXPECT_EQ(t.Firmware, "2B2QEXM7");

    const fs::path sda = fs::path(tmp.path().toStdString()) / "sda";
    Write(sda / "device/model", "Samsung SSD 860 \n");
    // The firmware attribute is called rev here and firmware_rev in the NVMe tree; both end up in
    // Firmware.
    Write(sda / "device/rev", "4B6Q\n");
    t = ReadDiskSysfsTexts(sda.string());
    EXPECT_FALSE(t.Nvme);
    EXPECT_EQ(t.Model, "Samsung SSD 860 ");
    EXPECT_EQ(t.Firmware, "4B6Q");
    // A missing attribute is no value at all, not an empty text, so a caller can tell the two
    // apart.
    EXPECT_FALSE(t.Serial.has_value());

    // virtio: the serial is the disk's own attribute.
    const fs::path vda = fs::path(tmp.path().toStdString()) / "vda";
    // This file has no newline at its end, and the text must still come back whole. The device
    // directory exists but is empty, so the serial can only come from the disk's own directory.
    Write(vda / "serial", "241111491892148844");
    fs::create_directories(vda / "device");
    t = ReadDiskSysfsTexts(vda.string());
    EXPECT_EQ(t.Serial, "241111491892148844");
    EXPECT_FALSE(t.Model.has_value());
}

TEST(DiskSysfs, AttributeThatIsAFifoIsNotRead)
{
    QTemporaryDir tmp;
    const fs::path disk = fs::path(tmp.path().toStdString()) / "sdz";
    fs::create_directories(disk / "device");
    // A blocking open of a FIFO for reading waits for a writer, and none ever comes, so a reader
    // that opened it that way would hang the test. Mode 0600 lets the owner read it, so
    // permissions are not what keeps it unread.
    ASSERT_EQ(::mkfifo((disk / "device/model").c_str(), 0600), 0);
    const DiskSysfsTexts t = ReadDiskSysfsTexts(disk.string()); // returns at once
    EXPECT_FALSE(t.Model.has_value());
}

// A sysfs tree: sda with partitions, nvme0n1, an md array over sdb1 and
// sdc1, an LVM volume (dm-1) over a LUKS mapping (dm-0) over nvme0n1p3.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::path(tmp_.path().toStdString());
        const fs::path dev = root_ / "devices";
        Disk(dev / "pci0000:00/0000:00:17.0/ata1/block/sda", {"sda1", "sda2"});
        Disk(dev / "pci0000:00/0000:00:17.0/ata2/block/sdb", {"sdb1"});
        Disk(dev / "pci0000:00/0000:00:17.0/ata3/block/sdc", {"sdc1"});
        Disk(dev / "pci0000:00/0000:3d:00.0/nvme/nvme0/nvme0n1", {"nvme0n1p1", "nvme0n1p3"});
        const fs::path virt = dev / "virtual/block";
        fs::create_directories(virt / "md0/slaves");
        // Linked in the order sdc1, sdb1, so that a walk that took the first link made would end
        // at sdc instead of the expected sdb.
        Link(virt / "md0/slaves/sdc1", dev / "pci0000:00/0000:00:17.0/ata3/block/sdc/sdc1");
        Link(virt / "md0/slaves/sdb1", dev / "pci0000:00/0000:00:17.0/ata2/block/sdb/sdb1");
        fs::create_directories(virt / "md0/md0p1");
        // The array has a partition of its own: the walk has to go up to md0 before it can go down
        // through md0's slaves.
        Write(virt / "md0/md0p1/partition", "1\n");
        fs::create_directories(virt / "dm-0/slaves");
        Link(virt / "dm-0/slaves/nvme0n1p3", dev / "pci0000:00/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p3");
        fs::create_directories(virt / "dm-1/slaves");
        Link(virt / "dm-1/slaves/dm-0", virt / "dm-0");
        fs::create_directories(virt / "loop0/slaves");

        // Has to exist before the first Number, since making a symlink does not create its parent
        // directory.
        fs::create_directories(root_ / "dev/block");
        Number("8:0", dev / "pci0000:00/0000:00:17.0/ata1/block/sda");
        Number("8:2", dev / "pci0000:00/0000:00:17.0/ata1/block/sda/sda2");
        Number("259:3", dev / "pci0000:00/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p3");
        Number("9:0", virt / "md0");
        Number("259:9", virt / "md0/md0p1");
        Number("253:1", virt / "dm-1");
        Number("7:0", virt / "loop0");
    }
    // Lays out a disk as sysfs does: the partitions are directories inside the disk's own, each
    // marked by a "partition" file, and slaves is empty because nothing lies beneath a real disk.
    void Disk(const fs::path& disk, std::initializer_list<const char*> parts)
    {
        fs::create_directories(disk / "slaves");
        for (const char* p : parts) {
            fs::create_directories(disk / p);
            Write(disk / p / "partition", "1\n");
        }
    }
    // The link's place comes first and its target second, the reverse of create_directory_symlink.
    void Link(const fs::path& at, const fs::path& target) { fs::create_directory_symlink(target, at); }
    void Number(const char* mm, const fs::path& target) { Link(root_ / "dev/block" / mm, target); }
    // The disk found for a device number, as a path from the tree's root, so the expected values
    // do not depend on the temporary directory's name.
    std::string Disk(unsigned major, unsigned minor) const
    {
        const std::string d = PhysicalDiskDir(root_.string(), major, minor);
        // The root is made canonical because the temporary directory may itself be reached through
        // a symlink, and the result would then not start with root_. A path outside the tree is
        // returned whole, which shows it in the failure message.
        const std::string base = fs::canonical(root_).string();
        return d.rfind(base, 0) == 0 ? d.substr(base.size()) : d;
    }

    // Owns the tree and removes it at the end of each test; root_ is just its path.
    QTemporaryDir tmp_;
    fs::path root_;
};

// 253:1 takes the longest way: dm-1 has the slave dm-0, that one has nvme0n1p3, which is a
// partition, so the walk goes up to nvme0n1, whose slaves directory is empty. loop0 has no slaves
// either and is its own answer.
TEST_F(FakeSysfs, UpFromPartitionsDownThroughStacks)
{
    struct Case {
        unsigned major, minor;
        const char* disk;
    } cases[] = {
        {8, 0, "/devices/pci0000:00/0000:00:17.0/ata1/block/sda"},
        {8, 2, "/devices/pci0000:00/0000:00:17.0/ata1/block/sda"},
        {259, 3, "/devices/pci0000:00/0000:3d:00.0/nvme/nvme0/nvme0n1"},
        {9, 0, "/devices/pci0000:00/0000:00:17.0/ata2/block/sdb"},   // md: first member by name
        {259, 9, "/devices/pci0000:00/0000:00:17.0/ata2/block/sdb"}, // a partition of the array
        {253, 1, "/devices/pci0000:00/0000:3d:00.0/nvme/nvme0/nvme0n1"}, // LVM on LUKS on nvme
        {7, 0, "/devices/virtual/block/loop0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Disk(c.major, c.minor), c.disk) << c.major << ":" << c.minor;
    // No link 1:1 exists under dev/block; an unknown number gives an empty path.
    EXPECT_EQ(PhysicalDiskDir(root_.string(), 1, 1), "");
}

TEST(RootMount, SourceOfTheRootLine)
{
    // The fifth field is the mount point; the fourth is "/" in all three lines and must not be
    // taken for it. The root line also has the optional field shared:1, so the source has to be
    // found from the lone "-" and not by a fixed column.
    const std::string info = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "28 1 0:33 / / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,ssd,subvol=/@\n"
                             "30 28 0:34 / /home rw - btrfs /dev/nvme0n1p2 rw\n";
    EXPECT_EQ(RootMountSource(info), "/dev/nvme0n1p2");
    // Of two mounts on "/" the later one counts, as it lies on top of the earlier.
    EXPECT_EQ(RootMountSource("1 0 254:0 / / rw - ext4 /dev/vda rw\n2 1 0:5 / / rw - overlay overlay rw\n"),
              "overlay");
    EXPECT_EQ(RootMountSource("22 1 0:21 / /proc rw - proc proc rw\n"), "");
}
