/*
 * Caches directory listings and attribute texts for the length of one call, so that repeated
 * questions get one consistent answer. The outermost CallScope creates a thread-local State;
 * Folder finds or makes a ClassFolder in it, Find yields an Entry, and Read loads an attribute on
 * its first request. Names, values and the folder objects themselves are placed in the State's
 * arena, so the views and references handed out die with the outermost scope.
 */
#include "CallScope.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "PowerSupplySysfs.h"

namespace qvsupply {

struct CallScope::State {
    ScopeArena arena;
    std::pmr::vector<ClassFolder*> folders{&arena};
    std::optional<std::string_view> root;

    // Folders are built in place in the arena, which frees memory but runs no destructors; without
    // this loop their descriptors would leak. The arena is declared first so that it outlives the
    // vector built on it.
    ~State()
    {
        for (ClassFolder* f : folders)
            f->~ClassFolder();
    }
};

namespace {

thread_local CallScope::State* tCurrent = nullptr;

// Generated from the same list as SupplyAttr, so an enum value is the index of its file name.
constexpr std::string_view kAttrNames[] = {
#define QV_SUPPLY_ATTRIBUTE_NAME(name) #name,
    QV_SUPPLY_ATTRIBUTES(QV_SUPPLY_ATTRIBUTE_NAME)
#undef QV_SUPPLY_ATTRIBUTE_NAME
};
static_assert(std::size(kAttrNames) == kSupplyAttrCount);

} // namespace

// Entries ordered by name, and found by it.
struct ClassFolder::ByName {
    static std::string_view Of(const Entry& e) { return e.name_; }
    static std::string_view Of(std::string_view name) { return name; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const
    {
        return Of(a) < Of(b);
    }
};

ClassFolder::ClassFolder(std::string_view root, ScopeArena* arena)
    : arena_(arena), entries_(arena), others_(arena)
{
    root_ = arena_->Keep(root);
}

ClassFolder::~ClassFolder()
{
    for (const Entry& e : entries_) {
        if (e.fd_ >= 0)
            close(e.fd_);
    }
    for (const Entry* e : others_) {
        if (e->fd_ >= 0)
            close(e->fd_);
    }
    if (fd_ >= 0)
        close(fd_);
}

std::string_view ScopeArena::Keep(std::string_view text)
{
    if (text.empty())
        return {};
    auto* copy = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

void ClassFolder::List()
{
    // Set before the attempt, so a directory that cannot be opened counts as empty for the rest of
    // the scope and is not tried again.
    listed_ = true;
    // The path must end in a zero byte: root_ lies in the arena without one.
    char path[4096];
    if (root_.size() >= sizeof path)
        return;
    std::memcpy(path, root_.data(), root_.size());
    path[root_.size()] = '\0';
    fd_ = open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    entries_.reserve(16);
    // getdents64 on the kept descriptor: no second descriptor, no stat.
    alignas(dirent64) char buf[16384];
    for (;;) {
        const ssize_t n = getdents64(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            if (e->d_name[0] != '.') {
                entries_.emplace_back();
                entries_.back().name_ = arena_->Keep(e->d_name);
                // A file system that reports no entry type may hide a link, so unknown is handled
                // like one.
                entries_.back().linked_ = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
            }
        }
    }
    // HasEntry and Find search by bisection and need this order. The vector is not changed
    // afterwards, so references to its elements stay good.
    std::sort(entries_.begin(), entries_.end(), ByName());
}

std::span<ClassFolder::Entry> ClassFolder::Entries()
{
    if (!listed_)
        List();
    return entries_;
}

bool ClassFolder::HasEntry(std::string_view name)
{
    const auto entries = Entries();
    return std::binary_search(entries.begin(), entries.end(), name, ByName());
}

ClassFolder::Entry& ClassFolder::Find(std::string_view name)
{
    if (last_ && last_->name_.size() == name.size()
        && (last_->name_.data() == name.data() || last_->name_ == name))
        return *last_;
    if (!listed_)
        List();
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name, ByName());
    if (it != entries_.end() && it->name_ == name)
        return *(last_ = &*it);
    for (Entry* e : others_) {
        if (e->name_ == name)
            return *(last_ = e);
    }
    last_ = new (arena_->Allocate(sizeof(Entry), alignof(Entry))) Entry;
    others_.push_back(last_);
    last_->name_ = arena_->Keep(name);
    // A name such as "../x" could lead out of the class directory; Read opens nothing for entries
    // that are not plain, so their attributes come back as missing.
    last_->plain_ = !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
    return *last_;
}

std::optional<std::string_view> ClassFolder::Read(Entry& entry, SupplyAttr attr)
{
    const size_t index = size_t(attr);
    // Marked before the read, so a failure is remembered as well.
    entry.read_ |= 1u << index;
    const std::string_view file = kAttrNames[index];
    const std::string_view name = entry.name_;
    qvsysfs::AttrPage page;
    std::string longer;
    std::optional<std::string_view> value;
    char path[512];
    if (fd_ >= 0 && entry.plain_ && name.size() + 1 + file.size() < sizeof path) {
        // Only a battery's entry that is a link is read through its own
        // directory (the link resolved once); the rest is read through the
        // class directory.
        if (!entry.opened_ && (!entry.battery_ || !entry.linked_ || attr == SupplyAttr::type)) {
            std::memcpy(path, name.data(), name.size());
            path[name.size()] = '/';
            std::memcpy(path + name.size() + 1, file.data(), file.size());
            path[name.size() + 1 + file.size()] = '\0';
            value = qvsysfs::ReadAttrView(fd_, path, page, &longer);
        } else {
            // Reached only once type was read as Battery, so type has to be asked for first: with
            // BAT0 a link, "BAT0/type" goes through the class directory, then BAT0 is opened and
            // "status" is read inside it. If openat fails, opened_ stays set and later attributes
            // are missing rather than read by another route.
            if (!entry.opened_) {
                entry.opened_ = true;
                std::memcpy(path, name.data(), name.size());
                path[name.size()] = '\0';
                entry.fd_ = openat(fd_, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            if (entry.fd_ >= 0) // the names are literals: they end in a zero byte
                value = qvsysfs::ReadAttrView(entry.fd_, file.data(), page, &longer);
        }
    }
    if (!value)
        return std::nullopt;
    if (attr == SupplyAttr::type && *value == "Battery")
        entry.battery_ = true;
    if (!entry.values_) // room for every attribute; each is made when it is read
        entry.values_ = static_cast<std::string_view*>(
            arena_->Allocate(sizeof(std::string_view) * kSupplyAttrCount, alignof(std::string_view)));
    entry.present_ |= 1u << index;
    // The value points into page or longer, which end with this function, so its text is copied to
    // the arena. The slot is raw memory until this construction; present_ tells which slots may be
    // read.
    return *new (&entry.values_[index]) std::string_view(arena_->Keep(*value));
}

CallScope::CallScope()
{
    state_ = tCurrent;
    if (!state_) {
        tCurrent = state_ = new State;
        owner_ = true;
    }
}

CallScope::~CallScope()
{
    // Only the outermost scope deletes the State; scopes that joined it must be gone by then, as
    // their state_ would dangle.
    if (owner_) {
        delete state_;
        tCurrent = nullptr;
    }
}

ClassFolder& CallScope::Folder(std::string_view root)
{
    // Roots are compared as text, so "/a" and "/a/" get separate folders. The vector holds
    // pointers, so a returned reference survives later additions.
    for (ClassFolder* f : state_->folders) {
        if (f->Root().size() == root.size() && (f->Root().data() == root.data() || f->Root() == root))
            return *f;
    }
    auto& arena = state_->arena;
    ClassFolder* f = new (arena.Allocate(sizeof(ClassFolder), alignof(ClassFolder))) ClassFolder(root, &arena);
    state_->folders.push_back(f);
    return *f;
}

std::string_view CallScope::PowerSupplyRoot()
{
    // Copied because the view can point into the environment, which may change during the scope.
    if (!state_->root)
        state_->root = state_->arena.Keep(qvsysfs::PowerSupplyRootNow());
    return *state_->root;
}

} // namespace qvsupply
