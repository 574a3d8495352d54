#pragma once
// The framing layer of the controller link: the sequence counter, the three outgoing
// frames and the checked receipt of incoming ones, over the socket layer. Module-level
// state, shared by the thread that sends requests and the receiver thread. Operations
// return 0 for success and -1 for failure, leaving the reason in FrameLastError().

#include "link/FrameHeader.h"

#include <cstdint>

enum FrameError : int {
    FRAME_OK = 0,
    FRAME_BAD_TYPE = 1,
    FRAME_BAD_MAGIC = 2,
    FRAME_TOO_LONG = 3,
    FRAME_LINK_ERROR = 4,
};

void FrameReset();
std::int32_t FrameNextSequence();
int FrameSendRequest(std::int32_t argument, std::int32_t timeoutSeconds);
int FrameSendAck(std::int32_t sequence, std::int32_t timeoutSeconds);
int FrameSendNak(std::int32_t sequence, std::int32_t timeoutSeconds);
int FrameLastError();

// What one receive of the calling thread ran into, whatever another thread records meanwhile.
// A wrong magic or type gives FRAME_BAD_MAGIC or FRAME_BAD_TYPE; the stream cannot be trusted
// after either, nor after FRAME_TOO_LONG, whose payload stays unread.
struct FrameFailure {
    int frameError = FRAME_OK;
    int linkError = 0;
};
int FrameRecvChecked(FrameHeader& header, void* buffer, std::uint32_t capacity, std::int32_t timeoutSeconds,
                     FrameFailure& failure);
