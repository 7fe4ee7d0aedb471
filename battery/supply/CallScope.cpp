#include "CallScope.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "PowerSupplySysfs.h"

namespace qvsupply {

// Room for what a call on a machine's tree keeps (a handful of entries, a
// few dozen attributes); a larger tree spills over to the heap.
constexpr size_t kArenaBytes = 4096;

struct CallScope::State {
    alignas(std::max_align_t) unsigned char room[kArenaBytes];
    std::pmr::monotonic_buffer_resource arena{room, sizeof room};
    std::pmr::vector<ClassFolder*> folders{&arena};
    std::optional<std::string_view> root;

    ~State()
    {
        for (ClassFolder* f : folders)
            f->~ClassFolder();
    }
};

namespace {
thread_local CallScope::State* tCurrent = nullptr;
} // namespace

ClassFolder::ClassFolder(std::string_view root, std::pmr::memory_resource* arena)
    : arena_(arena), names_(arena), entries_(arena), others_(arena), attrs_(arena)
{
    root_ = Keep(root);
}

ClassFolder::~ClassFolder()
{
    for (const CachedEntry& e : entries_) {
        if (e.fd >= 0)
            close(e.fd);
    }
    for (const CachedEntry* e : others_) {
        if (e->fd >= 0)
            close(e->fd);
    }
    if (fd_ >= 0)
        close(fd_);
}

std::string_view ClassFolder::Keep(std::string_view text)
{
    if (text.empty())
        return {};
    auto* copy = static_cast<char*>(arena_->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

void ClassFolder::List()
{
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
    names_.reserve(16);
    // getdents64 on the kept descriptor: no second descriptor, no stat.
    alignas(dirent64) char buf[16384];
    for (;;) {
        const ssize_t n = getdents64(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            if (e->d_name[0] != '.')
                names_.push_back(Keep(e->d_name));
        }
    }
    std::sort(names_.begin(), names_.end());
    entries_.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i)
        entries_[i].name = names_[i];
}

const std::pmr::vector<std::string_view>& ClassFolder::Entries()
{
    if (!listed_)
        List();
    return names_;
}

bool ClassFolder::HasEntry(std::string_view name)
{
    const auto& names = Entries();
    return std::binary_search(names.begin(), names.end(), name);
}

ClassFolder::CachedEntry& ClassFolder::EntryOf(std::string_view name)
{
    if (last_ && last_->name == name)
        return *last_;
    if (!listed_)
        List();
    const auto it = std::lower_bound(names_.begin(), names_.end(), name);
    if (it != names_.end() && *it == name) {
        last_ = &entries_[size_t(it - names_.begin())];
        return *last_;
    }
    for (CachedEntry* e : others_) {
        if (e->name == name)
            return *(last_ = e);
    }
    last_ = new (arena_->allocate(sizeof(CachedEntry), alignof(CachedEntry))) CachedEntry;
    others_.push_back(last_);
    last_->name = Keep(name);
    last_->plain = !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
    return *last_;
}

std::optional<std::string_view> ClassFolder::Attr(std::string_view name, const char* attr)
{
    CachedEntry& entry = EntryOf(name);
    for (int32_t i = entry.lastAttr; i >= 0; i = attrs_[size_t(i)].previous) {
        const CachedAttr& a = attrs_[size_t(i)];
        if (a.attr == attr)
            return a.present ? std::optional<std::string_view>(a.value) : std::nullopt;
    }
    for (int32_t i = entry.lastAttr; i >= 0; i = attrs_[size_t(i)].previous) {
        const CachedAttr& a = attrs_[size_t(i)];
        if (a.attr[0] == attr[0] && std::strcmp(a.attr, attr) == 0)
            return a.present ? std::optional<std::string_view>(a.value) : std::nullopt;
    }
    const size_t length = std::strlen(attr);
    const bool isType = std::strcmp(attr, "type") == 0;
    qvsysfs::AttrPage page;
    std::string longer;
    std::optional<std::string_view> value;
    if (fd_ >= 0 && entry.plain) {
        // Only batteries carry enough attributes to be mixed up; the rest is
        // read through the class directory.
        if (!entry.opened && (!entry.battery || isType)) {
            char path[512];
            if (name.size() + 1 + length < sizeof path) {
                std::memcpy(path, name.data(), name.size());
                path[name.size()] = '/';
                std::memcpy(path + name.size() + 1, attr, length + 1);
                value = qvsysfs::ReadAttrView(fd_, path, page, &longer);
            }
        } else {
            if (!entry.opened) {
                entry.opened = true;
                char path[256];
                if (name.size() < sizeof path) {
                    std::memcpy(path, name.data(), name.size());
                    path[name.size()] = '\0';
                    entry.fd = openat(fd_, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
                }
            }
            if (entry.fd >= 0)
                value = qvsysfs::ReadAttrView(entry.fd, attr, page, &longer);
        }
    }
    if (value)
        value = Keep(*value);
    if (isType && value && *value == "Battery")
        entry.battery = true;
    if (attrs_.empty())
        attrs_.reserve(32);
    attrs_.push_back(CachedAttr{attr, value.value_or(std::string_view()), value.has_value(), entry.lastAttr});
    entry.lastAttr = int32_t(attrs_.size() - 1);
    return value;
}

CallScope::CallScope()
{
    if (!tCurrent) {
        tCurrent = new State;
        owner_ = true;
    }
}

CallScope::~CallScope()
{
    if (owner_) {
        delete tCurrent;
        tCurrent = nullptr;
    }
}

ClassFolder& CallScope::Folder(std::string_view root)
{
    if (!tCurrent)
        throw std::logic_error("qvsupply::CallScope::Folder outside a scope");
    for (ClassFolder* f : tCurrent->folders) {
        if (f->Root() == root)
            return *f;
    }
    auto& arena = tCurrent->arena;
    ClassFolder* f = new (arena.allocate(sizeof(ClassFolder), alignof(ClassFolder))) ClassFolder(root, &arena);
    tCurrent->folders.push_back(f);
    return *f;
}

std::string_view CallScope::PowerSupplyRoot()
{
    if (!tCurrent)
        throw std::logic_error("qvsupply::CallScope::PowerSupplyRoot outside a scope");
    if (!tCurrent->root) {
        const std::string_view now = qvsysfs::PowerSupplyRootNow();
        auto* copy = static_cast<char*>(tCurrent->arena.allocate(now.size(), 1));
        std::memcpy(copy, now.data(), now.size());
        tCurrent->root = std::string_view(copy, now.size());
    }
    return *tCurrent->root;
}

} // namespace qvsupply
