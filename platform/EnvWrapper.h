#pragma once
// An environment that passes every call on to another: the base of an environment that
// changes only some of the answers and leaves the rest to the one it wraps.

#include "platform/Env.h"

namespace platform {

class EnvWrapper : public Env {
public:
    // target must outlive the wrapper.
    explicit EnvWrapper(Env& target) : m_target(target) {}

    Env& Target() const { return m_target; }

    std::int64_t Now() override { return m_target.Now(); }
    FileSystem& Files() override { return m_target.Files(); }
    FileSystem& SettingsFiles() override { return m_target.SettingsFiles(); }
    const std::uint8_t* LeadByteTable() override { return m_target.LeadByteTable(); }
    std::uint64_t DrawTemporaryName() override { return m_target.DrawTemporaryName(); }
    bool MayAllocateCom() override { return m_target.MayAllocateCom(); }

private:
    Env& m_target;
};

} // namespace platform
