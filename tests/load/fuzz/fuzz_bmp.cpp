// libFuzzer target: DecodeBitmap on arbitrary bytes.  A decoded image must hold
// exactly its pixels; any read outside the input shows under ASan.
#include "load/TextureDecode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DecodedTexture t = DecodeBitmap(data, size);
    if (t.Ok()) {
        const size_t bpp = t.Format == TextureFormat::RGBA ? 4 : 3;
        if (t.Width == 0 || t.Height == 0 || t.Pixels.size() != size_t(t.Width) * t.Height * bpp)
            std::abort();
    } else if (!t.Pixels.empty()) {
        std::abort();
    }
    return 0;
}
