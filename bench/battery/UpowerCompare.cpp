#include "UpowerCompare.h"

namespace qvbench {

UpowerResult CompareWithUpower(const std::string&, int, const std::function<void()>&)
{
    UpowerResult r;
    r.reason = "upowerd is not installed";
    return r;
}

} // namespace qvbench
