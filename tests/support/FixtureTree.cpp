/*
 * Builds throwaway power-supply class folders on disk and changes them while a test runs. The free
 * functions at the top return entries as plain name and attribute tables; a FixtureTree
 * constructor makes a temporary folder and passes each entry to AddEntry, which makes its
 * directory and writes the attributes through Set. The other methods then work on the real files
 * below root_, so nothing is cached and a reader sees a change at its next read. Steps that build
 * or replace something throw std::runtime_error on failure, while the removals and Read report
 * nothing. The destructor deletes base_, which holds the class folder and, for linked trees, the
 * devices folder.
 */
#include "FixtureTree.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

Entry Mains(bool online, const std::string& name)
{
    return {name, {{"type", "Mains"}, {"online", online ? "1" : "0"}}};
}

Entry UsbSupply(bool online, const std::string& name)
{
    return {name, {{"type", "USB"}, {"scope", "Unknown"}, {"online", online ? "1" : "0"}}};
}

// The figures agree with each other: 43200000 of 48000000 µWh is the 90 in capacity. Against the
// design value of 57000000 the full charge is about 84 %. Temp counts tenths of a degree, so 301
// is 30.1 °C. Change one figure and the related ones must follow.
Entry LaptopBat0()
{
    return {"BAT0",
            {{"type", "Battery"},
             {"present", "1"},
             {"status", "Discharging"},
             {"technology", "Li-ion"},
             {"model_name", "5B10W13930"},
             {"manufacturer", "SMP"},
             {"serial_number", "1234"},
             {"cycle_count", "187"},
             {"energy_full_design", "57000000"},
             {"energy_full", "48000000"},
             {"energy_now", "43200000"},
             {"power_now", "9876000"},
             {"voltage_min_design", "11520000"},
             {"voltage_now", "12285000"},
             {"capacity", "90"},
             {"capacity_level", "Normal"},
             {"temp", "301"},
             {"manufacture_year", "2021"},
             {"manufacture_month", "11"},
             {"manufacture_day", "23"},
             {"charge_behaviour", "[auto] inhibit-charge force-discharge"}}};
}

// Here 16100000 of 23000000 gives the 70 in capacity. Unlike BAT0 it has no temperature,
// manufacture date or charge_behaviour, so a reader meets both kinds in one tree.
Entry LaptopBat1()
{
    return {"BAT1",
            {{"type", "Battery"},
             {"present", "1"},
             {"status", "Discharging"},
             {"technology", "Li-poly"},
             {"model_name", "01AV419"},
             {"manufacturer", "LGC"},
             {"serial_number", "S77"},
             {"cycle_count", "12"},
             {"energy_full_design", "24000000"},
             {"energy_full", "23000000"},
             {"energy_now", "16100000"},
             {"power_now", "4000000"},
             {"voltage_min_design", "11400000"},
             {"voltage_now", "11900000"},
             {"capacity", "70"},
             {"capacity_level", "Normal"}}};
}

// 36000000 of 48000000 is 75 %, but of the design value it would be 72 %, so a result shows which
// base was used. At 12000000 µW the charge lasts 3 hours.
Entry ThreeQuarterBattery(const std::string& name)
{
    return {name,
            {{"type", "Battery"},
             {"present", "1"},
             {"status", "Discharging"},
             {"technology", "Li-ion"},
             {"capacity", "75"},
             {"energy_full_design", "50000000"},
             {"energy_full", "48000000"},
             {"energy_now", "36000000"},
             {"power_now", "12000000"},
             {"voltage_now", "11400000"},
             {"voltage_min_design", "10800000"},
             {"cycle_count", "12"},
             {"model_name", "Test Cell"},
             {"manufacturer", "Quorvel"},
             {"serial_number", "1234"}}};
}

Entry ChargeUnitsBattery(const std::string& name)
{
    return {name,
            {{"type", "Battery"},
             {"present", "1"},
             {"status", "Discharging"},
             {"technology", "Li-poly"},
             {"model_name", "DELL 7FJ9"},
             {"manufacturer", "SWD-ATL3.618"},
             {"serial_number", "3D71"},
             {"charge_full_design", "5000000"},
             {"charge_full", "4500000"},
             {"charge_now", "2250000"},
             {"current_now", "1500000"},
             {"voltage_min_design", "11100000"},
             {"voltage_now", "11800000"},
             {"capacity", "50"}}};
}

// Has no present attribute either, so a reader cannot rely on finding one.
Entry CapacityOnlyBattery(const std::string& name)
{
    return {name, {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "42"}}};
}

Entry EmptyBay(const std::string& name)
{
    return {name, {{"type", "Battery"}, {"present", "0"}, {"technology", "Unknown"}}};
}

// The scope "Device" is what sets this apart from a system battery; type and present read the
// same.
Entry Peripheral(const std::string& name)
{
    return {name,
            {{"type", "Battery"},
             {"scope", "Device"},
             {"present", "1"},
             {"status", "Discharging"},
             {"model_name", "Wireless Mouse M325"},
             {"capacity", "80"},
             {"online", "1"}}};
}

