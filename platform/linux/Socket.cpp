/*
 * Wraps POSIX sockets behind the platform socket API, where a handle is a descriptor plus one and
 * each failing call records a SocketError in a per-thread slot that SocketLastError reads back. A
 * client creates a TCP socket and may make it non-blocking. It then starts a connect that can
 * answer 0 for still in progress, waits writable, and asks SocketConnectResult for the outcome
 * before sending and receiving. A server listens on a dotted address, where port 0 reports the
 * system's choice through boundPort, and accepts connections. Readiness waits go through poll, and
 * library start and cleanup do nothing here.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// Per-thread, so one thread's failure never overwrites the code another thread is about to read;
// successful calls leave the earlier value in place.
thread_local SocketError t_lastError = SocketError::None;

// Descriptor 0 is a valid socket on POSIX, but 0 means none to the callers; the handle is
// the descriptor plus one.
int Descriptor(SocketHandle socket) { return static_cast<int>(socket - 1); }
// A negative descriptor from a failed socket or accept becomes kNoSocket; descriptor 4, for
// example, becomes handle 5.
SocketHandle Handle(int descriptor) { return descriptor < 0 ? kNoSocket : static_cast<SocketHandle>(descriptor) + 1; }

// Sorts errno after a failed call into the few kinds callers tell apart, anything else being
// Other; it must run before any other call that could change errno.
void NoteErrno()
{
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Listed only where it differs from EAGAIN, since two case labels of one value would not
    // compile.
    case EWOULDBLOCK:
#endif
        t_lastError = SocketError::WouldBlock;
        break;
    case EINTR:
        t_lastError = SocketError::Interrupted;
        break;
    case ECONNRESET:
        t_lastError = SocketError::ConnectionReset;
        break;
    default:
        t_lastError = SocketError::Other;
        break;
    }
}

// Returns 1 when ready, 0 on timeout and -1 on failure with the error recorded; any negative
// timeout waits without limit, so -5 reaches poll as -1.
int WaitFor(SocketHandle socket, short events, int timeoutMilliseconds)
{
    pollfd entry{Descriptor(socket), events, 0};
    const int result = ::poll(&entry, 1, timeoutMilliseconds < 0 ? -1 : timeoutMilliseconds);
    if (result < 0) {
        NoteErrno();
        return -1;
    }
    // POLLNVAL means the descriptor is not open and sets no errno, so the error is recorded
    // directly.
    if (result > 0 && (entry.revents & POLLNVAL)) {
        t_lastError = SocketError::Other;
        return -1;
    }
    // Errors and hang-ups count as ready: the transfer that follows reports them.
    return result > 0 ? 1 : 0;
}

// Turns a zero-or-failure system result into true or false, recording errno on failure; callers
// pass -1 to force the failure path.
bool Check(int result)
{
    if (result != 0) {
        NoteErrno();
        return false;
    }
    return true;
}

} // namespace

// Both always succeed: POSIX sockets need no library start-up or teardown.
bool SocketLibraryStart() { return true; }
int SocketLibraryCleanup() { return 0; }

std::uint32_t ParseIPv4(const char* text)
{
    if (text == nullptr)
        return kNoIPv4Address;
    // inet_addr gives the address in network byte order, which SocketConnectStart stores
    // unchanged.
    return static_cast<std::uint32_t>(::inet_addr(text));
}

std::uint16_t HostToNetwork16(std::uint16_t value) { return htons(value); }

SocketHandle SocketCreateTcp()
{
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started by exec.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        NoteErrno();
    return Handle(descriptor);
}

// Returns 1 when connected at once, 0 when the connect goes on in the background (finish by
// waiting writable, then SocketConnectResult), or -1 on failure.
int SocketConnectStart(SocketHandle socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Port and address are stored as given, so callers pass both already in network order, as
    // HostToNetwork16 and ParseIPv4 produce them.
    peer.sin_port = port;
    peer.sin_addr.s_addr = address;
    if (::connect(Descriptor(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return 1;
    // An interrupted connect goes on in the background, as one in progress does.
    if (errno == EINPROGRESS || errno == EINTR)
        return 0;
    NoteErrno();
    return -1;
}

bool SocketConnectResult(SocketHandle socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the pending error of a background connect; if the query itself fails, its own
    // errno stands in.
    if (::getsockopt(Descriptor(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0)
        return true;
    // Putting the socket's error into errno lets NoteErrno classify it like any other failure.
    errno = error;
    NoteErrno();
    return false;
}

bool SocketSetNonBlocking(SocketHandle socket)
{
    const int flags = ::fcntl(Descriptor(socket), F_GETFL, 0);
    // Reads the flags first so O_NONBLOCK is added without clearing the others; a failed read
    // skips the write and records errno through Check(-1).
    return Check(flags < 0 ? -1 : ::fcntl(Descriptor(socket), F_SETFL, flags | O_NONBLOCK));
}

bool SocketSetNoDelay(SocketHandle socket)
{
    const int on = 1;
    // TCP_NODELAY turns off Nagle's algorithm, so small writes go out at once.
    return Check(::setsockopt(Descriptor(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
}

int SocketWaitReadable(SocketHandle socket, int timeoutMilliseconds)
{
    return WaitFor(socket, POLLIN, timeoutMilliseconds);
}

int SocketWaitWritable(SocketHandle socket, int timeoutMilliseconds)
{
    return WaitFor(socket, POLLOUT, timeoutMilliseconds);
}

long SocketReceive(SocketHandle socket, void* buffer, std::size_t size)
{
    // Returns the bytes read, 0 once the peer has closed its side, or -1 with the error recorded.
    const ssize_t count = ::recv(Descriptor(socket), buffer, size, 0);
    if (count < 0)
        NoteErrno();
    return static_cast<long>(count);
}

long SocketSend(SocketHandle socket, const void* data, std::size_t size)
{
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
    // SIGPIPE.
    const ssize_t count = ::send(Descriptor(socket), data, size, MSG_NOSIGNAL);
    if (count < 0)
        NoteErrno();
    return static_cast<long>(count);
}

bool SocketShutdownBoth(SocketHandle socket) { return Check(::shutdown(Descriptor(socket), SHUT_RDWR)); }
bool SocketShutdownSend(SocketHandle socket) { return Check(::shutdown(Descriptor(socket), SHUT_WR)); }

bool SocketClose(SocketHandle socket)
{
    // After close the descriptor is gone even when close reports EINTR; never retry.
    const int result = ::close(Descriptor(socket));
    // EINTR reaches Check as 0, so it counts as success and leaves the last error untouched.
    return Check(result != 0 && errno == EINTR ? 0 : result);
}

bool SocketCloseWithReset(SocketHandle socket)
{
    // Lingering on with a zero time makes close drop unsent data and send a reset instead of the
    // normal close.
    const linger abortive{1, 0};
    ::setsockopt(Descriptor(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    return SocketClose(socket);
}

SocketHandle SocketListenTcp(const char* address, std::uint16_t port, std::uint16_t& boundPort, int backlog)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        NoteErrno();
        return kNoSocket;
    }
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // inet_pton returns 1 only for valid dotted text and sets no errno for bad text, hence Other.
    if (::inet_pton(AF_INET, address, &local.sin_addr) != 1) {
        ::close(descriptor);
        t_lastError = SocketError::Other;
        return kNoSocket;
    }
    socklen_t length = sizeof local;
    // getsockname reads back the port actually bound, which differs from port when port is 0.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
        || ::listen(descriptor, backlog) != 0
        || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // Recorded before close so that the failing call's errno is the one kept.
        NoteErrno();
        ::close(descriptor);
        return kNoSocket;
    }
    boundPort = ntohs(local.sin_port);
    return Handle(descriptor);
}

SocketHandle SocketAccept(SocketHandle listener)
{
    int descriptor;
    // Retries when a signal cuts the wait short; accept4 also sets close-on-exec on the new
    // descriptor.
    do
        descriptor = ::accept4(Descriptor(listener), nullptr, nullptr, SOCK_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        NoteErrno();
    return Handle(descriptor);
}

SocketError SocketLastError() { return t_lastError; }

} // namespace platform
