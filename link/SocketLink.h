#pragma once
// The socket layer of the controller link: one TCP connection to the controller's
// real-time side. Each object is a connection of its own, so that several can live in one
// process. Shared by the thread that sends requests and the receiver thread; every
// operation is safe from both. Operations report success as true and leave the reason of
// a failure in LinkLastError().

#include "link/SendLock.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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

class SocketLink {
public:
    SocketLink() = default;
    ~SocketLink(); // closes the connection socket
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    // Timeouts are whole seconds; a negative timeout waits without limit. A limited wait also
    // ends, as a time-out, as soon as the program is told to end.
    void LinkSetPeer(std::uint16_t port, std::uint32_t addressNetworkOrder);
    bool LinkConnect(int limitMilliseconds = LINK_CONNECT_LIMIT_MS);
    // A transfer moves the whole count, waiting for readiness between partial transfers; a
    // receive waits up to the timeout for each part, a send up to the timeout for the whole
    // count, the wait for the other thread's send included. A send that times out closes the
    // connection: the peer does not read, and part of a frame may have gone.
    // LINK_PARTIAL: the peer closed the connection after part of the count had come.
    bool LinkSend(const void* data, std::int32_t size, std::int32_t timeoutSeconds);
    bool LinkShutdown();
    bool LinkCloseSocket(platform::SocketHandle& handle);
    void LinkCloseAll();
    LinkError LinkLastError() const;

    // The transfers that return the code of this call (LINK_OK on success) besides recording
    // it, so that a thread can act on its own failure even when another thread fails at the
    // same moment.
    LinkError LinkRecvCode(void* buffer, std::int32_t size, std::int32_t timeoutSeconds);
    LinkError LinkSendCode(const void* data, std::int32_t size, std::int32_t timeoutSeconds);

    // True while a connection socket is open.
    bool LinkIsOpen();

private:
    // A socket that another thread is still using when it is closed is shut down at once but
    // released only when the last user leaves it, so that its descriptor can never be reused
    // under a transfer in progress.
    struct SocketUse {
        platform::SocketHandle handle;
        int users;
        bool retired;
    };
    class SocketUser;

    std::mutex m_lock;
    platform::SocketHandle m_socket = platform::kNoSocket; // guarded by m_lock
    std::vector<SocketUse> m_uses;                         // guarded by m_lock
    std::uint32_t m_peerAddress = 0;                       // guarded by m_lock
    std::uint16_t m_peerPort = 0;                          // guarded by m_lock
    SendLock m_sendLock;
    std::atomic<bool> m_shutdownInProgress{false};
    std::atomic<LinkError> m_lastError{LINK_OK};

    LinkError Record(LinkError code);
    bool Fail(LinkError code);
    LinkError NoSocketCode() const;
    SocketUse* FindUse(platform::SocketHandle handle);
    void ForgetUse(platform::SocketHandle handle);
    platform::SocketHandle AcquireSocket();
    void ReleaseSocket(platform::SocketHandle handle);
    bool RetireCurrentSocket();
    void CloseStuckSocket(platform::SocketHandle handle);
    LinkError ReceiveAll(platform::SocketHandle socket, unsigned char* buffer, std::int32_t size, int timeoutMs);
};
