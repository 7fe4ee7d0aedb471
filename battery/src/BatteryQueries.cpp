/*
 * Turns a battery number into an open device, then a tag, then a status or a pair of capacities,
 * each step using the result of the one before. OpenTagged builds on OpenBattery, and both status
 * queries build on OpenTagged. The device is a local of each query, declared after the CallScope,
 * so it is destroyed while the scope is still open.
 */
#include "BatteryQueries.h"

#include <cstring>

#include "BatteryMath.h"
#include "SetupDI.h"

namespace qvbat {

bool OpenBattery(uint32_t battery, TBatteryDevice* device)
{
    char path[kDevicePathBuffer];
    TSetupDI setup(static_cast<uint8_t>(battery & 0xFFu));
    if (!setup.GetDevicePath(kBatteryInterfaceClass, path, kDevicePathCapacity))
        return false;
    device->Open(path);
    return true;
}

bool OpenTagged(uint32_t battery, TBatteryDevice* device, uint32_t* tag, int32_t* result)
{
    if (!OpenBattery(battery, device))
        return false;
    if (!device->QueryTag(tag))
        *result = QV_E_IO;
    return true;
}

static void CopyStatus(const RawStatus& raw, BatteryStatus* status)
{
    status->PowerState = raw.PowerState;
    status->Capacity = raw.Capacity;
    status->Rate = raw.Rate;
    status->Voltage = raw.Voltage;
}

int32_t QueryBatteryStatus(uint32_t battery, BatteryStatus* status)
{
    std::memset(status, 0, sizeof *status);
    qvsupply::CallScope scope;
    TBatteryDevice device;
    int32_t result = QV_OK;
    uint32_t tag = 0;
    if (!OpenTagged(battery, &device, &tag, &result))
        return QV_E_HANDLE;
    RawStatus raw;
    if (!device.QueryStatus(tag, &raw))
        return QV_E_IO;
    CopyStatus(raw, status);
    return result;
}

bool QueryStatusOfTag(uint32_t battery, uint32_t expectedTag, BatteryStatus* status)
{
    std::memset(status, 0, sizeof *status);
    qvsupply::CallScope scope;
    TBatteryDevice device;
    int32_t result = QV_OK;
    uint32_t tag = 0;
    // With no battery before and none now, tag 0 still matches and the zeroed status is the
    // answer; any other expected tag means that battery has gone.
    if (!OpenTagged(battery, &device, &tag, &result))
        return expectedTag == 0; // no battery n, as the information half saw
    if (tag != expectedTag)
        return false;
    RawStatus raw;
    // A failed status request still returns true: the tag matched, and *status keeps its zeros.
    if (device.QueryStatus(tag, &raw))
        CopyStatus(raw, status);
    return true;
}

void QueryPresenceAndPercent(uint32_t battery, uint8_t* present, uint8_t* percent)
{
    *present = 0;
    qvsupply::CallScope scope;
    TBatteryDevice device;
    if (!OpenBattery(battery, &device))
        return;
    uint32_t capacity, full;
    if (!device.QueryCharge(&capacity, &full))
        return;
    *present = 1;
    // The result is not needed: without a percentage, *percent keeps the value the caller preset.
    LifePercent(capacity, full, percent);
}

} // namespace qvbat
