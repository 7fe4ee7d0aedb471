/*
 * QVbattery - battery access library, public C interface.
 *
 * Every export takes the battery number (0 = first battery, 1 = second;
 * only the low 8 bits count) and a pointer to storage owned by the caller.
 * The library writes the answer there and returns a signed 32-bit result
 * code: 0 on success, a negative code otherwise (text by QV_GetErrorCode).
 * Nothing is allocated across the boundary and no state survives a call:
 * every export finds the battery anew.
 *
 * All records are packed, integers little-endian.  Text fields are short
 * strings: a length byte followed by up to 255 bytes of UTF-8.
 */
#ifndef QVBATTERY_H
#define QVBATTERY_H

#include <stdint.h>

#if defined(QVBATTERY_BUILDING)
#define QV_EXPORT __attribute__((visibility("default")))
#else
#define QV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define QV_OK                    0
#define QV_E_NOT_PRESENT        (-1)
#define QV_E_CHEMISTRY          (-2)
#define QV_E_HANDLE             (-3)
#define QV_E_IO                 (-4)
#define QV_E_VOLTAGE            (-5)
#define QV_E_UNIQUE_ID          (-6)
#define QV_E_SERIAL             (-7)
#define QV_E_TEMPERATURE        (-8)
#define QV_E_MANUFACTURE_DATE   (-9)
#define QV_E_TOTAL_TIME         (-10)

/* Markers for values the platform does not know. */
#define QV_UNKNOWN_CAPACITY     0xFFFFFFFFu
#define QV_UNKNOWN_VOLTAGE      0xFFFFFFFFu
#define QV_UNKNOWN_RATE         ((int32_t)0x80000000u)
#define QV_UNKNOWN_TEMPERATURE  0xFFFFFFFFu
#define QV_UNKNOWN_PERCENT      255 /* QV_GetBatteryLifePercent */

/* Power-state bits of BatteryStatus.PowerState. */
#define QV_POWER_ONLINE         0x00000001u
#define QV_POWER_DISCHARGING    0x00000002u
#define QV_POWER_CHARGING       0x00000004u
#define QV_POWER_CRITICAL       0x00000008u

#pragma pack(push, 1)

/* Short string: length byte and up to 255 bytes of text. */
typedef struct QVShortString {
    uint8_t Length;
    char Text[255];
} QVShortString;

typedef struct BatteryStatus {
    uint32_t PowerState; /* 1 mains, 2 discharging, 4 charging, 8 critical */
    uint32_t Capacity;   /* remaining capacity, mWh unless CapacityRelative */
    int32_t Rate;        /* mW, negative while discharging */
    uint32_t Voltage;    /* terminal voltage, mV */
} BatteryStatus;

typedef struct BatteryManDate {
    uint8_t Day;
    uint8_t Month;
    uint16_t Year;
} BatteryManDate;

typedef struct BatteryInfo {
    uint8_t Present;
    uint8_t DischargeSupported;
    uint8_t ChargeSupported;
    uint8_t CapacityRelative;
    uint8_t CellCount;            /* 255 = not available */
    uint32_t Temperature;         /* tenths of a kelvin */
    int32_t DesignVoltage;        /* mV, -1 = not available */
    uint32_t DesignedCapacity;    /* mWh, 0 = not available */
    uint32_t FullChargedCapacity; /* mWh, 0 = not available */
    uint32_t CycleCount;
    BatteryStatus Status;
    BatteryManDate ManufactureDate;
    QVShortString DeviceName;
    QVShortString ManufactureName;
    QVShortString SerialNumber;
    QVShortString UniqueID;
    QVShortString Chemistry;
} BatteryInfo;

typedef struct DllInfo {
    QVShortString Version;
    QVShortString Author;
    QVShortString Date;
    QVShortString OS;
    QVShortString Compatibility;
} DllInfo;

#pragma pack(pop)

