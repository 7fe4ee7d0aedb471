// libFuzzer target: DecodeTarga on arbitrary bytes.
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckDecoded(DecodeTarga(data, size));
    return 0;
}
