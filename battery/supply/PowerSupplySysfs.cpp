#include "PowerSupplySysfs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qvsysfs {

std::string_view PowerSupplyRootNow()
{
    const char* env = std::getenv("QVBATTERY_POWER_SUPPLY_DIR");
    if (env && *env)
        return env;
    return "/sys/class/power_supply";
}

std::string PowerSupplyRoot()
{
    return std::string(PowerSupplyRootNow());
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view TrimAttr(std::string_view bytes)
{
    size_t b = 0, e = bytes.size();
    while (b < e && IsBlank(bytes[b]))
        ++b;
    while (e > b && IsBlank(bytes[e - 1]))
        --e;
    return bytes.substr(b, e - b);
}

std::string ParseAttr(std::string_view bytes)
{
    return std::string(TrimAttr(bytes));
}

std::optional<int64_t> ParseInt(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') { // a plus sign is allowed; from_chars takes none
        ++first;
        if (first == last || *first < '0' || *first > '9')
            return std::nullopt;
    }
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v, 10);
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return v;
}

// Length of the well-formed UTF-8 sequence starting at s[i], 0 when there
// is none; *cp receives the code point.
static size_t Utf8SeqLen(std::string_view s, size_t i, uint32_t* cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) { len = 2; v = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; v = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; v = c & 0x07; }
    else return 0;
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (cc & 0x3F);
    }
    if ((len == 2 && v < 0x80) || (len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0; // overlong or out of range
    if (v >= 0xD800 && v <= 0xDFFF)
        return 0; // surrogate
    *cp = v;
    return len;
}

bool IsValidUtf8(std::string_view bytes)
{
    uint32_t cp;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SeqLen(bytes, i, &cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

static bool IsControl(uint32_t cp)
{
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
}

std::string SanitizeText(std::string_view raw, size_t maxBytes)
{
    std::string out;
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        out.assign(raw); // printable ASCII: nothing to drop or convert
    } else if (IsValidUtf8(raw)) {
        out.reserve(raw.size());
        uint32_t cp;
        for (size_t i = 0; i < raw.size();) {
            const size_t len = Utf8SeqLen(raw, i, &cp);
            if (!IsControl(cp))
                out.append(raw.substr(i, len));
            i += len;
        }
    } else {
        // Firmware that is not UTF-8 writes an 8-bit code page; Latin-1
        // keeps its letters ("Caf\xE9" is "Café").
        out.reserve(raw.size() * 2);
        for (const char ch : raw) {
            const auto c = static_cast<unsigned char>(ch);
            if (IsControl(c))
                continue;
            if (c < 0x80) {
                out.push_back(ch);
            } else {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
    size_t b = 0, e = out.size();
    while (b < e && out[b] == ' ')
        ++b;
    while (e > b && out[e - 1] == ' ')
        --e;
    out.erase(e);
    out.erase(0, b);
    if (out.size() > maxBytes) {
        size_t n = maxBytes;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80)
            --n;
        while (n > 0 && out[n - 1] == ' ') // the cut may end on a blank
            --n;
        out.resize(n);
    }
    return out;
}

// fstat of an open descriptor.  The fstat system call itself where there
// is one: glibc's fstat goes through newfstatat with an empty path, which
// costs a path lookup.
static bool IsRegularFile(int fd)
{
    struct stat st;
#ifdef SYS_fstat
    if (syscall(SYS_fstat, fd, &st) != 0)
        return false;
#else
    if (fstat(fd, &st) != 0)
        return false;
#endif
    return S_ISREG(st.st_mode);
}

static ssize_t ReadSome(int fd, char* buf, size_t size)
{
    ssize_t n;
    do {
        n = read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

std::optional<std::string_view> ReadAttrView(int dirFd, const char* path, AttrPage& page, std::string* longer)
{
    const int fd = openat(dirFd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // A sysfs attribute is shorter than a page; the kernel hands it over in
    // one read, so a short, non-empty answer is the whole file.  A
    // directory fails the read; a FIFO without a writer and /dev/null
    // answer nothing, /dev/zero and its kind fill the buffer: only these
    // two answers ask whether the file is a regular one.
    char* const buf = page.data();
    ssize_t n = ReadSome(fd, buf, page.size());
    if (n < 0 || ((n == 0 || size_t(n) == page.size()) && !IsRegularFile(fd))) {
        close(fd);
        return std::nullopt; // ENODEV, ENODATA, EAGAIN, EIO, EISDIR; no regular file
    }
    if (size_t(n) < page.size()) {
        close(fd);
        return TrimAttr(std::string_view(buf, size_t(n)));
    }
    longer->assign(buf, size_t(n));
    while (size_t(n) == page.size() && longer->size() <= 65536) { // a regular file longer than a page
        n = ReadSome(fd, buf, page.size());
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        longer->append(buf, size_t(n));
    }
    close(fd);
    return TrimAttr(*longer);
}

std::optional<std::string> ReadAttrAt(int dirFd, const char* path)
{
    AttrPage page;
    std::string longer;
    const std::optional<std::string_view> text = ReadAttrView(dirFd, path, page, &longer);
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

std::optional<std::string> ReadAttr(const std::string& dir, const char* name)
{
    const std::string path = dir + "/" + name;
    return ReadAttrAt(AT_FDCWD, path.c_str());
}

std::optional<int64_t> ReadInt(const std::string& dir, const char* name)
{
    const auto s = ReadAttr(dir, name);
    return s ? ParseInt(*s) : std::nullopt;
}

bool WriteAttr(const std::string& dir, const char* name, const std::string& value)
{
    const std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    ssize_t n;
    do {
        n = write(fd, value.data(), value.size());
    } while (n < 0 && errno == EINTR);
    bool ok = n == ssize_t(value.size());
    if (close(fd) != 0)
        ok = false;
    return ok;
}

bool IsMainsType(std::string_view type)
{
    return type == "Mains" || type == "USB" || type == "Wireless";
}

} // namespace qvsysfs
