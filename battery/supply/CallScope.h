// The reading scope of one call.  The outermost CallScope on a thread opens
// it; CallScopes created inside (nested exports, the reader's own
// functions) join it; it ends when the outermost one is destroyed.  Inside
// it, the class directory's path is read from the environment once, a
// class directory is listed once and kept open as a directory fd,
// attributes are opened relative to it, and each attribute of an entry is
// read at most once.  Nothing outlives the scope, so every call sees the
// environment and the directory as they are at that call.  What the scope
// keeps (names, texts, the state of each entry) lies in one arena of the
// scope: on a machine's tree that is the one allocation of the scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qvsupply {

// The attributes of a power_supply entry that the reader reads, each named
// as its file.
#define QV_SUPPLY_ATTRIBUTES(X)                                                                                \
    X(type) X(scope) X(present) X(online) X(status) X(capacity_level) X(capacity) X(energy_now)              \
    X(energy_full) X(energy_full_design) X(charge_now) X(charge_full) X(charge_full_design) X(voltage_now)   \
    X(voltage_avg) X(voltage_min_design) X(voltage_max_design) X(power_now) X(current_now) X(technology)     \
    X(cycle_count) X(charge_behaviour) X(model_name) X(manufacturer) X(serial_number) X(temp)               \
    X(manufacture_year) X(manufacture_month) X(manufacture_day)

enum class SupplyAttr : uint8_t {
#define QV_SUPPLY_ATTRIBUTE_ID(name) name,
    QV_SUPPLY_ATTRIBUTES(QV_SUPPLY_ATTRIBUTE_ID)
#undef QV_SUPPLY_ATTRIBUTE_ID
};

inline constexpr size_t kSupplyAttrCount = 0
#define QV_SUPPLY_ATTRIBUTE_ONE(name) +1
    QV_SUPPLY_ATTRIBUTES(QV_SUPPLY_ATTRIBUTE_ONE)
#undef QV_SUPPLY_ATTRIBUTE_ONE
    ;

// The memory of one scope: a room of its own, then blocks from the heap,
// all given back when the scope ends (nothing is given back before).
class ScopeArena final : public std::pmr::memory_resource {
public:
    ScopeArena() = default;
    ScopeArena(const ScopeArena&) = delete;
    ScopeArena& operator=(const ScopeArena&) = delete;

    void* Allocate(size_t bytes, size_t align)
    {
        const size_t at = (used_ + align - 1) & ~(align - 1);
        if (at <= sizeof room_ && bytes <= sizeof room_ - at) {
            used_ = at + bytes;
            return room_ + at;
        }
        return overflow_.allocate(bytes, align);
    }

    // A copy of `text` in the arena.
    std::string_view Keep(std::string_view text);

private:
    void* do_allocate(size_t bytes, size_t align) override { return Allocate(bytes, align); }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // Room for what a call on a machine's tree keeps (a handful of
    // entries, a few dozen attributes).
    alignas(std::max_align_t) unsigned char room_[4096];
    size_t used_ = 0;
    std::pmr::monotonic_buffer_resource overflow_{std::pmr::new_delete_resource()};
};

// One class directory as seen inside the open scope.  Every view it hands
// out lives as long as the scope.
class ClassFolder {
public:
    // An entry as the folder keeps it: looked up by name once (Find), then
    // asked for its attributes directly.
    class Entry {
    public:
        std::string_view Name() const { return name_; }

    private:
        friend class ClassFolder;
        std::string_view name_;
        int fd_ = -1;           // the entry's directory, O_PATH
        bool opened_ = false;   // fd_ was tried
        bool battery_ = false;  // its type was read as Battery
        bool plain_ = true;     // a plain name: not empty, no slash, no dot entry
        bool linked_ = true;    // a symbolic link (or of a kind not known): resolved once
        uint32_t read_ = 0;     // a bit for each SupplyAttr read
        uint32_t present_ = 0;  // a bit for each SupplyAttr read and there
        std::string_view* values_ = nullptr; // kSupplyAttrCount texts, taken from the arena at the first one
    };
    static_assert(kSupplyAttrCount <= 32, "one bit an attribute");

    ClassFolder(std::string_view root, ScopeArena* arena);
    ~ClassFolder();
    ClassFolder(const ClassFolder&) = delete;
    ClassFolder& operator=(const ClassFolder&) = delete;

    std::string_view Root() const { return root_; }

    // The entries (dot entries left out), sorted by name; listed once.
    std::span<Entry> Entries();
    bool HasEntry(std::string_view name);

    // The entry of that name; a name that is not listed gets an entry too
    // (whose attributes are read through the class directory, if there).
    Entry& Find(std::string_view name);

    // Attribute `attr` of the entry, read once (see qvsysfs::ReadAttrAt).
    // `type` is read through the class directory.  For a battery whose
    // entry is a symbolic link (as every entry of sysfs is), the first other
    // attribute opens the directory the link points to and every later one
    // is read through it, so all of them come from the same entry even if
    // the link is re-pointed or renamed meanwhile.  An entry that is a plain
    // directory is read through the class directory: that costs no opening
    // of its own, and nothing re-points it (only a rename over it within
    // the call would mix two entries).
    std::optional<std::string_view> Attr(Entry& entry, SupplyAttr attr)
    {
        const uint32_t bit = 1u << size_t(attr);
        if (!(entry.read_ & bit))
            return Read(entry, attr);
        if (entry.present_ & bit)
            return entry.values_[size_t(attr)];
        return std::nullopt;
    }

private:
    struct ByName;
    void List();
    std::optional<std::string_view> Read(Entry& entry, SupplyAttr attr); // Attr's first time

    ScopeArena* arena_;
    std::string_view root_;
    int fd_ = -1;
    bool listed_ = false;
    std::pmr::vector<Entry> entries_; // as listed, sorted by name; filled once
    std::pmr::vector<Entry*> others_; // names asked for that are not listed
    Entry* last_ = nullptr;           // the entry found last
};

class CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // The folder state of `root` in the scope open on this thread.  Only
    // valid while this CallScope lives.
    ClassFolder& Folder(std::string_view root);

    // qvsysfs::PowerSupplyRoot() as the open scope read it at its first
    // use: every lookup of one call agrees on the class directory.
    std::string_view PowerSupplyRoot();

    struct State; // the arena and the folders of the open scope

private:
    State* state_;       // the open scope's
    bool owner_ = false; // this one opened it
};

} // namespace qvsupply
