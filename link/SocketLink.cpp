/*
 * Runs the link's transfers over one non-blocking TCP socket that a sender thread and a receiver
 * thread share. Each transfer borrows the current socket through SocketUser, which counts its
 * users in m_uses under m_lock. Closing a socket that is still in use only shuts it down; the last
 * user then closes it. Sends are serialized by m_sendLock and bounded by one deadline for the
 * whole count, and a send that times out retires the socket. Failures go into m_lastError, and the
 * Code variants also return them.
 */
#include "link/SocketLink.h"

#include "platform/ProgramEnd.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Limited waits look between slices whether the program is to end, and give up then.
constexpr int kWaitSliceMs = 100;

// Converts seconds to milliseconds. Anything over 2000000 s gives 2000000000 ms, so the product
// stays within int; for example 5 gives 5000, and any negative value gives -1, which means no
// limit.
int ToMilliseconds(std::int32_t timeoutSeconds)
{
    if (timeoutSeconds < 0)
        return -1;
    return timeoutSeconds > 2000000 ? 2000000000 : timeoutSeconds * 1000;
}

// Errors after which the same transfer is simply waited for and tried again.
bool IsTransient(platform::SocketError error)
{
    return error == platform::SocketError::WouldBlock || error == platform::SocketError::Interrupted;
}

// Gives the time left, clamped to 0..2000000000 so it fits the int that the waits take; a deadline
// already passed gives 0.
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
    // Waits in slices of at most kWaitSliceMs, so a program end is noticed within one slice. For
    // example, 250 ms waits 100, then 100, then about 50, and returns 0 after the last slice.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int left = MillisecondsUntil(deadline);
        const int ready = wait(socket, std::min(left, kWaitSliceMs));
        // Returns on readiness or failure, on the last slice, or when the program is to end; the
        // last two return 0, which callers read as a time-out.
        if (ready != 0 || left <= kWaitSliceMs || platform::EndOfProgramWaiting())
            return ready;
    }
}

LinkError SendAll(platform::SocketHandle socket, const unsigned char* data, std::int32_t size, int timeoutMs,
                  Clock::time_point deadline)
{
    std::int32_t sent = 0;
    while (sent < size) {
        // Each wait gets only what is left of the single deadline, so all partial sends and waits
        // together stay within it; a negative timeout waits without limit every time.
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
        // A transient error goes back to waiting for writability rather than failing the send.
        if (IsTransient(platform::SocketLastError()))
            continue;
        return LINK_SEND_FAILED;
    }
    return LINK_OK;
}

} // namespace

// Holds the connection socket of the moment for one transfer.
class SocketLink::SocketUser {
public:
    // Takes the socket at construction and gets kNoSocket when none is connected; in that case
    // nothing is released at destruction.
    explicit SocketUser(SocketLink& link) : m_link(link), m_handle(link.AcquireSocket()) {}
    ~SocketUser()
    {
        if (m_handle != platform::kNoSocket)
            m_link.ReleaseSocket(m_handle);
    }
    SocketUser(const SocketUser&) = delete;
    SocketUser& operator=(const SocketUser&) = delete;
    platform::SocketHandle Handle() const { return m_handle; }

private:
    SocketLink& m_link;
    platform::SocketHandle m_handle;
};

SocketLink::~SocketLink() { LinkCloseAll(); }

// Keeps only failures, so LINK_OK never overwrites an earlier failure code.
LinkError SocketLink::Record(LinkError code)
{
    if (code != LINK_OK)
        m_lastError.store(code);
    return code;
}

bool SocketLink::Fail(LinkError code)
{
    m_lastError.store(code);
    return false;
}

// With no socket, a receive during a local shutdown reports LINK_CLOSED_LOCALLY; otherwise it
// reports LINK_SELECT_FAILED.
LinkError SocketLink::NoSocketCode() const
{
    return m_shutdownInProgress.load() ? LINK_CLOSED_LOCALLY : LINK_SELECT_FAILED;
}

SocketLink::SocketUse* SocketLink::FindUse(platform::SocketHandle handle)
{
    auto found = std::find_if(m_uses.begin(), m_uses.end(), [handle](const SocketUse& u) { return u.handle == handle; });
    return found == m_uses.end() ? nullptr : &*found;
}

void SocketLink::ForgetUse(platform::SocketHandle handle)
{
    m_uses.erase(std::remove_if(m_uses.begin(), m_uses.end(), [handle](const SocketUse& u) { return u.handle == handle; }),
                 m_uses.end());
}

// The handle and its user count change under the same lock, so a concurrent retire always sees
// this user and only shuts the socket down.
platform::SocketHandle SocketLink::AcquireSocket()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_socket == platform::kNoSocket)
        return platform::kNoSocket;
    if (SocketUse* use = FindUse(m_socket))
        ++use->users;
    else
        m_uses.push_back({m_socket, 1, false});
    return m_socket;
}

// Drops one user. The last user closes the socket if it was retired meanwhile, and the entry is
// removed either way.
void SocketLink::ReleaseSocket(platform::SocketHandle handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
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
// Caller holds m_lock.
bool SocketLink::RetireCurrentSocket()
{
    const platform::SocketHandle handle = m_socket;
    if (handle == platform::kNoSocket)
        return true;
    // In use elsewhere: the shutdown ends the other thread's pending wait or receive, and
    // ReleaseSocket closes the socket later because it is marked retired.
    if (SocketUse* use = FindUse(handle); use != nullptr && use->users > 0) {
        platform::SocketShutdownBoth(handle);
        use->retired = true;
        m_socket = platform::kNoSocket;
        return true;
    }
    // When the close fails, m_socket keeps the handle and the failure is recorded.
    if (!platform::SocketClose(handle))
        return Fail(LINK_CLOSE_FAILED);
    ForgetUse(handle);
    m_socket = platform::kNoSocket;
    return true;
}

// A peer that does not read within a send's time limit is not served any longer; the
// receiver sees the connection end and the next poll connects anew.
void SocketLink::CloseStuckSocket(platform::SocketHandle handle)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the socket that timed out is retired; a newer connection made meanwhile is left alone.
    if (m_socket == handle)
        RetireCurrentSocket();
}

