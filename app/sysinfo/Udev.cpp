/*
 * Wraps libudev's reference-counted C objects so that callers see only standard strings and maps.
 * Both lookups build a fresh udev context, open one object on it and let Collect copy the property
 * list, and a failure at any of these steps gives an empty map.
 */
#include "sysinfo/Udev.h"

#include <libudev.h>

#include <memory>

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_hwdb* h) const { udev_hwdb_unref(h); }
};

// The entries belong to the udev object they came from, so they are copied out before the caller's
// pointers release it.
UdevProperties Collect(udev_list_entry* first)
{
    UdevProperties out;
    udev_list_entry* e = nullptr;
    udev_list_entry_foreach(e, first)
    {
        const char* name = udev_list_entry_get_name(e);
        const char* value = udev_list_entry_get_value(e);
        if (name)
            out[name] = value ? value : "";
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

UdevProperties UdevPropertiesOfSyspath(const std::string& syspath)
{
    // Declared before the device, hence released after it.
    std::unique_ptr<udev, UdevDeleter> u(udev_new());
    if (!u)
        return {};
    std::unique_ptr<udev_device, UdevDeleter> d(udev_device_new_from_syspath(u.get(), syspath.c_str()));
    if (!d)
        return {};
    return Collect(udev_device_get_properties_list_entry(d.get()));
}

UdevProperties UdevHwdbProperties(const std::string& modalias)
{
    std::unique_ptr<udev, UdevDeleter> u(udev_new());
    if (!u)
        return {};
    std::unique_ptr<udev_hwdb, UdevDeleter> h(udev_hwdb_new(u.get()));
    if (!h)
        return {};
    return Collect(udev_hwdb_get_properties_list_entry(h.get(), modalias.c_str(), 0));
}

std::string DecodeUdevEncoded(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs all four characters: in "A\x20B" the escape at index 1 becomes a space and i moves
        // on to index 4, so the loop continues at "B". An incomplete or non-hex escape is copied
        // as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const int hi = HexDigit(s[i + 2]), lo = HexDigit(s[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}
