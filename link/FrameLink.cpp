#include "link/FrameLink.h"

#include "link/SocketLink.h"

#include <atomic>

namespace {

std::atomic<std::int32_t> g_sequence{0};
std::atomic<int> g_frameError{FRAME_OK};

int Fail(int code, FrameFailure* failure = nullptr, int linkError = 0)
{
    g_frameError.store(code);
    if (failure != nullptr)
        *failure = {code, linkError};
    return -1;
}

int SendControlFrame(std::int32_t type, std::int32_t argument, std::int32_t timeoutSeconds)
{
    FrameHeader header;
    header.magic = FRAME_MAGIC;
    header.type = type;
    header.sequence = FrameNextSequence(); // used up even when the send fails
    header.argument = argument;
    header.length = 0;
    unsigned char wire[FRAME_HEADER_SIZE];
    EncodeFrameHeader(header, wire);
    if (LinkSend(wire, static_cast<std::int32_t>(sizeof wire), timeoutSeconds) != 0)
        return Fail(FRAME_LINK_ERROR);
    return 0;
}

int RecvHeader(FrameHeader& header, std::int32_t timeoutSeconds, FrameFailure* failure)
{
    unsigned char wire[FRAME_HEADER_SIZE];
    const int linkCode = LinkRecvCode(wire, static_cast<std::int32_t>(sizeof wire), timeoutSeconds);
    if (linkCode != LINK_OK)
        return Fail(FRAME_LINK_ERROR, failure, linkCode);
    header = DecodeFrameHeader(wire);
    if (header.magic != FRAME_MAGIC)
        return Fail(FRAME_BAD_MAGIC, failure);
    if (header.type < FRAME_NAK || header.type > FRAME_RESERVED)
        return Fail(FRAME_BAD_TYPE, failure);
    return 0;
}

int Recv(FrameHeader& header, void* buffer, std::uint32_t capacity, std::int32_t timeoutSeconds, FrameFailure* failure)
{
    if (RecvHeader(header, timeoutSeconds, failure) != 0)
        return -1;
    if (header.length > capacity)
        return Fail(FRAME_TOO_LONG, failure);
    if (header.length == 0)
        return 0;
    const int linkCode = LinkRecvCode(buffer, static_cast<std::int32_t>(header.length), timeoutSeconds);
    if (linkCode != LINK_OK)
        return Fail(FRAME_LINK_ERROR, failure, linkCode);
    return 0;
}

} // namespace

void FrameReset()
{
    g_sequence.store(0);
    g_frameError.store(FRAME_OK);
}

std::int32_t FrameNextSequence() { return g_sequence.fetch_add(1); } // atomic addition wraps

int FrameSendRequest(std::int32_t argument, std::int32_t timeoutSeconds)
{
    return SendControlFrame(FRAME_REQUEST, argument, timeoutSeconds);
}

int FrameSendAck(std::int32_t sequence, std::int32_t timeoutSeconds)
{
    return SendControlFrame(FRAME_ACK, sequence, timeoutSeconds);
}

int FrameSendNak(std::int32_t sequence, std::int32_t timeoutSeconds)
{
    return SendControlFrame(FRAME_NAK, sequence, timeoutSeconds);
}

int FrameRecvChecked(FrameHeader& header, void* buffer, std::uint32_t capacity, std::int32_t timeoutSeconds,
                     FrameFailure& failure)
{
    failure = {};
    return Recv(header, buffer, capacity, timeoutSeconds, &failure);
}

int FrameLastError() { return g_frameError.load(); }
