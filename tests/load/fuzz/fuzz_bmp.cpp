// libFuzzer target: DecodeBitmap on arbitrary bytes.
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckDecoded(DecodeBitmap(data, size));
    return 0;
}