// Works on its own copy of the entry, so calls can be nested around one of the typical entries.
// Only the first attribute of that name is touched.
Entry With(Entry e, const std::string& attr, const char* value)
{
    for (auto it = e.attributes.begin(); it != e.attributes.end(); ++it) {
        if (it->first == attr) {
            if (value)
                it->second = value;
            else
                e.attributes.erase(it);
            // Returning at once matters: after the erase the iterator is no longer valid and the
            // loop must not advance it.
            return e;
        }
    }
    if (value)
        e.attributes.emplace_back(attr, value);
    return e;
}

static void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // A file that could not be opened leaves the stream failed, so the test below catches that as
    // well.
    f << content;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// Delegates with no entries first, so base_ and root_ exist before the devices folder is made.
// linked_ must be set before the first AddEntry, which chooses the layout by it.
FixtureTree::FixtureTree(LinkedEntries, const std::vector<Entry>& entries) : FixtureTree({})
{
    linked_ = true;
    const std::string devices = base_ + "/devices";
    if (mkdir(devices.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + devices);
    for (const Entry& e : entries)
        AddEntry(e);
}

FixtureTree::FixtureTree(const std::vector<Entry>& entries, bool trailingNewline, const std::string& folderName)
    : newline_(trailingNewline)
{
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbattery-test.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    root_ = base_ + "/" + (folderName.empty() ? "power_supply" : folderName);
    if (mkdir(root_.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + root_);
    for (const Entry& e : entries)
        AddEntry(e);
}

FixtureTree::~FixtureTree()
{
    RemoveTree(base_);
}

// Changes the environment of the whole process, and the destructor does not put it back;
// RestoresProcessState can.
void FixtureTree::Use() const
{
    setenv("QVBATTERY_POWER_SUPPLY_DIR", root_.c_str(), 1);
}

void FixtureTree::AddEntry(const Entry& e) const
{
    const std::string dir = linked_ ? base_ + "/devices/" + e.name : EntryDir(e.name);
    if (mkdir(dir.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + dir);
    // The link is relative to the class folder: root_/BAT0 holds ../devices/BAT0, which is
    // base_/devices/BAT0. It has to exist before the loop below, because Set writes through the
    // entry's path in root_.
    if (linked_ && symlink(("../devices/" + e.name).c_str(), EntryDir(e.name).c_str()) != 0)
        throw std::runtime_error("cannot link " + e.name);
    for (const auto& [attr, value] : e.attributes)
        Set(e.name, attr, value);
}

void FixtureTree::Set(const std::string& entry, const std::string& attr, const std::string& value) const
{
    WriteFile(EntryDir(entry) + "/" + attr, newline_ ? value + "\n" : value);
}

// The result is ignored, so removing an absent attribute is no error.
void FixtureTree::Remove(const std::string& entry, const std::string& attr) const
{
    std::remove((EntryDir(entry) + "/" + attr).c_str());
}

// In a linked tree this removes just the link; the directory under devices stays.
void FixtureTree::RemoveEntry(const std::string& entry) const
{
    RemoveTree(EntryDir(entry));
}

// A missing file and an empty one both give an empty string. The newline added by Set is part of
// the result.
std::string FixtureTree::Read(const std::string& entry, const std::string& attr) const
{
    std::ifstream f(EntryDir(entry) + "/" + attr, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void FixtureTree::MakeFifo(const std::string& entry, const std::string& attr) const
{
    const std::string path = EntryDir(entry) + "/" + attr;
    // mkfifo fails on an existing name, so the attribute goes first; MakeDirectory and MakeLink do
    // the same.
    std::remove(path.c_str());
    if (mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("cannot create the FIFO " + path);
}

void FixtureTree::MakeDirectory(const std::string& entry, const std::string& attr) const
{
    const std::string path = EntryDir(entry) + "/" + attr;
    std::remove(path.c_str());
    if (mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot create " + path);
}

void FixtureTree::MakeLink(const std::string& entry, const std::string& attr, const std::string& target) const
{
    const std::string path = EntryDir(entry) + "/" + attr;
    std::remove(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot create the link " + path);
}

// In a linked tree the link is renamed and still leads to the directory with the old name.
void FixtureTree::RenameEntry(const std::string& from, const std::string& to) const
{
    if (std::rename(EntryDir(from).c_str(), EntryDir(to).c_str()) != 0)
        throw std::runtime_error("cannot rename " + from);
}

void FixtureTree::RepointEntry(const std::string& entry, const std::string& other) const
{
    char target[4096];
    // readlink writes no terminating zero, hence the byte kept free for it. It fails on a plain
    // directory, so this method needs a linked tree.
    const ssize_t n = readlink(EntryDir(other).c_str(), target, sizeof target - 1);
    if (n < 0)
        throw std::runtime_error("cannot read the link " + other);
    target[n] = '\0';
    // The new link is made beside the old one and renamed over it, so a reader never finds the
    // entry missing in between.
    const std::string next = EntryDir(entry) + ".next";
    if (symlink(target, next.c_str()) != 0 || std::rename(next.c_str(), EntryDir(entry).c_str()) != 0)
        throw std::runtime_error("cannot re-point " + entry);
}

static int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path) == 0 ? 0 : -1;
}

void RemoveTree(const std::string& path)
{
    // FTW_DEPTH visits the contents before their folder, as a folder can be removed only when
    // empty. FTW_PHYS keeps the walk from following links out of the tree.
    if (!path.empty())
        nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace qvtest
