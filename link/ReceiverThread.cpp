#include "link/FrameLink.h"
#include "link/ReplyChannel.h"

#include <cstring>
#include <utility>

namespace {

constexpr int kExitNormal = 0;
constexpr int kExitFault = -1;

std::size_t RecordSizeFor(std::int32_t argument)
{
    if (argument == 0)
        return CONTROLLER_SYSTEM_REPLY_SIZE;
    if (argument >= 1 && argument <= 6)
        return CONTROLLER_AXIS_REPLY_SIZE;
    return 0;
}

// A reply that does not carry a whole record for a known argument is refused and never
// stored, so no caller can receive bytes of an earlier frame.
void TakeDataReply(FrameLink& link, CControllerClient::ReplyChannel& channel, const FrameHeader& header,
                   const unsigned char* payload)
{
    const std::size_t recordSize = RecordSizeFor(header.argument);
    if (recordSize == 0 || header.length < recordSize) {
        // Bounded: a peer that floods replies and never reads closes its own connection
        // this way, instead of holding the send lock from the main thread for good.
        link.FrameSendNak(header.sequence, CONTROLLER_SEND_LIMIT_SECONDS);
        channel.Signal();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        channel.lastReply = header;
        std::memcpy(header.argument == 0 ? channel.systemRecord : channel.axisRecord, payload, recordSize);
        ++channel.storedReplies;
    }
    channel.Signal();
}

// True for the data reply that answers the request waiting; it closes the request.
bool AnswersOpenRequest(CControllerClient::ReplyChannel& channel, const FrameHeader& header)
{
    if (header.type != FRAME_DATA)
        return false;
    std::lock_guard<std::mutex> guard(channel.lock);
    return std::exchange(channel.requestOpen, false);
}

int End(FrameLink& link, CControllerClient::ReplyChannel& channel, bool closeSocket, int exitCode)
{
    if (closeSocket)
        link.Socket().LinkCloseAll();
    channel.connected.store(false);
    // A request still waiting learns at once that no reply will come.
    channel.Signal();
    return exitCode;
}

int EndAfterLinkFailure(FrameLink& link, CControllerClient::ReplyChannel& channel, LinkError linkError)
{
    switch (linkError) {
    case LINK_CLOSED_BY_PEER:
        return End(link, channel, true, kExitNormal);
    case LINK_CLOSED_LOCALLY:
        return End(link, channel, false, kExitNormal);
    default:
        return End(link, channel, true, kExitFault);
    }
}

} // namespace

int RunReceiver(FrameLink& link, CControllerClient::ReplyChannel& channel)
{
    unsigned char buffer[CONTROLLER_RECEIVE_CAPACITY] = {};
    // Frames nobody asked for since the last answer. A controller has no reason to send more
    // than a late reply or two; one that floods them would keep this thread, at normal
    // priority, reading for good while no poll completes. Its connection is closed instead,
    // and the next poll makes a new one.
    int unasked = 0;
    for (;;) {
        FrameHeader header;
        FrameFailure failure;
        if (link.FrameRecvChecked(header, buffer, sizeof buffer, -1, failure)) {
            if (AnswersOpenRequest(channel, header)) {
                unasked = 0;
                TakeDataReply(link, channel, header, buffer);
                continue;
            }
            channel.unaskedFrames.fetch_add(1);
            if (++unasked > CONTROLLER_UNASKED_FRAME_BUDGET) {
                channel.unaskedFrameCloses.fetch_add(1);
                return End(link, channel, true, kExitFault);
            }
            continue;
        }
        // After a wrong magic, a wrong type or an unread payload the frame boundaries are
        // lost; only a new connection gives a clean stream again.
        if (failure.frameError != FRAME_LINK_ERROR)
            return End(link, channel, true, kExitFault);
        if (failure.linkError == LINK_PARTIAL)
            continue;
        return EndAfterLinkFailure(link, channel, failure.linkError);
    }
}
