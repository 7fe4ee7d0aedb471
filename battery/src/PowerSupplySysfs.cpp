/*
 * Lists a power-supply class directory, reads and writes single attribute files, and cleans up the
 * text found in them. ReadInt parses what ReadAttr has trimmed, so a missing or unreadable file is
 * nullopt from both. Nothing is kept between calls: each read or write opens and closes its own
 * descriptor.
 */
#include "PowerSupplySysfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace qvsysfs {

std::string PowerSupplyRoot()
{
    const char* env = std::getenv("QVBATTERY_POWER_SUPPLY_DIR");
    if (env && *env)
        return env;
    return "/sys/class/power_supply";
}

std::vector<std::string> ListEntries(const std::string& root)
{
    std::vector<std::string> names;
    DIR* d = opendir(root.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    // readdir promises no order, so the sort is what makes numbering by entry name repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<std::string> ReadAttr(const std::string& dir, const char* name)
{
    const std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return std::nullopt; // ENODEV, ENODATA, EAGAIN, EIO ...
        }
        if (n == 0)
            break;
        out.append(buf, size_t(n));
        // Bounds the memory for one attribute: with reads of 4096 bytes, out never exceeds 65536 +
        // 4096 bytes.
        if (out.size() > 65536)
            break;
    }
    close(fd);
    size_t b = 0, e = out.size();
    while (b < e && IsBlank(out[b]))
        ++b;
    while (e > b && IsBlank(out[e - 1]))
        --e;
    return out.substr(b, e - b);
}

std::optional<int64_t> ReadInt(const std::string& dir, const char* name)
{
    auto s = ReadAttr(dir, name);
    if (!s || s->empty())
        return std::nullopt;
    // strtoll reports overflow through errno and does not reset it on success, so it is cleared
    // first.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s->c_str(), &end, 10);
    // Refuses overflow, text without digits and trailing characters: "12 mV" gives nullopt, "-12"
    // gives -12.
    if (errno != 0 || end == s->c_str() || *end != '\0')
        return std::nullopt;
    return int64_t(v);
}

// Length of the UTF-8 sequence starting at s[i], 0 when invalid.
static size_t Utf8SeqLen(const std::string& s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // A value that fits a shorter form is refused: C0 AF decodes to 0x2F, below 0x80, in two
    // bytes.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0; // overlong or out of range
    // UTF-16 surrogates have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    if (cp < 0xA0 && cp >= 0x80)
        return 0; // C1 controls
    return len;
}

std::string SanitizeText(const std::string& raw, size_t maxBytes)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F)
                out.push_back(char(c));
            ++i;
            continue;
        }
        size_t len = Utf8SeqLen(raw, i);
        if (len == 0) {
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // kept.
            ++i; // drop the stray byte
            continue;
        }
        out.append(raw, i, len);
        i += len;
    }
    size_t b = 0, e = out.size();
    while (b < e && out[b] == ' ')
        ++b;
    while (e > b && out[e - 1] == ' ')
        --e;
    out = out.substr(b, e - b);
    if (out.size() > maxBytes) {
        size_t n = maxBytes;
        // out[n] is the first byte to be dropped. While it is a continuation byte, the cut lies
        // inside a character and moves back: a three-byte character at 254 to 256 with maxBytes
        // 255 gives n = 254.
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80)
            --n;
        out.resize(n);
    }
    return out;
}

bool WriteAttr(const std::string& dir, const char* name, const std::string& value)
{
    const std::string path = dir + "/" + name;
    // Without O_CREAT a missing attribute fails instead of becoming a new file, and O_NOFOLLOW
    // refuses a symbolic link as the last path component.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        n = write(fd, value.data(), value.size());
    } while (n < 0 && errno == EINTR);
    // Each write to a sysfs attribute is a store of its own, so a short write counts as failure
    // and the rest is not sent separately.
    bool ok = n == ssize_t(value.size());
    if (close(fd) != 0)
        ok = false;
    return ok;
}

bool IsMainsType(const std::string& type)
{
    return type == "Mains" || type == "USB" || type == "Wireless";
}

} // namespace qvsysfs
