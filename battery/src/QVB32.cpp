// The exported interface of QVbattery.  Every export is complete in
// itself: it looks the battery up, opens it, asks, closes, and keeps
// nothing.  The outermost export of a call opens the reading scope
// (qvsupply::CallScope) that the exports it calls share, so the class
// directory is listed once and each attribute read once per call; the
// scope ends before the export returns.  No exception leaves an export.
#include "QVbattery.h"

#include <cstring>
#include <string>

#include "BatteryDevice.h"
#include "BatteryQueries.h"
#include "BatteryMath.h"
#include "Chemistry.h"
#include "SetupDI.h"
#include "ShortString.h"

using namespace qvbat;

namespace {

// Stores through memcpy: callers may pass the address of a field of a
// packed record.
template <typename T>
void Store(void* where, T value)
{
    std::memcpy(where, &value, sizeof value);
}

// Runs an export's body inside the call's reading scope.
template <typename F>
int32_t Guarded(F&& body, int32_t onException = QV_E_IO)
{
    try {
        // The scope lies inside the try block, so it has ended before the handler picks the result
        // code.
        qvsupply::CallScope scope;
        return body();
    } catch (...) {
        return onException;
    }
}

const char* ErrorText(int32_t code)
{
    switch (code) {
    case QV_OK: return "No errors";
    case QV_E_NOT_PRESENT: return "Battery not present";
    case QV_E_CHEMISTRY: return "Can't recognize battery's chemistry";
    case QV_E_HANDLE: return "There is error during handle battery";
    case QV_E_IO: return "I/O Error";
    case QV_E_VOLTAGE: return "Can't get battery voltage";
    case QV_E_UNIQUE_ID: return "Can't get battery Unique ID";
    case QV_E_SERIAL: return "Can't get battery Serial Number";
    case QV_E_TEMPERATURE: return "Can't get battery Temperature";
    case QV_E_MANUFACTURE_DATE: return "Can't get battery Manufacture Date";
    case QV_E_TOTAL_TIME: return "Cannnot calculate Total Time";
    default: return "Unknown error code";
    }
}

int32_t ForceBatteryMode(uint32_t battery, ForceMode mode)
{
    TBatteryDevice device;
    int32_t result = QV_OK;
    uint32_t tag = 0;
    if (!OpenTagged(battery, &device, &tag, &result))
        return QV_OK; // no such battery: nothing is sent
    // Sent even when the tag request failed, with tag 0; result then already holds QV_E_IO, the
    // same code a failed SetMode gives.
    if (!device.SetMode(tag, mode))
        result = QV_E_IO;
    return result;
}

// The information half of QV_GetBatteryInfo over an opened (or not
// opened) device; *tag receives the tag it asked with (0 on failure).
int32_t InformationHalf(bool havePath, const TBatteryDevice& device, BatteryInfo* Info, uint32_t* tag)
{
    Info->DesignedCapacity = 0;
    Info->FullChargedCapacity = 0;
    Info->Status.Capacity = 0;
    // No failure below returns early. Each failing step replaces result, so the caller gets the
    // code of the last one: a chemistry outside the table followed by a failed serial number
    // request gives QV_E_SERIAL, not QV_E_CHEMISTRY.
    int32_t result = havePath ? QV_OK : QV_E_HANDLE;

    *tag = 0;
    if (device.QueryTag(tag)) {
        Info->Present = 1;
    } else {
        Info->Present = 0;
        Info->DeviceName.Length = 0;
        Info->ManufactureName.Length = 0;
        Info->SerialNumber.Length = 0;
        Info->UniqueID.Length = 0;
        Info->Chemistry.Length = 0;
        Info->Temperature = 0;
        Info->CycleCount = 0;
        result = QV_E_NOT_PRESENT;
    }

    RawInformation bi;
    if (!device.QueryInformation(*tag, &bi))
        result = QV_E_IO;
    Info->DesignedCapacity = bi.DesignedCapacity;
    Info->FullChargedCapacity = bi.FullChargedCapacity;
    // The text is stored either way. A code such as LiFe has no row in the table, so its four
    // characters are kept and the result is QV_E_CHEMISTRY unless a text request fails later.
    if (!DecodeChemistry(bi.Chemistry, &Info->Chemistry))
        result = QV_E_CHEMISTRY;
    Info->CycleCount = bi.CycleCount;
    Info->ChargeSupported = (bi.Capabilities & kCapabilityCharge) ? 1 : 0;
    Info->DischargeSupported = (bi.Capabilities & kCapabilityDischarge) ? 1 : 0;
    Info->CapacityRelative = (bi.Capabilities & kCapabilityRelative) ? 1 : 0;

    // Pairs each text with its target field and its own failure code. The order of the rows
    // matters, because the last failing row decides the result: when both serial number and unique
    // ID fail, QV_E_UNIQUE_ID is returned.
    struct {
        TextLevel level;
        QVShortString* field;
        int32_t failure;
    } const texts[] = {
        {TextLevel::DeviceName, &Info->DeviceName, QV_E_IO},
        {TextLevel::ManufactureName, &Info->ManufactureName, QV_E_IO},
        {TextLevel::SerialNumber, &Info->SerialNumber, QV_E_SERIAL},
        {TextLevel::UniqueID, &Info->UniqueID, QV_E_UNIQUE_ID},
    };
    std::string text;
    for (const auto& t : texts) {
        if (!device.QueryText(*tag, t.level, &text))
            result = t.failure;
        WriteShortString(t.field, text);
    }
    return result;
}

// Cell count of battery n from a fresh snapshot; the result code of the
// cell count export.
int32_t CellCount(uint32_t battery, uint8_t* count, BatteryInfo* info)
{
    *count = 255;
    int32_t result = QV_OK;
    // The return code is dropped on purpose of the contract here: this function reports only QV_OK
    // or QV_E_VOLTAGE, and an unreadable serial number does not stop an estimate.
    QV_GetBatteryInfo(battery, info);
    const uint32_t voltage = info->Status.Voltage;
    // A voltage of 0 sets the error code but lets the estimate go on, so *count may be written
    // together with QV_E_VOLTAGE. The unknown marker ends the call with *count at 255.
    if (voltage == 0)
        result = QV_E_VOLTAGE;
    if (voltage == QV_UNKNOWN_VOLTAGE)
        return QV_E_VOLTAGE; // no voltage to estimate from
    int64_t percent;
    // Without a percentage *count stays 255, and the code is QV_OK unless the voltage was 0.
    if (!ChargePercent(info->Status.Capacity, info->FullChargedCapacity, &percent))
        return result;
    // Keeps the low 32 bits and reads them as signed, the form EstimateCellCount takes: 4294967346
    // becomes 50, and 3000000000 becomes -1294967296.
    const auto p = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(percent)));
    *count = EstimateCellCount(voltage, p, FamilyOf(info->Chemistry));
    return result;
}

} // namespace