LinkError SocketLink::ReceiveAll(platform::SocketHandle socket, unsigned char* buffer, std::int32_t size, int timeoutMs)
{
    std::int32_t received = 0;
    while (received < size) {
        // Each part gets the full timeout afresh, unlike a send's single deadline.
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
        if (m_shutdownInProgress.load())
            return LINK_CLOSED_LOCALLY;
        // The peer ended the stream: with some bytes already in, the result is LINK_PARTIAL.
        if (count == 0)
            return received > 0 ? LINK_PARTIAL : LINK_CLOSED_BY_PEER;
        const platform::SocketError error = platform::SocketLastError();
        if (IsTransient(error))
            continue;
        // A reset counts as the peer closing; any other error is a receive failure.
        return error == platform::SocketError::ConnectionReset ? LINK_CLOSED_BY_PEER : LINK_RECV_FAILED;
    }
    return LINK_OK;
}

void SocketLink::LinkSetPeer(std::uint16_t port, std::uint32_t addressNetworkOrder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A socket still held here would otherwise leak; it is released like any other.
    RetireCurrentSocket();
    // Cleared so that ends on the new peer's connection are not reported as local closes.
    m_shutdownInProgress.store(false);
    m_peerPort = platform::HostToNetwork16(port);
    m_peerAddress = addressNetworkOrder;
}

bool SocketLink::LinkConnect(int limitMilliseconds)
{
    // Cleared first, so that an earlier shutdown does not turn later receive ends into
    // LINK_CLOSED_LOCALLY.
    m_shutdownInProgress.store(false);
    std::uint32_t address;
    std::uint16_t port;
    {
        // The peer is copied under the lock; the connect itself runs without holding it, so other
        // operations are not held back.
        std::lock_guard<std::mutex> guard(m_lock);
        address = m_peerAddress;
        port = m_peerPort;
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
    // A positive result means connected at once. Zero means the connect is pending: the code waits
    // for writability up to the limit (a negative limit becomes a single check) and then asks for
    // the outcome.
    const bool connected = started > 0
                           || (started == 0 && WaitReady(socket, true, std::max(limitMilliseconds, 0)) > 0
                               && platform::SocketConnectResult(socket));
    if (!connected) {
        LinkCloseSocket(socket);
        return Fail(LINK_CONNECT_FAILED);
    }
    platform::SocketSetNoDelay(socket);
    // The new socket replaces the current one only once it is connected; the old one is retired as
    // usual.
    std::lock_guard<std::mutex> guard(m_lock);
    RetireCurrentSocket();
    m_socket = socket;
    return true;
}

LinkError SocketLink::LinkRecvCode(void* buffer, std::int32_t size, std::int32_t timeoutSeconds)
{
    // An empty or negative count succeeds without touching the socket or the recorded error.
    if (size <= 0)
        return LINK_OK;
    SocketUser user(*this);
    if (user.Handle() == platform::kNoSocket)
        return Record(NoSocketCode());
    return Record(ReceiveAll(user.Handle(), static_cast<unsigned char*>(buffer), size, ToMilliseconds(timeoutSeconds)));
}

LinkError SocketLink::LinkSendCode(const void* data, std::int32_t size, std::int32_t timeoutSeconds)
{
    if (size <= 0)
        return LINK_OK;
    SocketUser user(*this);
    if (user.Handle() == platform::kNoSocket)
        return Record(LINK_SEND_FAILED);
    const int timeoutMs = ToMilliseconds(timeoutSeconds);
    // The deadline is set before the send lock is taken, so waiting for the other thread's send
    // counts against the same limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    SendLockHeld whole(m_sendLock);
    if (!whole.Take(timeoutMs, deadline))
        return Record(LINK_TIMEOUT);
    const LinkError code = SendAll(user.Handle(), static_cast<const unsigned char*>(data), size, timeoutMs, deadline);
    // The peer did not read in time and part of a frame may have gone, so the connection is
    // dropped.
    if (code == LINK_TIMEOUT)
        CloseStuckSocket(user.Handle());
    return Record(code);
}

bool SocketLink::LinkSend(const void* data, std::int32_t size, std::int32_t timeoutSeconds)
{
    return LinkSendCode(data, size, timeoutSeconds) == LINK_OK;
}

bool SocketLink::LinkShutdown()
{
    // Set before the shutdown, so a receive woken by it reports a local close; it is cleared again
    // when there is no socket or the shutdown fails.
    m_shutdownInProgress.store(true);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_socket == platform::kNoSocket || !platform::SocketShutdownBoth(m_socket)) {
        m_shutdownInProgress.store(false);
        return Fail(LINK_SHUTDOWN_FAILED);
    }
    return RetireCurrentSocket();
}

// For a socket not yet made current. On success the caller's handle becomes kNoSocket; on failure
// it keeps the handle.
bool SocketLink::LinkCloseSocket(platform::SocketHandle& handle)
{
    if (handle == platform::kNoSocket)
        return true;
    if (!platform::SocketClose(handle))
        return Fail(LINK_CLOSE_FAILED);
    handle = platform::kNoSocket;
    return true;
}

void SocketLink::LinkCloseAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    RetireCurrentSocket();
}

LinkError SocketLink::LinkLastError() const { return m_lastError.load(); }

bool SocketLink::LinkIsOpen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_socket != platform::kNoSocket;
}