/* Exports; the comment gives each one's ordinal in the export table. */
QV_EXPORT int32_t QV_CalculateResultTime(uint32_t Elapsed, int32_t *Total);        /* 1 */
QV_EXPORT int32_t QV_GetBatteryLifePercent(uint32_t Battery, uint8_t *Percent);    /* 2 */
QV_EXPORT int32_t QV_GetBatteryDesCapacity(uint32_t Battery, uint16_t *Capacity);  /* 3 */
QV_EXPORT int32_t QV_GetBatteryDesVoltage(uint32_t Battery, int32_t *Voltage);     /* 4 */
QV_EXPORT int32_t QV_GetBatteryCellCount(uint32_t Battery, uint8_t *Count);        /* 5 */
QV_EXPORT int32_t QV_GetBatteryManDate(uint32_t Battery, BatteryManDate *Date);    /* 6 */
QV_EXPORT int32_t QV_GetBatteryStatus(uint32_t Battery, BatteryStatus *Status);    /* 7 */
QV_EXPORT int32_t QV_SetBatteryCharge(uint32_t Battery);                           /* 8 */
QV_EXPORT int32_t QV_SetBatteryDischarge(uint32_t Battery);                        /* 9 */
QV_EXPORT int32_t QV_GetBatteryTemperature(uint32_t Battery, uint32_t *Temperature); /* 10 */
QV_EXPORT int32_t QV_GetBatteryUID(uint32_t Battery, QVShortString *UID);          /* 11 */
QV_EXPORT int32_t QV_GetBatteryInfo(uint32_t Battery, BatteryInfo *Info);          /* 12 */
QV_EXPORT int32_t QV_GetBatteryPresence(uint32_t Battery, uint8_t *Present);       /* 13 */
QV_EXPORT int32_t QV_GetDllInfo(DllInfo *Info);                                    /* 14 */
QV_EXPORT void QV_GetErrorCode(int32_t Code, QVShortString *ErrorText);            /* 15 */

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is an interface: check every size and offset. */
#ifdef __cplusplus
#include <cstddef>
#define QV_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#include <stddef.h>
#define QV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

QV_STATIC_ASSERT(sizeof(QVShortString) == 256, "QVShortString size");
QV_STATIC_ASSERT(sizeof(BatteryStatus) == 16, "BatteryStatus size");
QV_STATIC_ASSERT(offsetof(BatteryStatus, PowerState) == 0, "PowerState offset");
QV_STATIC_ASSERT(offsetof(BatteryStatus, Capacity) == 4, "Capacity offset");
QV_STATIC_ASSERT(offsetof(BatteryStatus, Rate) == 8, "Rate offset");
QV_STATIC_ASSERT(offsetof(BatteryStatus, Voltage) == 12, "Voltage offset");
QV_STATIC_ASSERT(sizeof(BatteryManDate) == 4, "BatteryManDate size");
QV_STATIC_ASSERT(offsetof(BatteryManDate, Day) == 0, "Day offset");
QV_STATIC_ASSERT(offsetof(BatteryManDate, Month) == 1, "Month offset");
QV_STATIC_ASSERT(offsetof(BatteryManDate, Year) == 2, "Year offset");
QV_STATIC_ASSERT(sizeof(BatteryInfo) == 1325, "BatteryInfo size");
QV_STATIC_ASSERT(offsetof(BatteryInfo, Present) == 0, "Present offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, DischargeSupported) == 1, "DischargeSupported offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, ChargeSupported) == 2, "ChargeSupported offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, CapacityRelative) == 3, "CapacityRelative offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, CellCount) == 4, "CellCount offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, Temperature) == 5, "Temperature offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, DesignVoltage) == 9, "DesignVoltage offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, DesignedCapacity) == 13, "DesignedCapacity offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, FullChargedCapacity) == 17, "FullChargedCapacity offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, CycleCount) == 21, "CycleCount offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, Status) == 25, "Status offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, ManufactureDate) == 41, "ManufactureDate offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, DeviceName) == 45, "DeviceName offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, ManufactureName) == 301, "ManufactureName offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, SerialNumber) == 557, "SerialNumber offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, UniqueID) == 813, "UniqueID offset");
QV_STATIC_ASSERT(offsetof(BatteryInfo, Chemistry) == 1069, "Chemistry offset");
QV_STATIC_ASSERT(sizeof(DllInfo) == 1280, "DllInfo size");
QV_STATIC_ASSERT(offsetof(DllInfo, Version) == 0, "Version offset");
QV_STATIC_ASSERT(offsetof(DllInfo, Author) == 256, "Author offset");
QV_STATIC_ASSERT(offsetof(DllInfo, Date) == 512, "Date offset");
QV_STATIC_ASSERT(offsetof(DllInfo, OS) == 768, "OS offset");
QV_STATIC_ASSERT(offsetof(DllInfo, Compatibility) == 1024, "Compatibility offset");

#undef QV_STATIC_ASSERT

#endif /* QVBATTERY_H */
