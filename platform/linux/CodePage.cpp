#include "platform/CodePage.h"
#include "platform/Env.h"
#include "platform/SystemServices.h"

namespace platform {

// Text is single-byte for scanning here: UTF-8 never hides a markup byte inside a character.
const std::uint8_t* SystemLeadByteTable() { return nullptr; }

const std::uint8_t* LeadByteTable() { return Env::Current().LeadByteTable(); }

} // namespace platform
