#pragma once
// TCP sockets: what the controller link needs as a client, and what the controller
// simulator and the tests need as a server on loopback. Every call reports failure by
// its result; the reason of the last failure of the calling thread is SocketLastError().

#include <cstddef>
#include <cstdint>

namespace platform {

// An open socket, or 0 for none. The value is opaque outside this seam.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = 0;

enum class SocketError {
    None,
    WouldBlock,      // non-blocking call with nothing to move; wait and try again
    Interrupted,     // a signal cut the call short; try again
    ConnectionReset, // the peer reset the connection
    Other,
};

// The socket library's start and end. Both succeed on this platform; Cleanup returns 0
// for success, as the library's own cleanup does.
bool SocketLibraryStart();
int SocketLibraryCleanup();

// What ParseIPv4 gives for text that is not a dotted IPv4 address (and for 255.255.255.255,
// which no controller has).
constexpr std::uint32_t kNoIPv4Address = 0xFFFFFFFF;
// A dotted IPv4 address in network byte order; kNoIPv4Address for text that is not one.
std::uint32_t ParseIPv4(const char* text);
std::uint16_t HostToNetwork16(std::uint16_t value);

SocketHandle SocketCreateTcp();
bool SocketSetNonBlocking(SocketHandle socket);
// A connect to address:port, both in network byte order, on a non-blocking socket: 1
// connected at once, 0 under way (wait until the socket is writable, then ask
// SocketConnectResult), -1 failed.
int SocketConnectStart(SocketHandle socket, std::uint32_t address, std::uint16_t port);
// Once a connect under way has made the socket writable: true if the connection stands.
bool SocketConnectResult(SocketHandle socket);
// Sends each small write at once instead of coalescing it with the next.
bool SocketSetNoDelay(SocketHandle socket);

// Readiness waits: 1 ready, 0 time-out, -1 failure. A negative timeout waits without limit.
int SocketWaitReadable(SocketHandle socket, int timeoutMilliseconds);
int SocketWaitWritable(SocketHandle socket, int timeoutMilliseconds);

// One call each: bytes moved, 0 when the peer has closed (receive) or nothing went
// (send), -1 on failure. Sending never raises a signal on a closed connection.
long SocketReceive(SocketHandle socket, void* buffer, std::size_t size);
long SocketSend(SocketHandle socket, const void* data, std::size_t size);

bool SocketShutdownBoth(SocketHandle socket);
bool SocketShutdownSend(SocketHandle socket);
bool SocketClose(SocketHandle socket);
// Closes so that the peer sees a reset rather than an orderly end.
bool SocketCloseWithReset(SocketHandle socket);

// A listening socket on address:port (host byte order here; port 0 picks a free one).
// boundPort receives the port actually bound. backlog: connections the system completes
// before they are accepted; further ones wait unanswered.
SocketHandle SocketListenTcp(const char* address, std::uint16_t port, std::uint16_t& boundPort, int backlog = 8);
SocketHandle SocketAccept(SocketHandle listener);

SocketError SocketLastError();

} // namespace platform
