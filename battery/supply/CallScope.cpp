/*
 * Keeps, per thread, a set of directory folders that live as long as the outermost CallScope. That
 * scope allocates the shared State, nested ones find it already set and leave it alone, and Folder
 * looks up or creates the ClassFolder for a root. A folder lists its directory on first need, and
 * Attr then answers from a per-entry cache or reads through a kept descriptor. Reading `type`
 * first matters, because its answer decides which descriptor serves the entry's later attributes.
 */
#include "CallScope.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "PowerSupplySysfs.h"

namespace qvsupply {

struct CallScope::State {
    std::vector<std::unique_ptr<ClassFolder>> folders;
};

namespace {
thread_local CallScope::State* tCurrent = nullptr;
} // namespace

ClassFolder::ClassFolder(std::string root) : root_(std::move(root)) {}

ClassFolder::~ClassFolder()
{
    for (const CachedEntry& e : entries_) {
        if (e.fd >= 0)
            close(e.fd);
    }
    for (const auto& e : others_) {
        if (e->fd >= 0)
            close(e->fd);
    }
    if (fd_ >= 0)
        close(fd_);
}

void ClassFolder::List()
{
    // Set before the open, so a directory that can't be opened is not tried again and simply
    // counts as empty.
    listed_ = true;
    fd_ = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    names_.reserve(16);
    // getdents64 on the kept descriptor: no second descriptor, no stat.
    alignas(dirent64) char buf[16384];
    for (;;) {
        const ssize_t n = getdents64(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        // Records vary in length, so d_reclen gives the step to the next one.
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + off);
            off += e->d_reclen;
            if (e->d_name[0] != '.')
                names_.emplace_back(e->d_name);
        }
    }
    std::sort(names_.begin(), names_.end());
    // Sized once, after the sort: index i means the same entry in both vectors, and last_ can
    // point into entries_ without being invalidated.
    entries_.resize(names_.size());
    for (size_t i = 0; i < names_.size(); ++i)
        entries_[i].name = names_[i];
}

const std::vector<std::string>& ClassFolder::Entries()
{
    if (!listed_)
        List();
    return names_;
}

bool ClassFolder::HasEntry(const std::string& name)
{
    const auto& names = Entries();
    return std::binary_search(names.begin(), names.end(), name);
}

ClassFolder::CachedEntry& ClassFolder::EntryOf(const std::string& name)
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
    for (const auto& e : others_) {
        if (e->name == name)
            return *(last_ = e.get());
    }
    // Held by pointer, so last_ and returned references survive growth of the vector.
    others_.push_back(std::make_unique<CachedEntry>());
    last_ = others_.back().get();
    last_->name = name;
    // A name with a slash or a dot entry could lead out of the class directory; Attr opens nothing
    // for it and caches a missing value.
    last_->plain = !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    return *last_;
}

std::optional<std::string> ClassFolder::Attr(const std::string& name, const char* attr)
{
    CachedEntry& entry = EntryOf(name);
    for (const CachedAttr& a : entry.attrs) {
        if (a.attr == attr)
            return a.value;
    }
    for (const CachedAttr& a : entry.attrs) {
        if (a.attr[0] == attr[0] && std::strcmp(a.attr, attr) == 0)
            return a.value;
    }
    const size_t length = std::strlen(attr);
    const bool isType = std::strcmp(attr, "type") == 0;
    std::optional<std::string> value;
    if (fd_ >= 0 && entry.plain) {
        // Only batteries carry enough attributes to be mixed up; the rest is
        // read through the class directory.
        if (!entry.opened && (!entry.battery || isType)) {
            char path[512];
            // Strictly less leaves room for the terminating zero: "BAT0" and "type" give 4 + 1 + 4
            // = 9, plus one byte.
            if (name.size() + 1 + length < sizeof path) {
                std::memcpy(path, name.data(), name.size());
                path[name.size()] = '/';
                std::memcpy(path + name.size() + 1, attr, length + 1);
                value = qvsysfs::ReadAttrAt(fd_, path);
            }
        } else {
            if (!entry.opened) {
                // Marked even if openat fails; later uncached attributes are then missing rather
                // than read by name.
                entry.opened = true;
                entry.fd = openat(fd_, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            if (entry.fd >= 0)
                value = qvsysfs::ReadAttrAt(entry.fd, attr);
        }
    }
    if (isType && value && *value == "Battery")
        entry.battery = true;
    if (entry.attrs.empty())
        entry.attrs.reserve(16);
    // A missing value is cached too, so a failed read is not repeated within the scope.
    entry.attrs.push_back(CachedAttr{attr, value});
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

ClassFolder& CallScope::Folder(const std::string& root)
{
    if (!tCurrent)
        throw std::logic_error("qvsupply::CallScope::Folder outside a scope");
    for (auto& f : tCurrent->folders) {
        if (f->Root() == root)
            return *f;
    }
    tCurrent->folders.push_back(std::make_unique<ClassFolder>(root));
    return *tCurrent->folders.back();
}

} // namespace qvsupply
