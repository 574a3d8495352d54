#include "platform/Socket.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <string_view>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace platform {
namespace {

thread_local SocketError t_lastError = SocketError::None;

// A socket value is never 0 in practice, but 0 means none to the callers; the handle is
// the socket plus one, as on the other platform.
SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket - 1); }
SocketHandle Handle(SOCKET native)
{
    return native == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(native) + 1;
}

// Winsock must be started before any socket call. The program starts and ends the library
// around its link; helpers and tests that open sockets without that start get one start
// that is held for the life of the process, so that no later cleanup can pull sockets away
// from under a thread that still uses them.
void EnsureLibrary()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 0), &data);
    });
}

void NoteLastError()
{
    switch (::WSAGetLastError()) {
    case WSAEWOULDBLOCK:
        t_lastError = SocketError::WouldBlock;
        break;
    case WSAEINTR:
        t_lastError = SocketError::Interrupted;
        break;
    case WSAECONNRESET:
        t_lastError = SocketError::ConnectionReset;
        break;
    default:
        t_lastError = SocketError::Other;
        break;
    }
}

bool Check(int result)
{
    if (result != 0) {
        NoteLastError();
        return false;
    }
    return true;
}

// A local shutdown does not wake a select on the same socket in another thread here, as it
// does on the other platform, so long waits look at the socket's state between slices.
constexpr int kWaitSlice = 100;

std::mutex g_shutDownLock;
std::set<SOCKET> g_shutDownSockets;

bool IsShutDownLocally(SOCKET native)
{
    std::lock_guard<std::mutex> guard(g_shutDownLock);
    return g_shutDownSockets.count(native) != 0;
}

void NoteShutDown(SOCKET native, bool shutDown)
{
    std::lock_guard<std::mutex> guard(g_shutDownLock);
    if (shutDown)
        g_shutDownSockets.insert(native);
    else
        g_shutDownSockets.erase(native);
}

int WaitSlice(SocketHandle socket, bool forWriting, int timeoutMilliseconds)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(Native(socket), &ready);
    FD_SET(Native(socket), &failed);
    timeval limit{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
    const int result = ::select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed,
                                timeoutMilliseconds < 0 ? nullptr : &limit);
    if (result == SOCKET_ERROR) {
        NoteLastError();
        return -1;
    }
    // Errors count as ready: the transfer that follows reports them.
    return result > 0 ? 1 : 0;
}

int WaitFor(SocketHandle socket, bool forWriting, int timeoutMilliseconds)
{
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMilliseconds, 0));
    for (;;) {
        // A socket shut down here counts as ready: the transfer that follows reports its end.
        if (IsShutDownLocally(Native(socket)))
            return 1;
        int slice = kWaitSlice;
        if (timeoutMilliseconds >= 0) {
            const ULONGLONG now = ::GetTickCount64();
            slice = now >= deadline ? 0 : static_cast<int>(std::min<ULONGLONG>(deadline - now, kWaitSlice));
        }
        const int ready = WaitSlice(socket, forWriting, slice);
        if (ready != 0 || (timeoutMilliseconds >= 0 && ::GetTickCount64() >= deadline))
            return ready;
    }
}

// Sockets are not handed down to programs this process starts.
SOCKET NewTcpSocket()
{
    EnsureLibrary();
    const SOCKET native = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (native == INVALID_SOCKET) {
        NoteLastError();
        return native;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(native), HANDLE_FLAG_INHERIT, 0);
    return native;
}

int ClampedSize(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

} // namespace

