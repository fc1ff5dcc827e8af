#pragma once

#include <cstdint>

// The range in metres as the report prints it, six decimals, so that every output agrees.
double ShownRangeMetres(std::int32_t rangeReading);
