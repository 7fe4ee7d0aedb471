// The reading scope of one call.  The outermost CallScope on a thread opens
// it; CallScopes created inside (nested exports, the reader's own
// functions) join it; it ends when the outermost one is destroyed.  Inside
// it, the class directory's path is read from the environment once, a
// class directory is listed once and kept open as a directory fd,
// attributes are opened relative to it, and each attribute of an entry is
// read at most once.  Nothing outlives the scope, so every call sees the
// environment and the directory as they are at that call.  What the scope
// keeps lies in one arena of the scope: a call on a small tree allocates
// nothing else.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <vector>

namespace qvsupply {

// One class directory as seen inside the open scope.  Every view it hands
// out lives as long as the scope.
class ClassFolder {
public:
    ClassFolder(std::string_view root, std::pmr::memory_resource* arena);
    ~ClassFolder();
    ClassFolder(const ClassFolder&) = delete;
    ClassFolder& operator=(const ClassFolder&) = delete;

    std::string_view Root() const { return root_; }

    // Entry names (dot entries left out), sorted by name; listed once.
    const std::pmr::vector<std::string_view>& Entries();
    bool HasEntry(std::string_view name);

    // Attribute `attr` of entry `name`, read once (see qvsysfs::ReadAttrAt).
    // `attr` must live as long as the folder (the readers pass literals).
    // `type` is read through the class directory.  For a battery, the first
    // other attribute opens the entry's own directory and every later one is
    // read through it, so all of them come from the same entry even if the
    // names in the class directory change meanwhile.
    std::optional<std::string_view> Attr(std::string_view name, const char* attr);

private:
    struct CachedAttr {
        const char* attr;   // as asked for; found again by address, else by name
        std::string_view value;
        bool present;
        int32_t previous;   // the entry's attribute read before, or -1
    };
    struct CachedEntry {
        std::string_view name;
        int fd = -1;          // the entry's directory, O_PATH
        bool opened = false;  // fd was tried
        bool battery = false; // its type was read as Battery
        bool plain = true;    // a plain name: not empty, no slash, no dot entry
        int32_t lastAttr = -1; // the entry's attribute read last (attrs_), or -1
    };

    void List();
    CachedEntry& EntryOf(std::string_view name);
    std::string_view Keep(std::string_view text); // a copy in the arena

    std::pmr::memory_resource* arena_;
    std::string_view root_;
    int fd_ = -1;
    bool listed_ = false;
    std::pmr::vector<std::string_view> names_;
    std::pmr::vector<CachedEntry> entries_; // one for each of names_, in its order; sized once
    std::pmr::vector<CachedEntry*> others_; // names asked for that are not listed
    std::pmr::vector<CachedAttr> attrs_;    // of all entries, in the order read
    CachedEntry* last_ = nullptr;           // the entry asked for last
};

class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // The folder state of `root` in the scope open on this thread.  Only
    // valid while a CallScope lives on this thread.
    static ClassFolder& Folder(std::string_view root);

    // qvsysfs::PowerSupplyRoot() as the open scope read it at its first
    // use: every lookup of one call agrees on the class directory.
    static std::string_view PowerSupplyRoot();

    struct State; // the arena and the folders of the open scope

private:
    bool owner_ = false;
};

} // namespace qvsupply
