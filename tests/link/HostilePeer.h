#pragma once
// A controller on loopback that misbehaves on its first connections in one of the ways
// that used to hold the client for good, and answers every request well on the later ones.
// A connection is dropped as soon as the next one is waiting, as a controller restarting
// its server would. Also: a listener whose accept queue is full.

#include "link/ControllerClient.h"
#include "link/FrameHeader.h"
#include "platform/Socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace testsupport {

enum class PeerBehaviour {
    Good,           // a whole data reply for every request
    FloodUnmatched, // replies for argument 9 as fast as the connection takes them; reads nothing
    FloodUnasked,   // whole system-record replies as fast as the connection takes them; reads nothing
    StallMidFrame,  // a reply header that promises 1,000 bytes, then 10 of them, then nothing
    Silent,         // accepts, reads, never answers
    // as many system-record replies as a connection may send unasked, at once, then answers
    // every request well
    UnaskedUpToTheBudget,
};

class HostilePeer {
public:
    // The first `hostileConnections` connections get `behaviour`, the rest are served well
    // (each closed at the first request after one complete poll when closeAfterPoll is set). port 0 picks one.
    HostilePeer(PeerBehaviour behaviour, int hostileConnections, std::uint16_t port = 0, bool closeAfterPoll = false)
        : m_behaviour(behaviour), m_hostileConnections(hostileConnections), m_closeAfterPoll(closeAfterPoll)
    {
        m_listener = platform::SocketListenTcp("127.0.0.1", port, m_port);
        if (m_listener != platform::kNoSocket)
            m_thread = std::thread([this] { Serve(); });
    }
    ~HostilePeer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener != platform::kNoSocket)
            platform::SocketClose(m_listener);
    }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    std::uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }
    // Positive acknowledgements received on well-served connections: seven make a poll.
    int GoodAcks() const { return m_goodAcks.load(); }
    // True while a connection that gets the bad behaviour is open.
    bool HostileConnectionOpen() const { return m_hostileOpen.load(); }

