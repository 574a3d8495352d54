/*
 * Tests FrameLink and its SocketLink against a raw loopback socket that the test drives as the
 * peer, writing and reading bytes by hand. Header builds wire headers independently of the code
 * under test, so outgoing frames are compared byte for byte and malformed incoming ones can be
 * crafted. The frame tests cover numbering, header checks and exact payload reads. The socket
 * tests cover the codes LinkRecvCode returns for partial data, close, reset, timeout and local
 * shutdown.
 */
#include "link/FrameLink.h"
#include "link/SocketLink.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the five fields as 32-bit values low byte first, 20 bytes in all; negative values keep
// their two's complement bits, so -1 becomes FF FF FF FF.
Bytes Header(std::uint32_t magic, std::int32_t type, std::int32_t sequence, std::int32_t argument, std::uint32_t length)
{
    Bytes out;
    for (std::uint32_t v : {magic, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(sequence),
                            static_cast<std::uint32_t>(argument), length})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// The far end of the link: a plain loopback socket driven by the test.
class FrameLayer : public ::testing::Test {
protected:
    // Listening on port 0 lets the system pick a free port, returned in port. Connect runs before
    // accept, so the connection must already wait in the listener's queue.
    void SetUp() override
    {
        listener = platform::SocketListenTcp("127.0.0.1", 0, port);
        ASSERT_NE(listener, platform::kNoSocket);
        // Numbering is reset before any frame goes out, so every test starts at sequence 0.
        frames.FrameReset();
        socket.LinkSetPeer(port, platform::ParseIPv4("127.0.0.1"));
        ASSERT_TRUE(socket.LinkConnect());
        peer = platform::SocketAccept(listener);
        ASSERT_NE(peer, platform::kNoSocket);
    }
    void TearDown() override
    {
        socket.LinkCloseAll();
        // Tests that close the peer themselves set it to kNoSocket, so it is not closed a second
        // time here.
        if (peer != platform::kNoSocket)
            platform::SocketClose(peer);
        platform::SocketClose(listener);
    }

    // The whole buffer must go in one send; a short send fails the test.
    void Write(const Bytes& bytes) { ASSERT_EQ(platform::SocketSend(peer, bytes.data(), bytes.size()), static_cast<long>(bytes.size())); }

    Bytes Read(std::size_t count)
    {
        Bytes bytes(count);
        std::size_t got = 0;
        // Reads until count bytes arrive, 5 seconds pass with nothing readable, or the peer
        // closes; on a shortfall the shorter vector shows what did arrive.
        while (got < count && platform::SocketWaitReadable(peer, 5000) > 0) {
            const long n = platform::SocketReceive(peer, bytes.data() + got, count - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    FrameLink frames;
    // A reference into frames' own SocketLink; it is declared after frames, so frames is built
    // first.
    SocketLink& socket = frames.Socket();
    std::uint16_t port = 0;
    platform::SocketHandle listener = platform::kNoSocket;
    platform::SocketHandle peer = platform::kNoSocket;
};

TEST_F(FrameLayer, OutgoingFramesNumberedFromZeroAcrossKinds)
{
    // Request, ACK and NAK draw from one counter, so they carry sequences 0, 1 and 2.
    ASSERT_TRUE(frames.FrameSendRequest(4, -1));
    ASSERT_TRUE(frames.FrameSendAck(77, -1));
    ASSERT_TRUE(frames.FrameSendNak(-3, -1));
    Bytes expected = Header(FRAME_MAGIC, FRAME_REQUEST, 0, 4, 0);
    for (const Bytes& more : {Header(FRAME_MAGIC, FRAME_ACK, 1, 77, 0), Header(FRAME_MAGIC, FRAME_NAK, 2, -3, 0)})
        expected.insert(expected.end(), more.begin(), more.end());
    // 60 bytes is three 20-byte headers with no payload.
    EXPECT_EQ(Read(60), expected);
    // Header writes low byte first, so these are the magic's lowest and highest bytes.
    EXPECT_EQ(expected[0], 0x30); // the magic's wire bytes spell it out
    EXPECT_EQ(expected[3], 0x44);
}

TEST_F(FrameLayer, FailedSendStillUsesUpItsNumber)
{
    ASSERT_TRUE(frames.FrameSendRequest(0, -1));
    socket.LinkCloseAll();
    EXPECT_FALSE(frames.FrameSendAck(5, -1));
    EXPECT_EQ(frames.FrameLastError(), FRAME_LINK_ERROR);
    // The request used 0 and the failed ACK used 1, so the next frame gets 2.
    EXPECT_EQ(frames.FrameNextSequence(), 2);
}

TEST_F(FrameLayer, IncomingHeadersAreCheckedAndPayloadsReadExactly)
{
    unsigned char buffer[16];
    FrameHeader header;
    FrameFailure failure;

    Write(Header(FRAME_MAGIC, FRAME_RESERVED, 9, 1, 0)); // passes the check, no payload
    ASSERT_TRUE(frames.FrameRecvChecked(header, buffer, sizeof buffer, -1, failure));
    EXPECT_EQ(header.type, FRAME_RESERVED);
    EXPECT_EQ(header.length, 0u);

    Bytes data = Header(FRAME_MAGIC, FRAME_DATA, 10, 2, 4);
    data.insert(data.end(), {1, 2, 3, 4});
    Write(data);
    ASSERT_TRUE(frames.FrameRecvChecked(header, buffer, sizeof buffer, -1, failure));
    EXPECT_EQ(header.sequence, 10);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));

    // Too long: the payload stays on the stream for whoever reads next.
    Bytes tooLong = Header(FRAME_MAGIC, FRAME_DATA, 11, 0, 17);
    tooLong.insert(tooLong.end(), 17, 0xAB);
    Write(tooLong);
    // Length 17 exceeds the 16-byte buffer, so the header is refused before any payload is read.
    EXPECT_FALSE(frames.FrameRecvChecked(header, buffer, sizeof buffer, -1, failure));
    EXPECT_EQ(failure.frameError, FRAME_TOO_LONG);
    unsigned char payload[17];
    // The 17 payload bytes are read straight from the socket, proving FrameRecvChecked left them
    // unread.
    ASSERT_EQ(socket.LinkRecvCode(payload, sizeof payload, -1), LINK_OK);
    EXPECT_EQ(payload[16], 0xAB);
}

TEST_F(FrameLayer, BadHeadersAreReportedAsSuch)
{
    struct Case {
        Bytes header;
        int error;
    };
    // One bad magic, and one bad type on each side of the valid types (5 and -1).
    const Case cases[] = {
        {Header(0x44555231, FRAME_DATA, 0, 0, 0), FRAME_BAD_MAGIC},
        {Header(FRAME_MAGIC, 5, 0, 0, 0), FRAME_BAD_TYPE},
        {Header(FRAME_MAGIC, -1, 0, 0, 0), FRAME_BAD_TYPE},
    };
    for (const Case& c : cases) {
        Write(c.header);
        FrameHeader header;
        unsigned char buffer[4];
        FrameFailure failure;
        EXPECT_FALSE(frames.FrameRecvChecked(header, buffer, sizeof buffer, -1, failure));
        EXPECT_EQ(failure.frameError, c.error);
    }
}

TEST_F(FrameLayer, ReceiveWaitsForTheRestOfASplitTransfer)
{
    const Bytes frame = Header(FRAME_MAGIC, FRAME_ACK, 1, 2, 0);
    std::thread writer([&] {
        // The 20-byte header arrives as 7, 7 and 6 bytes, 5 ms apart; the receive must join them
        // into one header.
        for (std::size_t i = 0; i < frame.size(); i += 7) {
            const std::size_t n = std::min<std::size_t>(7, frame.size() - i);
            platform::SocketSend(peer, frame.data() + i, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    FrameHeader header;
    unsigned char buffer[4];
    FrameFailure failure;
    const bool received = frames.FrameRecvChecked(header, buffer, sizeof buffer, -1, failure);
    writer.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(header.argument, 2);
}

TEST_F(FrameLayer, PeerClosingMidTransferIsPartialThenClosed)
{
    // Only 5 of the 20 requested bytes come before the close: the first receive returns them as
    // partial, the second sees the close.
    Write({1, 2, 3, 4, 5});
    platform::SocketClose(peer);
    peer = platform::kNoSocket;
    unsigned char buffer[20];
    EXPECT_EQ(socket.LinkRecvCode(buffer, sizeof buffer, -1), LINK_PARTIAL);
    EXPECT_EQ(socket.LinkRecvCode(buffer, sizeof buffer, -1), LINK_CLOSED_BY_PEER);
}

TEST_F(FrameLayer, PeerResetIsClosedByPeer)
{
    platform::SocketCloseWithReset(peer);
    peer = platform::kNoSocket;
    unsigned char buffer[20];
    EXPECT_EQ(socket.LinkRecvCode(buffer, sizeof buffer, -1), LINK_CLOSED_BY_PEER);
}

TEST_F(FrameLayer, ReceiveWithATimeoutGivesUp)
{
    unsigned char buffer[20];
    // Timeout 0 with nothing sent returns at once with LINK_TIMEOUT.
    EXPECT_EQ(socket.LinkRecvCode(buffer, sizeof buffer, 0), LINK_TIMEOUT);
}

TEST_F(FrameLayer, ReceivePendingDuringShutdownEndsAsClosedLocally)
{
    LinkError code = LINK_OK;
    std::thread receiver([&] {
        unsigned char buffer[20];
        code = socket.LinkRecvCode(buffer, sizeof buffer, -1);
    });
    // The pause lets the receiver block in its receive before the shutdown happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(socket.LinkShutdown());
    receiver.join();
    EXPECT_EQ(code, LINK_CLOSED_LOCALLY);
    EXPECT_FALSE(socket.LinkIsOpen());
    // Nothing left to shut down.
    EXPECT_FALSE(socket.LinkShutdown());
    // A second shutdown fails because the first already closed the socket.
    EXPECT_EQ(socket.LinkLastError(), LINK_SHUTDOWN_FAILED);
}

TEST(SocketLayer, ClosingNoSocketCallsNothing)
{
    SocketLink socket;
    platform::SocketHandle none = platform::kNoSocket;
    // Closing kNoSocket succeeds and records no error.
    EXPECT_TRUE(socket.LinkCloseSocket(none));
    socket.LinkCloseAll();
    EXPECT_EQ(socket.LinkLastError(), LINK_OK);
}

TEST(SocketLayer, ConnectToAClosedPortFailsAndLeavesNoSocket)
{
    std::uint16_t port = 0;
    // Closing the probe leaves a port with no listener.
    const platform::SocketHandle probe = platform::SocketListenTcp("127.0.0.1", 0, port);
    platform::SocketClose(probe);
    SocketLink socket;
    socket.LinkSetPeer(port, platform::ParseIPv4("127.0.0.1"));
    EXPECT_FALSE(socket.LinkConnect());
    EXPECT_EQ(socket.LinkLastError(), LINK_CONNECT_FAILED);
    EXPECT_FALSE(socket.LinkIsOpen());
}

} // namespace
