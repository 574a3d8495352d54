#pragma once
// What the receiver thread hands to the requesting thread: the last stored data reply,
// under a lock, and the event that announces it.

#include "link/ControllerClient.h"
#include "link/FrameHeader.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct CControllerClient::ReplyChannel {
    platform::Event replyEvent;
    std::atomic<bool> eventOpen{false};
    std::atomic<bool> connected{false};

    std::mutex lock;
    FrameHeader lastReply;                                                  // guarded by lock
    unsigned char systemRecord[CONTROLLER_SYSTEM_REPLY_SIZE] = {};          // guarded by lock
    unsigned char axisRecord[CONTROLLER_AXIS_REPLY_SIZE] = {};              // guarded by lock
    std::uint64_t storedReplies = 0; // counts stored replies; guarded by lock
    // A request went out and no frame has answered it yet; guarded by lock. Only the first
    // data reply after a request answers it: every other frame is one nobody asked for.
    bool requestOpen = false;
    // Connections the receiver closed because the controller sent more frames nobody asked
    // for than the budget allows.
    std::atomic<std::uint64_t> unaskedFrameCloses{0};
    // Frames read and dropped because no request waited for them.
    std::atomic<std::uint64_t> unaskedFrames{0};

    void Signal()
    {
        if (eventOpen.load())
            replyEvent.Set();
    }
};

class FrameLink;

// The receiver thread's routine: reads frames of the link until the connection ends.
int RunReceiver(FrameLink& link, CControllerClient::ReplyChannel& channel);
