/*
 * Sends the header-only request, ACK and NAK frames, and reads incoming frames in two steps,
 * header then payload, on the owned socket. Every failure stores its code in an atomic that both
 * threads share. Receive failures also go into the caller's FrameFailure, so each thread sees its
 * own cause even when the other overwrites the shared code.
 */
#include "link/FrameLink.h"

bool FrameLink::Fail(FrameFailure& failure, FrameError code, LinkError linkError)
{
    m_frameError.store(code);
    failure = {code, linkError};
    return false;
}

bool FrameLink::SendControlFrame(std::int32_t type, std::int32_t argument, std::int32_t timeoutSeconds)
{
    FrameHeader header;
    header.magic = FRAME_MAGIC;
    header.type = type;
    header.sequence = FrameNextSequence(); // used up even when the send fails
    header.argument = argument;
    header.length = 0;
    unsigned char wire[FRAME_HEADER_SIZE];
    EncodeFrameHeader(header, wire);
    if (m_socket.LinkSend(wire, static_cast<std::int32_t>(sizeof wire), timeoutSeconds))
        return true;
    // A send failure records only FRAME_LINK_ERROR in the shared code, since there is no
    // FrameFailure to fill.
    m_frameError.store(FRAME_LINK_ERROR);
    return false;
}

bool FrameLink::RecvHeader(FrameHeader& header, std::int32_t timeoutSeconds, FrameFailure& failure)
{
    unsigned char wire[FRAME_HEADER_SIZE];
    const LinkError linkCode = m_socket.LinkRecvCode(wire, static_cast<std::int32_t>(sizeof wire), timeoutSeconds);
    if (linkCode != LINK_OK)
        return Fail(failure, FRAME_LINK_ERROR, linkCode);
    header = DecodeFrameHeader(wire);
    if (header.magic != FRAME_MAGIC)
        return Fail(failure, FRAME_BAD_MAGIC);
    // Types 0 through 4, FRAME_RESERVED included, pass; any other value, such as 5 or -1, fails.
    if (header.type < FRAME_NAK || header.type > FRAME_RESERVED)
        return Fail(failure, FRAME_BAD_TYPE);
    return true;
}

void FrameLink::FrameReset()
{
    m_sequence.store(0);
    m_frameError.store(FRAME_OK);
}

std::int32_t FrameLink::FrameNextSequence() { return m_sequence.fetch_add(1); } // atomic addition wraps

bool FrameLink::FrameSendRequest(std::int32_t argument, std::int32_t timeoutSeconds)
{
    return SendControlFrame(FRAME_REQUEST, argument, timeoutSeconds);
}

bool FrameLink::FrameSendAck(std::int32_t sequence, std::int32_t timeoutSeconds)
{
    return SendControlFrame(FRAME_ACK, sequence, timeoutSeconds);
}

bool FrameLink::FrameSendNak(std::int32_t sequence, std::int32_t timeoutSeconds)
{
    return SendControlFrame(FRAME_NAK, sequence, timeoutSeconds);
}

FrameError FrameLink::FrameLastError() const { return m_frameError.load(); }

bool FrameLink::FrameRecvChecked(FrameHeader& header, void* buffer, std::uint32_t capacity,
                                 std::int32_t timeoutSeconds, FrameFailure& failure)
{
    // Cleared first, so that a success leaves FRAME_OK and LINK_OK for the caller.
    failure = {};
    if (!RecvHeader(header, timeoutSeconds, failure))
        return false;
    // Checked before any payload read, so the buffer is never overrun, but the payload stays
    // unread in the stream: a length of 1025 against a capacity of 1024 fails here.
    if (header.length > capacity)
        return Fail(failure, FRAME_TOO_LONG);
    // A header-only frame, such as an ACK or NAK, has no payload to read and leaves the buffer
    // untouched.
    if (header.length == 0)
        return true;
    const LinkError linkCode = m_socket.LinkRecvCode(buffer, static_cast<std::int32_t>(header.length), timeoutSeconds);
    if (linkCode != LINK_OK)
        return Fail(failure, FRAME_LINK_ERROR, linkCode);
    return true;
}