bool SocketLibraryStart()
{
    EnsureLibrary();
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

int SocketLibraryCleanup() { return ::WSACleanup(); }

std::uint32_t ParseIPv4(const char* text)
{
    if (text == nullptr)
        return kNoIPv4Address;
    return static_cast<std::uint32_t>(::inet_addr(text));
}

std::uint16_t HostToNetwork16(std::uint16_t value) { return htons(value); }

SocketHandle SocketCreateTcp() { return Handle(NewTcpSocket()); }

int SocketConnectStart(SocketHandle socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = port;
    peer.sin_addr.s_addr = address;
    if (::connect(Native(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return 1;
    if (::WSAGetLastError() == WSAEWOULDBLOCK)
        return 0;
    NoteLastError();
    return -1;
}

bool SocketConnectResult(SocketHandle socket)
{
    // A failed connect marks the socket in the failure set of select, not as writable.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(Native(socket), &failed);
    timeval now{0, 0};
    int error = 0;
    int length = sizeof error;
    const bool failedSet = ::select(0, nullptr, nullptr, &failed, &now) > 0;
    if (::getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        error = ::WSAGetLastError();
    if (error == 0 && !failedSet)
        return true;
    ::WSASetLastError(error != 0 ? error : WSAECONNREFUSED);
    NoteLastError();
    return false;
}

bool SocketSetNonBlocking(SocketHandle socket)
{
    u_long on = 1;
    return Check(::ioctlsocket(Native(socket), FIONBIO, &on));
}

bool SocketSetNoDelay(SocketHandle socket)
{
    const BOOL on = TRUE;
    return Check(::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on));
}

int SocketWaitReadable(SocketHandle socket, int timeoutMilliseconds) { return WaitFor(socket, false, timeoutMilliseconds); }

int SocketWaitWritable(SocketHandle socket, int timeoutMilliseconds) { return WaitFor(socket, true, timeoutMilliseconds); }

long SocketReceive(SocketHandle socket, void* buffer, std::size_t size)
{
    const int count = ::recv(Native(socket), static_cast<char*>(buffer), ClampedSize(size), 0);
    if (count == SOCKET_ERROR)
        NoteLastError();
    return count == SOCKET_ERROR ? -1 : static_cast<long>(count);
}

long SocketSend(SocketHandle socket, const void* data, std::size_t size)
{
    const int count = ::send(Native(socket), static_cast<const char*>(data), ClampedSize(size), 0);
    if (count == SOCKET_ERROR)
        NoteLastError();
    return count == SOCKET_ERROR ? -1 : static_cast<long>(count);
}

bool SocketShutdownBoth(SocketHandle socket)
{
    if (!Check(::shutdown(Native(socket), SD_BOTH)))
        return false;
    NoteShutDown(Native(socket), true);
    return true;
}
bool SocketShutdownSend(SocketHandle socket) { return Check(::shutdown(Native(socket), SD_SEND)); }

bool SocketClose(SocketHandle socket)
{
    // The system may hand the same value to the next socket.
    NoteShutDown(Native(socket), false);
    return Check(::closesocket(Native(socket)));
}

bool SocketCloseWithReset(SocketHandle socket)
{
    const linger abortive{1, 0};
    ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    return SocketClose(socket);
}

SocketHandle SocketListenTcp(const char* address, std::uint16_t port, std::uint16_t& boundPort, int backlog)
{
    const SOCKET native = NewTcpSocket();
    if (native == INVALID_SOCKET)
        return kNoSocket;
    // Without SO_REUSEADDR: on this platform it would let another socket take the port over.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address ? ::inet_addr(address) : INADDR_NONE;
    if (local.sin_addr.s_addr == INADDR_NONE && (address == nullptr || std::string_view(address) != "255.255.255.255")) {
        ::closesocket(native);
        t_lastError = SocketError::Other;
        return kNoSocket;
    }
    int length = sizeof local;
    if (::bind(native, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(native, backlog) != 0
        || ::getsockname(native, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        NoteLastError();
        ::closesocket(native);
        return kNoSocket;
    }
    boundPort = ntohs(local.sin_port);
    return Handle(native);
}

SocketHandle SocketAccept(SocketHandle listener)
{
    const SOCKET native = ::accept(Native(listener), nullptr, nullptr);
    if (native == INVALID_SOCKET)
        NoteLastError();
    else
        ::SetHandleInformation(reinterpret_cast<HANDLE>(native), HANDLE_FLAG_INHERIT, 0);
    return Handle(native);
}

SocketError SocketLastError() { return t_lastError; }

} // namespace platform
