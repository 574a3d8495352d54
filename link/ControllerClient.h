#pragma once
// The one way to the controller's real-time side: a TCP connection with a receiver thread,
// and a blocking request per record that waits at most one second for its data reply.
// Called from one thread only (the main cycle); the receiver thread is the only other one.
// Each client is a connection of its own: several can live in one process.

#include "link/FrameHeader.h"
#include "platform/Thread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr std::size_t CONTROLLER_SYSTEM_REPLY_SIZE = 394; // SystemRecord and its 16-bit trailer
constexpr std::size_t CONTROLLER_AXIS_REPLY_SIZE = 228;   // AxisRecord
constexpr std::uint32_t CONTROLLER_RECEIVE_CAPACITY = 1024;
constexpr int CONTROLLER_REPLY_WAIT_MS = 1000;
// How long Disconnect waits for the receiver after shutting the socket down.
constexpr int CONTROLLER_RECEIVER_END_WAIT_MS = 1000;
// The longest any frame may take to go out, the wait for the other thread's frame included.
constexpr int CONTROLLER_SEND_LIMIT_SECONDS = 1;
// Requests that fail in a row before the connection counts as wedged (a peer that stalls
// mid-frame or no longer answers) and is closed; the next poll connects anew.
constexpr int CONTROLLER_FAILURES_BEFORE_RECONNECT = 3;
// Frames nobody asked for (a data reply while no request waits, any frame of another type)
// that a connection may send between two answers before it is closed.
constexpr int CONTROLLER_UNASKED_FRAME_BUDGET = 16;

class FrameLink;

class CControllerClient {
public:
    CControllerClient();
    ~CControllerClient();
    CControllerClient(const CControllerClient&) = delete;
    CControllerClient& operator=(const CControllerClient&) = delete;

    // Starts the socket library and restarts the outgoing sequence numbers at 0; false if
    // the library does not start.
    bool Startup();
    // Ends this client's use of the socket library; false if the library reports a failure.
    bool Cleanup();
    // host: dotted IPv4 address (no name lookup); port used as 16 bits. True once connected
    // with the receiver running.
    bool Connect(const char* host, int port);
    bool Connect(const std::string& host, int port) { return Connect(host.c_str(), port); }
    // Waits a bounded time for the receiver to end.
    void Disconnect();
    // destination394: 394 bytes, the system record followed by its trailer. True if a
    // fitting reply came and was copied.
    bool GetSystemRecord(void* destination394);
    // axisIndex 0..5 (requested as 1..6); any other index sends nothing and fails.
    bool GetAxisRecord(int axisIndex, void* destination228);
    // ACK (positive) or NAK for the data reply of the last request; true if sent.
    bool Acknowledge(bool positive);
    bool IsConnected() const;
    // Connections closed since this client was made because the controller sent frames
    // nobody asked for beyond the budget.
    std::uint64_t UnaskedFrameCloses() const;
    // Frames nobody asked for that this client has read and dropped (late replies among them).
    std::uint64_t UnaskedFrames() const;
    // Sends a request for argument 0..6 and waits for its reply; true if a fitting one came.
    bool RequestAndWait(int argument);

    // Shared with the receiver thread, which may outlive a Disconnect that gave up on it.
    struct ReplyChannel;

private:
    // The connection: socket, sequence counter, send lock and last errors, shared with the
    // receiver thread for the same reason as the channel.
    std::shared_ptr<FrameLink> m_link;
    std::shared_ptr<ReplyChannel> m_channel;
    platform::Thread m_receiver;
    // The reply the last request ended with: what Get hands out and Acknowledge answers.
    FrameHeader m_heldReply;
    unsigned char m_heldRecord[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    int m_failuresInARow = 0;

    void EndFinishedReceiver();
    bool WaitForReply();
    bool CountResult(bool succeeded);
};