extern "C" {

QV_EXPORT void QV_GetErrorCode(int32_t Code, QVShortString* ErrorText_)
{
    // The parameter ends in an underscore so that it does not hide the ErrorText function called
    // here.
    WriteShortString(ErrorText_, ErrorText(Code));
}

QV_EXPORT int32_t QV_GetDllInfo(DllInfo* Info)
{
    // These are literals and no supply is read, so this export needs neither the reading scope nor
    // the exception guard.
    WriteShortString(&Info->Version, "0.98b");
    WriteShortString(&Info->Author, "The Quorvel developers");
    WriteShortString(&Info->Date, "04.09.2003");
    WriteShortString(&Info->OS, "Linux");
    WriteShortString(&Info->Compatibility, "Linux power_supply class battery");
    return QV_OK;
}

QV_EXPORT int32_t QV_GetBatteryPresence(uint32_t Battery, uint8_t* Present)
{
    return Guarded([&]() -> int32_t {
        *Present = 0;
        TBatteryDevice device;
        // A number without a device path gives QV_E_HANDLE, while a path whose tag request fails
        // gives QV_OK; *Present is 0 in both cases.
        if (!OpenBattery(Battery, &device))
            return QV_E_HANDLE;
        uint32_t tag;
        *Present = device.QueryTag(&tag) ? 1 : 0;
        return QV_OK;
    });
}

QV_EXPORT int32_t QV_GetBatteryStatus(uint32_t Battery, BatteryStatus* Status)
{
    return Guarded([&]() -> int32_t { return QueryBatteryStatus(Battery, Status); });
}

// Fills the record in two halves, information and then status, each with a device of its own. The
// tag from the first half is checked in the second, which keeps the record from mixing two
// batteries.
QV_EXPORT int32_t QV_GetBatteryInfo(uint32_t Battery, BatteryInfo* Info)
{
    return Guarded([&]() -> int32_t {
        uint32_t tag = 0;
        int32_t result;
        {
            TBatteryDevice device;
            const bool havePath = OpenBattery(Battery, &device);
            // Called even without a path, so that the record is filled in that case too; the
            // failed tag request then replaces QV_E_HANDLE with a later code.
            result = InformationHalf(havePath, device, Info, &tag);
        } // the device is closed before the status is asked for
        // Needs no initial value, because QueryStatusOfTag zeroes it before any step that can
        // fail.
        BatteryStatus status;
        if (!QueryStatusOfTag(Battery, tag, &status)) {
            // Battery n is another battery now: the call answers as for a
            // battery that vanished.
            TBatteryDevice none;
            uint32_t noTag;
            // The device was never opened, so this second pass overwrites what the first battery
            // left in *Info. The argument true only sets the starting code, which the failed tag
            // request replaces.
            result = InformationHalf(true, none, Info, &noTag);
        }
        // Assigned whole and last, since the information half also writes Status.Capacity. After a
        // tag mismatch this stores zeros.
        Info->Status = status;
        return result;
    });
}

QV_EXPORT int32_t QV_GetBatteryUID(uint32_t Battery, QVShortString* UID)
{
    return Guarded([&]() -> int32_t {
        TBatteryDevice device;
        int32_t result = QV_OK;
        uint32_t tag = 0;
        // Neither error return writes UID, so the caller's string stays as it was.
        if (!OpenTagged(Battery, &device, &tag, &result))
            return QV_E_HANDLE;
        std::string text;
        if (!device.QueryText(tag, TextLevel::UniqueID, &text))
            return QV_E_UNIQUE_ID;
        WriteShortString(UID, text);
        return result;
    });
}

QV_EXPORT int32_t QV_GetBatteryTemperature(uint32_t Battery, uint32_t* Temperature)
{
    return Guarded([&]() -> int32_t {
        // Stored first, so that the error returns below leave the unknown marker behind.
        Store(Temperature, QV_UNKNOWN_TEMPERATURE);
        TBatteryDevice device;
        int32_t result = QV_OK;
        uint32_t tag = 0;
        if (!OpenTagged(Battery, &device, &tag, &result))
            return QV_E_HANDLE;
        // The request writes to an aligned local, and Store then copies it by bytes, as
        // Temperature may point into a packed record.
        uint32_t kelvinTenths;
        if (!device.QueryTemperature(tag, &kelvinTenths))
            return QV_E_TEMPERATURE;
        Store(Temperature, kelvinTenths);
        return result;
    });
}

QV_EXPORT int32_t QV_GetBatteryManDate(uint32_t Battery, BatteryManDate* Date)
{
    return Guarded([&]() -> int32_t {
        TBatteryDevice device;
        int32_t result = QV_OK;
        uint32_t tag = 0;
        if (!OpenTagged(Battery, &device, &tag, &result))
            return QV_E_HANDLE;
        RawManufactureDate raw;
        // Date is written only after the request has succeeded, so on failure the caller's day,
        // month and year stay as they were.
        if (!device.QueryManufactureDate(tag, &raw))
            return QV_E_MANUFACTURE_DATE;
        Date->Day = raw.Day;
        Date->Month = raw.Month;
        Date->Year = raw.Year;
        return result;
    });
}

QV_EXPORT int32_t QV_SetBatteryCharge(uint32_t Battery)
{
    return Guarded([&] { return ForceBatteryMode(Battery, ForceMode::Charge); });
}

QV_EXPORT int32_t QV_SetBatteryDischarge(uint32_t Battery)
{
    return Guarded([&] { return ForceBatteryMode(Battery, ForceMode::Discharge); });
}

QV_EXPORT int32_t QV_GetBatteryCellCount(uint32_t Battery, uint8_t* Count)
{
    return Guarded([&]() -> int32_t {
        // Working space for CellCount; the caller receives only the count and the code.
        BatteryInfo info{};
        return CellCount(Battery, Count, &info);
    });
}

QV_EXPORT int32_t QV_GetBatteryDesVoltage(uint32_t Battery, int32_t* Voltage)
{
    return Guarded([&]() -> int32_t {
        Store(Voltage, int32_t(-1));
        BatteryInfo info{};
        int32_t result = QV_GetBatteryInfo(Battery, &info);
        const ChemistryFamily family = FamilyOf(info.Chemistry);
        // Without a cell-voltage model there is nothing to compute: the voltage stays -1 and the
        // code is that of the information call.
        if (family == ChemistryFamily::Other)
            return result;
        uint8_t cells;
        BatteryInfo again{};
        // From here CellCount's code replaces the one from the information call, so a failed text
        // request no longer shows. Two lithium-ion cells store 7200; a count of 255 leaves the -1.
        result = CellCount(Battery, &cells, &again);
        if (cells != 255)
            Store(Voltage, DesignVoltageFromCells(cells, family));
        return result;
    });
}

QV_EXPORT int32_t QV_GetBatteryDesCapacity(uint32_t Battery, uint16_t* Capacity)
{
    return Guarded([&]() -> int32_t {
        Store(Capacity, uint16_t(0));
        BatteryInfo info{};
        QV_GetBatteryInfo(Battery, &info);
        uint8_t cells;
        BatteryInfo again{};
        const int32_t result = CellCount(Battery, &cells, &again);
        // No estimate was possible, so the capacity stays 0 and the code tells only whether the
        // voltage was the cause.
        if (cells == 255)
            return result;
        // For 48600 mWh in 3 lithium-ion cells this stores 48600 / (3 x 3.6) = 4500 mAh.
        Store(Capacity, DesignCapacityFromCells(info.DesignedCapacity, cells, FamilyOf(info.Chemistry)));
        return result;
    });
}

QV_EXPORT int32_t QV_GetBatteryLifePercent(uint32_t Battery, uint8_t* Percent)
{
    return Guarded([&]() -> int32_t {
        *Percent = QV_UNKNOWN_PERCENT;
        BatteryInfo info{};
        const int32_t result = QV_GetBatteryInfo(Battery, &info);
        // An absent battery keeps the unknown marker set above, whatever its capacities say.
        if (!info.Present)
            return result;
        // Also leaves the marker when there is no percentage. Only the low 8 bits are stored, so
        // 300 percent comes out as 44.
        LifePercent(info.Status.Capacity, info.FullChargedCapacity, Percent);
        return result;
    });
}

QV_EXPORT int32_t QV_CalculateResultTime(uint32_t Elapsed, int32_t* Total)
{
    // The second argument of Guarded makes an exception here come out as QV_E_TOTAL_TIME, the same
    // code as an estimate that cannot be made.
    return Guarded([&]() -> int32_t {
        Store(Total, int32_t(-1));
        // The percentages start at the unknown marker because QueryPresenceAndPercent leaves them
        // alone when it finds none.
        uint8_t present0 = 0, present1 = 0, percent0 = QV_UNKNOWN_PERCENT, percent1 = QV_UNKNOWN_PERCENT;
        QueryPresenceAndPercent(0, &present0, &percent0);
        QueryPresenceAndPercent(1, &present1, &percent1);
        int32_t total;
        // ResultTime writes total on success and on failure, so it can be stored without testing
        // the result.
        const int32_t result = ResultTime(Elapsed, present0 != 0, present1 != 0, percent0, percent1, &total);
        Store(Total, total);
        return result;
    }, QV_E_TOTAL_TIME);
}

} // extern "C"
