#include "link/SocketLink.h"

#include "platform/ProgramEnd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A socket that another thread is still using when it is closed is shut down at once but
// released only when the last user leaves it, so that its descriptor can never be reused
// under a transfer in progress.
struct SocketUse {
    platform::SocketHandle handle;
    int users;
    bool retired;
};

std::mutex g_lock;
platform::SocketHandle g_socket = platform::kNoSocket; // guarded by g_lock
std::vector<SocketUse> g_uses;                         // guarded by g_lock
std::uint32_t g_peerAddress = 0;                       // guarded by g_lock
std::uint16_t g_peerPort = 0;                          // guarded by g_lock
// Both threads send frames; one frame's bytes must never be interleaved with another's.
// Timed, so that a sender stuck on a peer that does not read holds the other one back for
// no longer than its own time limit. Built on a condition variable rather than a timed
// mutex, whose timed acquisition the thread sanitizer of this toolchain does not see.
class SendLock {
public:
    // False when the lock could not be had by the deadline.
    bool LockUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_released.wait_until(guard, deadline, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void Lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_released.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    void Unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_released.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

SendLock g_sendLock;

// Holds the send lock for the rest of a scope.
class SendLockHeld {
public:
    SendLockHeld() = default;
    ~SendLockHeld()
    {
        if (m_held)
            g_sendLock.Unlock();
    }
    SendLockHeld(const SendLockHeld&) = delete;
    SendLockHeld& operator=(const SendLockHeld&) = delete;

    bool Take(int timeoutMs, std::chrono::steady_clock::time_point deadline)
    {
        if (timeoutMs < 0)
            g_sendLock.Lock();
        else if (!g_sendLock.LockUntil(deadline))
            return false;
        m_held = true;
        return true;
    }

private:
    bool m_held = false;
};
std::atomic<bool> g_shutdownInProgress{false};
std::atomic<int> g_linkError{LINK_OK};

int Fail(int code)
{
    g_linkError.store(code);
    return -1;
}

int ToMilliseconds(std::int32_t timeoutSeconds)
{
    if (timeoutSeconds < 0)
        return -1;
    return timeoutSeconds > 2000000 ? 2000000000 : timeoutSeconds * 1000;
}

SocketUse* FindUse(platform::SocketHandle handle)
{
    auto found = std::find_if(g_uses.begin(), g_uses.end(), [handle](const SocketUse& u) { return u.handle == handle; });
    return found == g_uses.end() ? nullptr : &*found;
}

void ForgetUse(platform::SocketHandle handle)
{
    g_uses.erase(std::remove_if(g_uses.begin(), g_uses.end(), [handle](const SocketUse& u) { return u.handle == handle; }),
                 g_uses.end());
}

platform::SocketHandle AcquireSocket()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_socket == platform::kNoSocket)
        return platform::kNoSocket;
    if (SocketUse* use = FindUse(g_socket))
        ++use->users;
    else
        g_uses.push_back({g_socket, 1, false});
    return g_socket;
}

void ReleaseSocket(platform::SocketHandle handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    SocketUse* use = FindUse(handle);
    if (use == nullptr)
        return;
    if (--use->users > 0)
        return;
    if (use->retired)
        platform::SocketClose(handle);
    ForgetUse(handle);
}

// Closes the connection socket, or hands its closing to the last thread still using it.
// Caller holds g_lock.
int RetireCurrentSocket()
{
    const platform::SocketHandle handle = g_socket;
    if (handle == platform::kNoSocket)
        return 0;
    if (SocketUse* use = FindUse(handle); use != nullptr && use->users > 0) {
        platform::SocketShutdownBoth(handle);
        use->retired = true;
        g_socket = platform::kNoSocket;
        return 0;
    }
    if (!platform::SocketClose(handle))
        return Fail(LINK_CLOSE_FAILED);
    ForgetUse(handle);
    g_socket = platform::kNoSocket;
    return 0;
}

class SocketUser {
public:
    SocketUser() : m_handle(AcquireSocket()) {}
    ~SocketUser()
    {
        if (m_handle != platform::kNoSocket)
            ReleaseSocket(m_handle);
    }
    SocketUser(const SocketUser&) = delete;
    SocketUser& operator=(const SocketUser&) = delete;
    platform::SocketHandle Handle() const { return m_handle; }

private:
    platform::SocketHandle m_handle;
};

int NoSocketCode() { return g_shutdownInProgress.load() ? LINK_CLOSED_LOCALLY : LINK_SELECT_FAILED; }

bool IsTransient(platform::SocketError error)
{
    return error == platform::SocketError::WouldBlock || error == platform::SocketError::Interrupted;
}

using Clock = std::chrono::steady_clock;

// Limited waits look between slices whether the program is to end, and give up then.
constexpr int kWaitSliceMs = 100;

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 2000000000));
}

// 1 ready, 0 time-out (or the program is to end), -1 failure; a negative timeout waits
// without limit.
int WaitReady(platform::SocketHandle socket, bool forWriting, int timeoutMs)
{
    const auto wait = forWriting ? platform::SocketWaitWritable : platform::SocketWaitReadable;
    if (timeoutMs < 0)
        return wait(socket, -1);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = MillisecondsUntil(deadline);
        const int ready = wait(socket, std::min(left, kWaitSliceMs));
        if (ready != 0 || left <= kWaitSliceMs || platform::EndOfProgramWaiting())
            return ready;
    }
}

