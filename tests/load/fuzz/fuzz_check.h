// What every texture fuzz target checks: a decoded image holds exactly its
// pixels, a failed one none; any read outside the input shows under ASan.
#pragma once

#include "load/TextureDecode.h"

#include <cstdlib>

inline void CheckDecoded(const DecodedTexture& t)
{
    if (t.Ok()) {
        const size_t bpp = t.Format == TextureFormat::RGBA ? 4 : 3;
        if (t.Width == 0 || t.Height == 0 || t.Pixels.size() != size_t(t.Width) * t.Height * bpp)
            std::abort();
    } else if (!t.Pixels.empty()) {
        std::abort();
    }
}
