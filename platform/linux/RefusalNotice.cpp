#include "platform/RefusalNotice.h"

#include <cstdio>

namespace platform {

// Fixed rather than argv[0]: the journal and a start by hand show the same name.
void TellRefusalToStart(const std::string& reason)
{
    std::fprintf(stderr, "voroziver: %s\n", reason.c_str());
}

} // namespace platform