int ReceiveAll(platform::SocketHandle socket, unsigned char* buffer, std::int32_t size, int timeoutMs)
{
    std::int32_t received = 0;
    while (received < size) {
        const int ready = WaitReady(socket, false, timeoutMs);
        if (ready == 0)
            return LINK_TIMEOUT;
        if (ready < 0)
            return LINK_SELECT_FAILED;
        const long count = platform::SocketReceive(socket, buffer + received, static_cast<std::size_t>(size - received));
        if (count > 0) {
            received += static_cast<std::int32_t>(count);
            continue;
        }
        // A local shutdown ends a pending receive with an orderly end here, not with an error.
        if (g_shutdownInProgress.load())
            return LINK_CLOSED_LOCALLY;
        if (count == 0)
            return received > 0 ? LINK_PARTIAL : LINK_CLOSED_BY_PEER;
        const platform::SocketError error = platform::SocketLastError();
        if (IsTransient(error))
            continue;
        return error == platform::SocketError::ConnectionReset ? LINK_CLOSED_BY_PEER : LINK_RECV_FAILED;
    }
    return LINK_OK;
}

int SendAll(platform::SocketHandle socket, const unsigned char* data, std::int32_t size, int timeoutMs,
            Clock::time_point deadline)
{
    std::int32_t sent = 0;
    while (sent < size) {
        const int ready = WaitReady(socket, true, timeoutMs < 0 ? -1 : MillisecondsUntil(deadline));
        if (ready == 0)
            return LINK_TIMEOUT;
        if (ready < 0)
            return LINK_SELECT_FAILED;
        const long count = platform::SocketSend(socket, data + sent, static_cast<std::size_t>(size - sent));
        if (count > 0) {
            sent += static_cast<std::int32_t>(count);
            continue;
        }
        if (count == 0)
            return LINK_CLOSED_BY_PEER;
        if (IsTransient(platform::SocketLastError()))
            continue;
        return LINK_SEND_FAILED;
    }
    return LINK_OK;
}

int Record(int code)
{
    if (code != LINK_OK)
        g_linkError.store(code);
    return code;
}

// A peer that does not read within a send's time limit is not served any longer; the
// receiver sees the connection end and the next poll connects anew.
void CloseStuckSocket(platform::SocketHandle handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_socket == handle)
        RetireCurrentSocket();
}

} // namespace

int LinkSetPeer(std::uint16_t port, std::uint32_t addressNetworkOrder)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // A socket still held here would otherwise leak; it is released like any other.
    RetireCurrentSocket();
    g_shutdownInProgress.store(false);
    g_peerPort = platform::HostToNetwork16(port);
    g_peerAddress = addressNetworkOrder;
    return 0;
}

int LinkConnect(int limitMilliseconds)
{
    g_shutdownInProgress.store(false);
    std::uint32_t address;
    std::uint16_t port;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        address = g_peerAddress;
        port = g_peerPort;
    }
    platform::SocketHandle socket = platform::SocketCreateTcp();
    if (socket == platform::kNoSocket)
        return Fail(LINK_SOCKET_FAILED);
    // Non-blocking before the connect, so that the connect too waits a bounded time.
    if (!platform::SocketSetNonBlocking(socket)) {
        LinkCloseSocket(socket);
        return Fail(LINK_NONBLOCK_FAILED);
    }
    const int started = platform::SocketConnectStart(socket, address, port);
    const bool connected = started > 0
                           || (started == 0 && WaitReady(socket, true, std::max(limitMilliseconds, 0)) > 0
                               && platform::SocketConnectResult(socket));
    if (!connected) {
        LinkCloseSocket(socket);
        return Fail(LINK_CONNECT_FAILED);
    }
    platform::SocketSetNoDelay(socket);
    std::lock_guard<std::mutex> guard(g_lock);
    RetireCurrentSocket();
    g_socket = socket;
    return 0;
}

int LinkRecvCode(void* buffer, std::int32_t size, std::int32_t timeoutSeconds)
{
    if (size <= 0)
        return LINK_OK;
    SocketUser user;
    if (user.Handle() == platform::kNoSocket)
        return Record(NoSocketCode());
    return Record(ReceiveAll(user.Handle(), static_cast<unsigned char*>(buffer), size, ToMilliseconds(timeoutSeconds)));
}

int LinkSendCode(const void* data, std::int32_t size, std::int32_t timeoutSeconds)
{
    if (size <= 0)
        return LINK_OK;
    SocketUser user;
    if (user.Handle() == platform::kNoSocket)
        return Record(LINK_SEND_FAILED);
    const int timeoutMs = ToMilliseconds(timeoutSeconds);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    SendLockHeld whole;
    if (!whole.Take(timeoutMs, deadline))
        return Record(LINK_TIMEOUT);
    const int code = SendAll(user.Handle(), static_cast<const unsigned char*>(data), size, timeoutMs, deadline);
    if (code == LINK_TIMEOUT)
        CloseStuckSocket(user.Handle());
    return Record(code);
}

int LinkSend(const void* data, std::int32_t size, std::int32_t timeoutSeconds)
{
    return LinkSendCode(data, size, timeoutSeconds) == LINK_OK ? 0 : -1;
}

int LinkShutdown()
{
    g_shutdownInProgress.store(true);
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_socket == platform::kNoSocket || !platform::SocketShutdownBoth(g_socket)) {
        g_shutdownInProgress.store(false);
        return Fail(LINK_SHUTDOWN_FAILED);
    }
    return RetireCurrentSocket();
}

int LinkCloseSocket(platform::SocketHandle& handle)
{
    if (handle == platform::kNoSocket)
        return 0;
    if (!platform::SocketClose(handle))
        return Fail(LINK_CLOSE_FAILED);
    handle = platform::kNoSocket;
    return 0;
}

int LinkCloseAll()
{
    std::lock_guard<std::mutex> guard(g_lock);
    RetireCurrentSocket();
    return 0;
}

int LinkLastError() { return g_linkError.load(); }

bool LinkIsOpen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_socket != platform::kNoSocket;
}
