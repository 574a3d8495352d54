#include "platform/testing/ClockControl.h"

#include "platform/EnvWrapper.h"
#include "platform/testing/SwitchedLayer.h"

#include <atomic>
#include <climits>

namespace platform {
namespace {

// Changes only the time: while fixed, every reading returns the fixed time.
class SettableClock final : public EnvWrapper {
public:
    using EnvWrapper::EnvWrapper;

    // A reader on another thread may still hold this clock while the test lets go of the
    // fixed time; it gets the wrapped environment's then.
    std::int64_t Now() override
    {
        const std::int64_t fixed = m_fixed.load();
        return fixed != kNotFixed ? fixed : Target().Now();
    }

    void Fix(std::int64_t t) { m_fixed.store(t); }
    void LetGo() { m_fixed.store(kNotFixed); }

private:
    static constexpr std::int64_t kNotFixed = INT64_MIN;
    std::atomic<std::int64_t> m_fixed{kNotFixed};
};

SwitchedLayer<SettableClock>& Clock() { return LayerOfSwitch<SettableClock>(); }

} // namespace

void FixTime(std::int64_t t)
{
    Clock().On().Fix(t);
}

void AdvanceTime(std::int64_t seconds)
{
    SettableClock& clock = Clock().On();
    clock.Fix(clock.Now() + seconds);
}

void UseSystemTime()
{
    if (!Clock().IsOn())
        return;
    Clock().On().LetGo();
    Clock().Off();
}

} // namespace platform
