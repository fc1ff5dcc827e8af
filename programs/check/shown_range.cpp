#include "shown_range.h"

#include "modem/status_fields.h"

#include <cmath>

double ShownRangeMetres(std::int32_t rangeReading) {
    constexpr double kMicro = 1e6;
    return std::round(RangeMetres(rangeReading) * kMicro) / kMicro;
}
