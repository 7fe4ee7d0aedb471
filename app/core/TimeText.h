#pragma once

#include <QString>

#include <cstdint>

// A duration in ms as "H:MM:SSs." (hours without leading zeros).
QString TimeText(uint32_t ms);