private:
    void Serve()
    {
        while (!m_stop.load()) {
            if (platform::SocketWaitReadable(m_listener, 20) != 1)
                continue;
            const platform::SocketHandle connection = platform::SocketAccept(m_listener);
            if (connection == platform::kNoSocket)
                continue;
            const int number = ++m_connections;
            const PeerBehaviour behaviour = number <= m_hostileConnections ? m_behaviour : PeerBehaviour::Good;
            m_hostileOpen.store(behaviour != PeerBehaviour::Good);
            Run(connection, behaviour);
            m_hostileOpen.store(false);
            platform::SocketClose(connection);
        }
    }

    // Ends when the test ends, the client goes, or the next connection is waiting.
    bool KeepServing()
    {
        return !m_stop.load() && platform::SocketWaitReadable(m_listener, 0) != 1;
    }

    void Run(platform::SocketHandle connection, PeerBehaviour behaviour)
    {
        std::vector<unsigned char> input;
        bool stalled = false;
        std::int32_t sequence = 0;
        int answersHere = 0;
        if (behaviour == PeerBehaviour::UnaskedUpToTheBudget) {
            for (int frame = 0; frame < CONTROLLER_UNASKED_FRAME_BUDGET; ++frame)
                if (!SendFrame(connection, sequence++, 0, 394))
                    return;
            behaviour = PeerBehaviour::Good;
        }
        while (KeepServing()) {
            if (behaviour == PeerBehaviour::FloodUnmatched || behaviour == PeerBehaviour::FloodUnasked) {
                const bool matched = behaviour == PeerBehaviour::FloodUnasked;
                if (platform::SocketWaitWritable(connection, 10) == 1
                    && !SendFrame(connection, sequence++, matched ? 0 : 9, matched ? 394 : 0))
                    return;
                continue;
            }
            if (platform::SocketWaitReadable(connection, 10) != 1)
                continue;
            unsigned char chunk[512];
            const long count = platform::SocketReceive(connection, chunk, sizeof chunk);
            if (count <= 0)
                return;
            input.insert(input.end(), chunk, chunk + count);
            while (input.size() >= FRAME_HEADER_SIZE) {
                unsigned char wire[FRAME_HEADER_SIZE];
                std::memcpy(wire, input.data(), FRAME_HEADER_SIZE);
                input.erase(input.begin(), input.begin() + FRAME_HEADER_SIZE);
                const FrameHeader frame = DecodeFrameHeader(wire);
                if (behaviour == PeerBehaviour::Good && frame.type == FRAME_ACK)
                    ++m_goodAcks;
                if (frame.type == FRAME_ACK || frame.type == FRAME_NAK)
                    ++answersHere;
                // Held open until the next poll begins (its system record request), so that
                // the client's threads of this connection can be looked at meanwhile. A poll
                // whose records were refused (the service cannot store them) counts as well.
                if (m_closeAfterPoll && answersHere >= 7 && frame.type == FRAME_REQUEST && frame.argument == 0)
                    return;
                if (frame.type != FRAME_REQUEST || behaviour == PeerBehaviour::Silent || stalled)
                    continue;
                if (behaviour == PeerBehaviour::StallMidFrame) {
                    stalled = true;
                    SendFrame(connection, sequence++, frame.argument, 1000, 10);
                    continue;
                }
                SendFrame(connection, sequence++, frame.argument, frame.argument == 0 ? 394 : 228);
            }
        }
    }

    // A data reply announcing `length` payload bytes, of which `sent` (all by default) go.
    static bool SendFrame(platform::SocketHandle connection, std::int32_t sequence, std::int32_t argument,
                          std::uint32_t length, std::uint32_t sent = UINT32_MAX)
    {
        FrameHeader header;
        header.magic = FRAME_MAGIC;
        header.type = FRAME_DATA;
        header.sequence = sequence;
        header.argument = argument;
        header.length = length;
        std::vector<unsigned char> frame(FRAME_HEADER_SIZE + std::min(length, sent), 0);
        unsigned char wire[FRAME_HEADER_SIZE];
        EncodeFrameHeader(header, wire);
        std::memcpy(frame.data(), wire, FRAME_HEADER_SIZE);
        std::size_t done = 0;
        while (done < frame.size()) {
            if (platform::SocketWaitWritable(connection, 100) != 1)
                continue;
            const long count = platform::SocketSend(connection, frame.data() + done, frame.size() - done);
            if (count <= 0)
                return false;
            done += static_cast<std::size_t>(count);
        }
        return true;
    }

    PeerBehaviour m_behaviour;
    int m_hostileConnections;
    bool m_closeAfterPoll;
    platform::SocketHandle m_listener = platform::kNoSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_goodAcks{0};
    std::atomic<bool> m_hostileOpen{false};
    std::thread m_thread;
};

// A listener that never accepts, its queue filled by connections of its own, so that the
// system answers no further connect: as a host that is off, or filtered, looks to a client.
class FullListener {
public:
    FullListener()
    {
        m_listener = platform::SocketListenTcp("127.0.0.1", 0, m_port, 0);
        for (int i = 0; i < 8; ++i) {
            const platform::SocketHandle filler = platform::SocketCreateTcp();
            platform::SocketSetNonBlocking(filler);
            platform::SocketConnectStart(filler, platform::ParseIPv4("127.0.0.1"), platform::HostToNetwork16(m_port));
            m_fillers.push_back(filler);
        }
        // The queue takes its few connections at once; the rest wait for SYN retries.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~FullListener() { Close(); }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Frees the port for a listener that does accept.
    void Close()
    {
        for (platform::SocketHandle filler : m_fillers)
            platform::SocketCloseWithReset(filler);
        m_fillers.clear();
        if (m_listener != platform::kNoSocket)
            platform::SocketClose(m_listener);
        m_listener = platform::kNoSocket;
    }

private:
    platform::SocketHandle m_listener = platform::kNoSocket;
    std::uint16_t m_port = 0;
    std::vector<platform::SocketHandle> m_fillers;
};

} // namespace testsupport
