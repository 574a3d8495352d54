#include "platform/MainLoop.h"

#include <algorithm>
#include <windows.h>

namespace platform {
namespace {

constexpr char kWindowClass[] = "VORoziverHiddenWindow";
// The hidden window's one timer, delivered as WM_TIMER without a callback.
constexpr UINT_PTR IDT_CYCLE = 1;

MainLoop* OwnerOf(HWND hwnd) { return reinterpret_cast<MainLoop*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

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

// On Windows the loop is a hidden window: the system delivers the timer and the power
// broadcasts to it as messages, and its destruction is the end of the program.
struct MainLoop::Native {
    HWND window = nullptr;
};

// The hidden window's messages reach the loop's client here, one at a time, on the thread
// that created the window.
class LoopDispatch {
public:
    static LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* loop = static_cast<MainLoop*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop));
            loop->m_native->window = hwnd;
            loop->m_running = true;
        }
        MainLoop* loop = OwnerOf(hwnd);
        if (!loop)
            return ::DefWindowProcA(hwnd, message, wParam, lParam);
        switch (message) {
        case WM_CREATE: return OnCreate(*loop);
        case WM_TIMER: OnTimer(*loop, wParam); return 0;
        case WM_POWERBROADCAST: return OnPowerBroadcast(*loop, wParam);
        case WM_ENDSESSION:
            // The process may be ended as soon as this returns: the window goes now, so that
            // the client's end stores what it must.
            if (wParam != FALSE)
                ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY: OnDestroy(*loop); return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            loop->m_native->window = nullptr;
            loop->m_running = false;
            loop->m_timerRunning = false;
            return ::DefWindowProcA(hwnd, message, wParam, lParam);
        default: return ::DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }

private:
    static LRESULT OnCreate(MainLoop& loop)
    {
        if (loop.m_client.Start(loop))
            return 0;
        // Not every system sends WM_DESTROY for a window whose creation was refused, so the
        // client's end runs here, once.
        OnDestroy(loop);
        return -1;
    }

    static void OnTimer(MainLoop& loop, WPARAM id)
    {
        // A tick of a timer that was stopped meanwhile is not the client's.
        if (loop.m_timerRunning && id == IDT_CYCLE)
            loop.m_client.Tick();
    }

    // Only suspend and the two resume notices (the one after a user's input, the one after
    // an unattended wake, which may come both for one wake) reach the client; the broadcast
    // is always answered TRUE.
    static LRESULT OnPowerBroadcast(MainLoop& loop, WPARAM event)
    {
        if (event == PBT_APMSUSPEND)
            loop.m_client.Suspend();
        else if (event == PBT_APMRESUMESUSPEND || event == PBT_APMRESUMEAUTOMATIC)
            loop.m_client.Resume();
        return TRUE;
    }

    static void OnDestroy(MainLoop& loop)
    {
        if (!loop.m_running)
            return;
        loop.m_client.End();
        loop.StopTimer();
        loop.m_running = false;
    }
};

namespace {

LRESULT CALLBACK DispatchToOwner(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return LoopDispatch::Dispatch(hwnd, message, wParam, lParam);
}

} // namespace

// The system creates a thread's message queue on its first message call.
void PrepareNotices()
{
    MSG message{};
    ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

MainLoop::MainLoop(LoopClient& client) : m_client(client), m_native(std::make_unique<Native>()) {}

MainLoop::~MainLoop()
{
    // The system window must not outlive the object its messages go to.
    if (m_native->window) {
        ::SetWindowLongPtrA(m_native->window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_native->window);
    }
}

bool MainLoop::Start(const std::string& name)
{
    if (m_running || !RegisterWindowClass())
        return false;
    // Overlapped but never made visible, with an empty rectangle. A refusal of the client
    // makes the system destroy the window at once.
    const HWND hwnd = ::CreateWindowExA(WS_EX_APPWINDOW, kWindowClass, name.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                        nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    if (hwnd == nullptr) {
        m_native->window = nullptr;
        m_running = false;
    }
    return hwnd != nullptr && m_running;
}

int MainLoop::Run()
{
    // The window's destruction happens inside a dispatch (WM_CLOSE, the end of the session,
    // or the program itself), after which the loop ends.
    MSG message{};
    while (m_running) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        if (got < 0)
            return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return 0;
}

void MainLoop::End()
{
    if (m_running && m_native->window)
        ::DestroyWindow(m_native->window);
}

bool MainLoop::SetSystemTimer(std::uint32_t period)
{
    return m_native->window && ::SetTimer(m_native->window, IDT_CYCLE, period, nullptr) != 0;
}

void MainLoop::KillSystemTimer()
{
    if (m_native->window)
        ::KillTimer(m_native->window, IDT_CYCLE);
}

void MainLoop::SleepUnlessNotified(std::int64_t milliseconds)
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
void MainLoop::SuspendStepDone() {}

} // namespace platform
