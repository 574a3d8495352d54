#pragma once
// The main cycle's countdowns count ticks, not elapsed time: each tick counts as one loop
// delay however long it really took.

#include <cstdint>
#include <limits>

// Counts counter down by step; true when it has run out, and then it holds reload: the
// remainder below 0 is dropped, not carried. Worked in 64 bits so that a negative step
// cannot run the counter past its range.
inline bool CountDown(std::int32_t& counter, std::int32_t reload, std::int32_t step)
{
    std::int64_t left = static_cast<std::int64_t>(counter) - step;
    if (left > std::numeric_limits<std::int32_t>::max())
        left = std::numeric_limits<std::int32_t>::max();
    counter = static_cast<std::int32_t>(left);
    if (left > 0)
        return false;
    counter = reload;
    return true;
}
