#pragma once
// For tests only: the environment layer behind a test switch (a fixed time, a code page,
// counted temporary names, a limit on COM allocations). A switch puts its layer over the
// current environment at its first use and takes it off when the test ends the switch.

#include "platform/testing/ScopedEnv.h"

#include <forward_list>
#include <memory>
#include <optional>

namespace platform {

// Layer is an EnvWrapper constructed from the environment it wraps.
template <class Layer>
class SwitchedLayer {
public:
    // The layer in place; put over the current environment first when it is not.
    Layer& On()
    {
        if (!m_installed) {
            if (m_layers.empty() || &m_layers.front()->Target() != &Env::Current())
                m_layers.push_front(std::make_unique<Layer>(Env::Current()));
            m_installed.emplace(*m_layers.front());
        }
        return *m_layers.front();
    }

    // Puts back the environment the layer wrapped.
    void Off() { m_installed.reset(); }

    bool IsOn() const { return m_installed.has_value(); }

private:
    // A layer taken off stays until the process ends: a thread of the system under test may
    // still be inside one of its calls.
    std::forward_list<std::unique_ptr<Layer>> m_layers;
    std::optional<ScopedEnv> m_installed;
};

// A switch's layer lives as long as the process, so that nothing is taken off in the middle
// of the static objects' destruction at exit.
template <class Layer>
SwitchedLayer<Layer>& LayerOfSwitch()
{
    static SwitchedLayer<Layer>& layer = *new SwitchedLayer<Layer>;
    return layer;
}

} // namespace platform
