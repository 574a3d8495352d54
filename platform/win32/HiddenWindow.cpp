#include "platform/HiddenWindow.h"

#include <algorithm>
#include <windows.h>

namespace platform {
namespace {

constexpr char kWindowClass[] = "VORoziverHiddenWindow";

HiddenWindow* OwnerOf(HWND hwnd) { return reinterpret_cast<HiddenWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK DispatchToOwner(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// No style, cursor or icon, the window colour as background: the class of a window that is
// never shown.
bool RegisterWindowClass()
{
    static const bool registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DispatchToOwner;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = kWindowClass;
        return ::RegisterClassA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

} // namespace

// The window is the system's own; its timer ticks come as its messages.
struct HiddenWindow::Native {
    HWND window = nullptr;
};

// The system's messages reach the window object here, one at a time, on the thread that
// created the window.
class HiddenWindowMessages {
public:
    static void Destroyed(HiddenWindow& window)
    {
        window.OnDestroy();
        window.KillTimer(window.m_timerId);
        window.m_exists = false;
    }

    static LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* window = static_cast<HiddenWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
            window->m_native->window = hwnd;
            window->m_exists = true;
        }
        HiddenWindow* window = OwnerOf(hwnd);
        if (!window)
            return ::DefWindowProcA(hwnd, message, wParam, lParam);
        switch (message) {
        case WM_CREATE:
            if (window->OnCreate() != -1)
                return 0;
            // Not every system sends WM_DESTROY for a window whose creation was refused,
            // so the destruction hook runs here, once.
            Destroyed(*window);
            return -1;
        case WM_TIMER:
            // A tick of a timer that was replaced or stopped meanwhile is not the window's.
            if (window->m_timerRunning && wParam == window->m_timerId)
                window->OnTimer(window->m_timerId);
            return 0;
        case WM_ENDSESSION:
            // The process may be ended as soon as this returns: the window goes now, so that
            // its destruction hook stores what it must.
            if (wParam != FALSE)
                ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (window->m_exists)
                Destroyed(*window);
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            window->m_native->window = nullptr;
            window->m_exists = false;
            window->m_timerRunning = false;
            return ::DefWindowProcA(hwnd, message, wParam, lParam);
        default:
            return window->WindowProc(message, wParam, lParam);
        }
    }
};

namespace {

LRESULT CALLBACK DispatchToOwner(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return HiddenWindowMessages::Dispatch(hwnd, message, wParam, lParam);
}

} // namespace

HiddenWindow::HiddenWindow() : m_native(std::make_unique<Native>()) {}

HiddenWindow::~HiddenWindow()
{
    // The system window must not outlive the object its messages go to.
    if (m_native->window) {
        ::SetWindowLongPtrA(m_native->window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_native->window);
    }
}

// Timer ticks come as the window's own messages; there is no descriptor to poll.
int HiddenWindow::TimerHandle() const { return -1; }

bool HiddenWindow::Create(const std::string& title)
{
    if (m_exists || !RegisterWindowClass())
        return false;
    m_title = title;
    // Overlapped but never made visible, with an empty rectangle. A refusal in OnCreate
    // makes the system destroy the window at once, which runs OnDestroy.
    const HWND hwnd = ::CreateWindowExA(WS_EX_APPWINDOW, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                        nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    if (hwnd == nullptr) {
        m_native->window = nullptr;
        m_exists = false;
    }
    return hwnd != nullptr && m_exists;
}

void HiddenWindow::DestroyWindow()
{
    if (m_exists && m_native->window)
        ::DestroyWindow(m_native->window);
}

bool HiddenWindow::SetTimer(unsigned id, std::uint32_t periodMs)
{
    if (!m_native->window)
        return false;
    const HWND hwnd = m_native->window;
    const std::uint32_t period = std::clamp(periodMs, kTimerMinimumPeriod, kTimerMaximumPeriod);
    if (m_timerRunning && m_timerId != id)
        ::KillTimer(hwnd, m_timerId);
    if (::SetTimer(hwnd, id, period, nullptr) == 0)
        return false;
    m_timerId = id;
    m_timerPeriod = period;
    m_timerRunning = true;
    return true;
}

void HiddenWindow::KillTimer(unsigned id)
{
    if (!m_timerRunning || id != m_timerId)
        return;
    if (m_native->window)
        ::KillTimer(m_native->window, id);
    m_timerRunning = false;
}

bool HiddenWindow::TakeTimerTick()
{
    if (!m_timerRunning || !m_native->window)
        return false;
    MSG message{};
    return ::PeekMessageA(&message, m_native->window, WM_TIMER, WM_TIMER, PM_REMOVE) != FALSE;
}

void HiddenWindow::SleepUnlessNotified(std::int64_t milliseconds)
{
    // Any message posted or sent to the thread ends the wait; the timer's own ticks do not.
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(std::max<std::int64_t>(milliseconds, 0));
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return;
        const DWORD left = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        const DWORD woken = ::MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_POSTMESSAGE | QS_SENDMESSAGE,
                                                          MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0)
            return;
    }
}

// Answering the suspend broadcast is all the system waits for.
void HiddenWindow::SuspendStepDone() {}

int HiddenWindow::OnCreate() { return 0; }

void HiddenWindow::OnTimer(unsigned) {}

void HiddenWindow::OnDestroy() {}

std::intptr_t HiddenWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!m_native->window)
        return 0;
    return ::DefWindowProcA(m_native->window, message, wParam, lParam);
}

} // namespace platform
