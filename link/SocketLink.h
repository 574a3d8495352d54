#pragma once
// The socket layer of the controller link: one TCP connection to the controller's
// real-time side, kept at module level (a process has at most one). Operations return 0
// for success and -1 for failure, leaving the reason in LinkLastError().

#include "platform/Socket.h"

#include <cstdint>

enum LinkError : int {
    LINK_OK = 0,
    LINK_CLOSED_BY_PEER = 1,
    LINK_CLOSED_LOCALLY = 2,
    LINK_TIMEOUT = 3,
    LINK_PARTIAL = 4,
    LINK_SOCKET_FAILED = 5,
    LINK_CONNECT_FAILED = 9,
    LINK_SELECT_FAILED = 10,
    LINK_RECV_FAILED = 11,
    LINK_SEND_FAILED = 12,
    LINK_NONBLOCK_FAILED = 13,
    LINK_SHUTDOWN_FAILED = 14,
    LINK_CLOSE_FAILED = 15,
};

// How long a connect may take: a host that does not answer (powered off, filtered, or with
// a full accept queue) would otherwise hold the caller for the system's SYN retries.
constexpr int LINK_CONNECT_LIMIT_MS = 3000;

// Timeouts are whole seconds; a negative timeout waits without limit. A limited wait also
// ends, as a time-out, as soon as the program is told to end.
int LinkSetPeer(std::uint16_t port, std::uint32_t addressNetworkOrder);
int LinkConnect(int limitMilliseconds = LINK_CONNECT_LIMIT_MS);
// A transfer moves the whole count, waiting for readiness between partial transfers; a receive
// waits up to the timeout for each part, a send up to the timeout for the whole count,
// the wait for the other thread's send included. A send that times out closes the
// connection: the peer does not read, and part of a frame may have gone.
// LINK_PARTIAL: the peer closed the connection after part of the count had come.
int LinkSend(const void* data, std::int32_t size, std::int32_t timeoutSeconds);
int LinkShutdown();
int LinkCloseSocket(platform::SocketHandle& handle);
int LinkCloseAll();
int LinkLastError();

// The transfers that return the socket error code of this call (LINK_OK on success)
// besides recording it, so that a thread can act on its own failure even when another
// thread fails at the same moment.
int LinkRecvCode(void* buffer, std::int32_t size, std::int32_t timeoutSeconds);
int LinkSendCode(const void* data, std::int32_t size, std::int32_t timeoutSeconds);

// True while a connection socket is open.
bool LinkIsOpen();
