/* The public header used from C: it compiles as C11 (with its layout
 * checks) and the exports link and answer. */
#include <stdio.h>
#include <string.h>

#include "QVbattery.h"

int main(void)
{
    QVShortString s;
    DllInfo info;
    BatteryStatus st;
    uint8_t present = 7;
    int failures = 0;

    QV_GetErrorCode(QV_E_TOTAL_TIME, &s);
    if (s.Length != 28 || memcmp(s.Text, "Cannnot calculate Total Time", 28) != 0) {
        fprintf(stderr, "QV_GetErrorCode(-10) gave the wrong text\n");
        ++failures;
    }
    if (QV_GetDllInfo(&info) != QV_OK || info.Version.Length != 5) {
        fprintf(stderr, "QV_GetDllInfo failed\n");
        ++failures;
    }
    /* The test runs against a folder with no batteries. */
    if (QV_GetBatteryPresence(0, &present) != QV_E_HANDLE || present != 0) {
        fprintf(stderr, "QV_GetBatteryPresence(0) should find no battery\n");
        ++failures;
    }
    if (QV_GetBatteryStatus(0, &st) != QV_E_HANDLE) {
        fprintf(stderr, "QV_GetBatteryStatus(0) should find no battery\n");
        ++failures;
    }
    return failures ? 1 : 0;
}
