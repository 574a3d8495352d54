// The default environment: each answer straight from the operating system.
#include "platform/Env.h"
#include "platform/SystemServices.h"

namespace platform {
namespace {

class SystemEnv final : public Env {
public:
    std::int64_t Now() override { return SystemTime(); }
    FileSystem& Files() override { return SystemFileSystem(); }
    FileSystem& SettingsFiles() override { return SystemFileSystem(); }
    const std::uint8_t* LeadByteTable() override { return SystemLeadByteTable(); }
    std::uint64_t DrawTemporaryName() override { return RandomTemporaryNameDraw(); }
    // Only memory that truly runs out fails an allocation.
    bool MayAllocateCom() override { return true; }
};

} // namespace

Env& Env::Default()
{
    // Never destroyed: a static object's destructor may still read the clock at exit.
    static SystemEnv& system = *new SystemEnv;
    return system;
}

} // namespace platform
