#pragma once
// The framing layer of the controller link: the sequence counter, the three outgoing frames
// and the checked receipt of incoming ones, over the connection's socket layer, which it
// owns. One object per connection, shared by the thread that sends requests and the receiver
// thread. Operations report success as true and leave the reason of a failure in
// FrameLastError().

#include "link/FrameHeader.h"
#include "link/SocketLink.h"

#include <atomic>
#include <cstdint>

enum FrameError : int {
    FRAME_OK = 0,
    FRAME_BAD_TYPE = 1,
    FRAME_BAD_MAGIC = 2,
    FRAME_TOO_LONG = 3,
    FRAME_LINK_ERROR = 4,
};

// What one receive of the calling thread ran into, whatever another thread records meanwhile.
// A wrong magic or type gives FRAME_BAD_MAGIC or FRAME_BAD_TYPE; the stream cannot be trusted
// after either, nor after FRAME_TOO_LONG, whose payload stays unread.
struct FrameFailure {
    FrameError frameError = FRAME_OK;
    LinkError linkError = LINK_OK;
};

class FrameLink {
public:
    FrameLink() = default;
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;

    SocketLink& Socket() { return m_socket; }

    void FrameReset();
    std::int32_t FrameNextSequence();
    bool FrameSendRequest(std::int32_t argument, std::int32_t timeoutSeconds);
    bool FrameSendAck(std::int32_t sequence, std::int32_t timeoutSeconds);
    bool FrameSendNak(std::int32_t sequence, std::int32_t timeoutSeconds);
    FrameError FrameLastError() const;
    bool FrameRecvChecked(FrameHeader& header, void* buffer, std::uint32_t capacity, std::int32_t timeoutSeconds,
                          FrameFailure& failure);

private:
    SocketLink m_socket;
    std::atomic<std::int32_t> m_sequence{0};
    std::atomic<FrameError> m_frameError{FRAME_OK};

    bool Fail(FrameFailure& failure, FrameError code, LinkError linkError = LINK_OK);
    bool SendControlFrame(std::int32_t type, std::int32_t argument, std::int32_t timeoutSeconds);
    bool RecvHeader(FrameHeader& header, std::int32_t timeoutSeconds, FrameFailure& failure);
};
