// Power-supply class trees for the tests, built in a temporary folder from
// a table of entries and attributes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvtest {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Entry {
    std::string name;
    Attributes attributes;
};

// Typical entries.
Entry Mains(bool online, const std::string& name = "AC");
Entry UsbSupply(bool online, const std::string& name = "ucsi-source-psy-USBC000:001");
Entry LaptopBat0();   // energy units, everything present, discharging
Entry LaptopBat1();   // energy units, second bay
Entry ThreeQuarterBattery(const std::string& name = "BAT0"); // energy units, discharging at 75 %
Entry ChargeUnitsBattery(const std::string& name = "BAT0"); // µAh only
Entry CapacityOnlyBattery(const std::string& name = "BAT0");
Entry EmptyBay(const std::string& name = "BAT1");
Entry Peripheral(const std::string& name = "hid-0018:046D:4051.0001-battery");

// Asks FixtureTree for entries laid out as sysfs lays them out: each a
// symbolic link in the class folder to a directory in a devices folder.
struct LinkedEntries {};

class FixtureTree {
public:
    // Writes the entries (in the order given) into a new folder, each a
    // directory.  Values get a trailing newline when `trailingNewline` is
    // set, as on sysfs.
    explicit FixtureTree(const std::vector<Entry>& entries, bool trailingNewline = true,
                         const std::string& folderName = "");
    // The same with each entry a link to its directory (LinkedEntries).
    FixtureTree(LinkedEntries, const std::vector<Entry>& entries);
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string EntryDir(const std::string& entry) const { return root_ + "/" + entry; }

    // Points the library at this tree (QVBATTERY_POWER_SUPPLY_DIR).
    void Use() const;

    void Set(const std::string& entry, const std::string& attr, const std::string& value) const;
    void Remove(const std::string& entry, const std::string& attr) const;
    void RemoveEntry(const std::string& entry) const;
    void AddEntry(const Entry& e) const;
    std::string Read(const std::string& entry, const std::string& attr) const;
    // Puts a FIFO (no writer) or an empty directory where an attribute is.
    void MakeFifo(const std::string& entry, const std::string& attr) const;
    void MakeDirectory(const std::string& entry, const std::string& attr) const;
    // Puts a symbolic link to `target` where an attribute is.
    void MakeLink(const std::string& entry, const std::string& attr, const std::string& target) const;
    void RenameEntry(const std::string& from, const std::string& to) const;
    // Points the link `entry` (LinkedEntries) at the directory of the link
    // `other`, as one replacing step.
    void RepointEntry(const std::string& entry, const std::string& other) const;

private:
    std::string base_;  // the temporary folder
    std::string root_;  // the class directory inside it
    bool newline_;
    bool linked_ = false; // entries are links into base_/devices
};

// Removes a folder and everything in it.
void RemoveTree(const std::string& path);

// Entry with an attribute replaced, added (value set) or removed (nullptr).
Entry With(Entry e, const std::string& attr, const char* value);

} // namespace qvtest
