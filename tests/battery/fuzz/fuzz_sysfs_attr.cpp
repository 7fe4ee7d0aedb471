// libFuzzer target: the bytes of one sysfs attribute file through the
// reader's parsers.  Each result is checked against what it promises; any
// read outside the input shows under ASan, undefined behaviour under UBSan.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "PowerSupplySysfs.h"
#include "SysfsMapping.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The integer parser against strtoll on the same text.
void CheckInt(const std::string& text)
{
    const std::optional<int64_t> v = qvsysfs::ParseInt(text);
    if (text.find('\0') != std::string::npos || text.empty() || IsBlank(text[0])
        || text[0] == '\f' || text[0] == '\v') {
        if (v)
            Check(text.find('\0') == std::string::npos); // a NUL is never part of a number
        return;
    }
    errno = 0;
    char* end = nullptr;
    const long long ref = std::strtoll(text.c_str(), &end, 10);
    const bool refOk = errno == 0 && end == text.c_str() + text.size() && end != text.c_str();
    Check(v.has_value() == refOk);
    if (v)
        Check(*v == ref);
}

void CheckText(std::string_view raw)
{
    const std::string out = qvsysfs::SanitizeText(raw);
    Check(out.size() <= 255);
    Check(qvsysfs::IsValidUtf8(out));
    Check(out.empty() || (out.front() != ' ' && out.back() != ' '));
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        Check(c >= 0x20 && c != 0x7F);
        if (c == 0xC2 && i + 1 < out.size())
            Check(static_cast<unsigned char>(out[i + 1]) >= 0xA0); // no C1 control
    }
    Check(qvsysfs::SanitizeText(out) == out);
    // Valid UTF-8 keeps its letters; anything else is Latin-1 as a whole.
    if (!qvsysfs::IsValidUtf8(raw)) {
        size_t letters = 0;
        for (const char ch : raw)
            letters += static_cast<unsigned char>(ch) >= 0xA0;
        size_t twoByte = 0;
        for (size_t i = 0; i + 1 < out.size(); ++i)
            twoByte += static_cast<unsigned char>(out[i]) == 0xC2 || static_cast<unsigned char>(out[i]) == 0xC3;
        Check(twoByte <= letters);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = qvsysfs::ParseAttr(bytes);
    Check(text.size() <= bytes.size());
    Check(text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())));
    Check(bytes.find(text) != std::string_view::npos);

    CheckInt(text);
    CheckText(bytes);
    CheckText(text);

    bool charge = false, discharge = false;
    qvbat::ParseChargeBehaviour(text, &charge, &discharge);
    char code[4];
    qvbat::TechnologyToChemistry(text, code);
    (void)qvsysfs::IsMainsType(text);
    return 0;
}
