#include "link/ControllerClient.h"

#include "link/FrameLink.h"
#include "link/ReplyChannel.h"
#include "platform/ProgramEnd.h"
#include "platform/Socket.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kReplyWaitSliceMs = 100;

} // namespace

CControllerClient::CControllerClient()
    : m_link(std::make_shared<FrameLink>()), m_channel(std::make_shared<ReplyChannel>())
{
}

CControllerClient::~CControllerClient() = default;

bool CControllerClient::Startup()
{
    if (!platform::SocketLibraryStart())
        return false;
    m_link->FrameReset();
    m_channel->replyEvent.Reset();
    m_channel->eventOpen.store(true);
    return true;
}

bool CControllerClient::Cleanup()
{
    m_channel->eventOpen.store(false);
    return platform::SocketLibraryCleanup() == 0;
}

bool CControllerClient::Connect(const char* host, int port)
{
    // A second connection would leave the first one's receiver reading a closed socket.
    if (IsConnected())
        Disconnect();
    EndFinishedReceiver();
    SocketLink& socket = m_link->Socket();
    socket.LinkSetPeer(static_cast<std::uint16_t>(port), platform::ParseIPv4(host));
    if (!socket.LinkConnect()) {
        socket.LinkCloseAll();
        return false;
    }
    // Set before the receiver runs, so that a receiver ending at once leaves false behind.
    m_channel->connected.store(true);
    m_failuresInARow = 0;
    std::shared_ptr<FrameLink> link = m_link;
    std::shared_ptr<ReplyChannel> channel = m_channel;
    if (!m_receiver.Start([link, channel] {
            // Replies must be read as they come even when the controller keeps every processor
            // busy: the main thread's one-second wait would otherwise run out.
            platform::SetCurrentThreadNormalPriority();
            return RunReceiver(*link, *channel);
        })) {
        m_channel->connected.store(false);
        socket.LinkCloseAll();
        return false;
    }
    return true;
}

void CControllerClient::Disconnect()
{
    if (!m_channel->connected.load()) {
        EndFinishedReceiver();
        return;
    }
    SocketLink& socket = m_link->Socket();
    if (!socket.LinkShutdown())
        socket.LinkCloseAll();
    // The receiver owns its share of the link and the channel, so one that does not end can be left.
    if (!m_receiver.WaitForEnd(CONTROLLER_RECEIVER_END_WAIT_MS))
        m_receiver.Abandon();
    m_channel->connected.store(false);
}

void CControllerClient::EndFinishedReceiver()
{
    if (m_receiver.IsAttached() && !m_receiver.WaitForEnd(CONTROLLER_RECEIVER_END_WAIT_MS))
        m_receiver.Abandon();
}

bool CControllerClient::RequestAndWait(int argument)
{
    ReplyChannel& channel = *m_channel;
    channel.replyEvent.Reset();
    std::uint64_t storedBefore;
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        storedBefore = channel.storedReplies;
        channel.requestOpen = true;
    }
    if (!m_link->FrameSendRequest(argument, CONTROLLER_SEND_LIMIT_SECONDS))
        return CountResult(false);
    const bool woken = channel.eventOpen.load() && WaitForReply();
    bool fitting = false;
    {
        std::lock_guard<std::mutex> guard(channel.lock);
        channel.requestOpen = false; // a reply coming later answers nothing
        m_heldReply = channel.lastReply;
        // Only a reply stored after this request went out answers it.
        fitting = woken && channel.storedReplies != storedBefore && channel.lastReply.argument == argument;
        if (fitting && argument == 0)
            std::memcpy(m_heldRecord, channel.systemRecord, CONTROLLER_SYSTEM_REPLY_SIZE);
        else if (fitting)
            std::memcpy(m_heldRecord, channel.axisRecord, CONTROLLER_AXIS_REPLY_SIZE);
    }
    if (!fitting)
        Acknowledge(false);
    return CountResult(fitting);
}

bool CControllerClient::WaitForReply()
{
    // In slices, so that the end of the program is not held back by a silent controller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CONTROLLER_REPLY_WAIT_MS);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const int slice = static_cast<int>(std::clamp<long long>(left, 0, kReplyWaitSliceMs));
        if (m_channel->replyEvent.Wait(slice))
            return true;
        if (left <= kReplyWaitSliceMs || platform::EndOfProgramWaiting())
            return false;
    }
}

bool CControllerClient::CountResult(bool succeeded)
{
    m_failuresInARow = succeeded ? 0 : m_failuresInARow + 1;
    if (m_failuresInARow >= CONTROLLER_FAILURES_BEFORE_RECONNECT) {
        m_failuresInARow = 0;
        Disconnect();
    }
    return succeeded;
}

bool CControllerClient::GetSystemRecord(void* destination394)
{
    if (!RequestAndWait(0))
        return false;
    std::memcpy(destination394, m_heldRecord, CONTROLLER_SYSTEM_REPLY_SIZE);
    return true;
}

bool CControllerClient::GetAxisRecord(int axisIndex, void* destination228)
{
    if (static_cast<unsigned>(axisIndex) > 5u)
        return false;
    if (!RequestAndWait(axisIndex + 1))
        return false;
    std::memcpy(destination228, m_heldRecord, CONTROLLER_AXIS_REPLY_SIZE);
    return true;
}

bool CControllerClient::Acknowledge(bool positive)
{
    const std::int32_t sequence = m_heldReply.sequence;
    return positive ? m_link->FrameSendAck(sequence, CONTROLLER_SEND_LIMIT_SECONDS)
                    : m_link->FrameSendNak(sequence, CONTROLLER_SEND_LIMIT_SECONDS);
}

bool CControllerClient::IsConnected() const { return m_channel->connected.load(); }

std::uint64_t CControllerClient::UnaskedFrameCloses() const { return m_channel->unaskedFrameCloses.load(); }

std::uint64_t CControllerClient::UnaskedFrames() const { return m_channel->unaskedFrames.load(); }
