// The reading scope of one call.  The outermost CallScope on a thread opens
// it; CallScopes created inside (nested exports, the reader's own
// functions) join it; it ends when the outermost one is destroyed.  Inside
// it, a class directory is listed once and kept open as a directory fd,
// attributes are opened relative to it, and each attribute of an entry is
// read at most once.  Nothing outlives the scope, so every call sees the
// directory as it is at that call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvsupply {

// One class directory as seen inside the open scope.
class ClassFolder {
public:
    explicit ClassFolder(std::string root);
    ~ClassFolder();
    ClassFolder(const ClassFolder&) = delete;
    ClassFolder& operator=(const ClassFolder&) = delete;

    const std::string& Root() const { return root_; }

    // Entry names (dot entries left out), sorted by name; listed once.
    const std::vector<std::string>& Entries();
    bool HasEntry(const std::string& name);

    // Attribute `attr` of entry `name`, read once (see qvsysfs::ReadAttrAt).
    // `attr` must live as long as the folder (the readers pass literals).
    // `type` is read through the class directory.  For a battery, the first
    // other attribute opens the entry's own directory and every later one is
    // read through it, so all of them come from the same entry even if the
    // names in the class directory change meanwhile.
    std::optional<std::string> Attr(const std::string& name, const char* attr);

private:
    struct CachedAttr {
        const char* attr; // as asked for; found again by address, else by name
        std::optional<std::string> value;
    };
    struct CachedEntry {
        std::string name;
        int fd = -1;          // the entry's directory, O_PATH
        bool opened = false;  // fd was tried
        bool battery = false; // its type was read as Battery
        bool plain = true;    // a plain name: not empty, no slash, no dot entry
        std::vector<CachedAttr> attrs; // in the order read
    };

    void List();
    CachedEntry& EntryOf(const std::string& name);

    std::string root_;
    int fd_ = -1;
    bool listed_ = false;
    std::vector<std::string> names_;
    std::vector<CachedEntry> entries_; // one for each of names_, in its order; sized once
    std::vector<std::unique_ptr<CachedEntry>> others_; // names asked for that are not listed
    CachedEntry* last_ = nullptr;      // the entry asked for last
};

class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // The folder state of `root` in the scope open on this thread.  Only
    // valid while a CallScope lives on this thread.
    static ClassFolder& Folder(const std::string& root);

    struct State; // the folders of the open scope

private:
    bool owner_ = false;
};

} // namespace qvsupply
