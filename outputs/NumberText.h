#pragma once
// Numbers as the XML files carry them: the neutral locale's form (full stop, no grouping,
// a leading '-'), whatever locale the process runs in, and for any double, however large,
// without a fixed-size buffer to overrun.

#include <cstdint>
#include <string>

// The signed decimal form of an integer ("%d", "%ld", "%I64d").
std::string IntegerText(std::int64_t value);

// The fixed-point form with the given number of decimals ("%.1lf", "%.3lf", "%lf" = 6),
// rounded as printf rounds; infinities and NaN as "inf", "-inf", "nan", "-nan".
std::string FixedText(double value, int decimals);
