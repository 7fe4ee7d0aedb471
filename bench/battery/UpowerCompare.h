// One library call against one D-Bus GetAll of the same battery from UPower.
#pragma once

#include <functional>
#include <string>

namespace qvbench {

struct UpowerResult {
    bool ok = false;
    std::string reason; // why there is no comparison
    double getAllNs = 0, libraryNs = 0;
};

// Medians over `rounds` of one GetAll on UPower's first battery device and
// one `libraryCall`, alternating.
UpowerResult CompareWithUpower(const std::string& powerSupplyDir, int rounds,
                               const std::function<void()>& libraryCall);

} // namespace qvbench
