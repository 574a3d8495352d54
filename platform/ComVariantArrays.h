#pragma once
// The parameter arrays of a message as the service reads them: a VARIANT holding a
// one-dimensional SAFEARRAY with lower bound 0.

#include "platform/Com.h"

#include <string>
#include <vector>

namespace platform {

// Initialises destination and fills it with the array of strings (VT_ARRAY | VT_BSTR) or of
// flags (VT_ARRAY | VT_BOOL); false, with destination empty, when the array cannot be built.
bool StringsToVariant(const std::vector<std::string>& strings, VARIANT& destination);
bool FlagsToVariant(const std::vector<bool>& flags, VARIANT& destination);

} // namespace platform
