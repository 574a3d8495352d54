// Feeds the controller client's receiver arbitrary bytes in arbitrary chunks over a real
// loopback connection while the client requests records. Input: byte 0 chooses the chunk
// sizes, byte 1 the requests, the rest is what the controller side sends.
// The client must never crash, never hand out a record that no complete data reply for
// that argument carried, and never wait past its reply wait.
#include "link/ControllerClient.h"
#include "platform/Socket.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMagic = 0x44555230;
constexpr int kRequests = 3;
// Generous allowance over the reply wait for sanitizer builds on a loaded machine.
constexpr auto kLongestCall = std::chrono::milliseconds(CONTROLLER_REPLY_WAIT_MS + 1500);

std::uint32_t Get32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }

struct Reply {
    std::int32_t argument;
    Bytes record;
};

// The data replies a correct receiver may hand out: complete frames, read in order until
// the stream stops making sense.
std::vector<Reply> AcceptableReplies(const std::uint8_t* data, std::size_t size)
{
    std::vector<Reply> replies;
    std::size_t at = 0;
    while (size - at >= FRAME_HEADER_SIZE) {
        const std::uint8_t* h = data + at;
        const std::int32_t type = static_cast<std::int32_t>(Get32(h + 4));
        const std::int32_t argument = static_cast<std::int32_t>(Get32(h + 12));
        const std::uint32_t length = Get32(h + 16);
        if (Get32(h) != kMagic || type < 0 || type > 4 || length > CONTROLLER_RECEIVE_CAPACITY)
            break;
        if (size - at - FRAME_HEADER_SIZE < length)
            break;
        const std::size_t need = argument == 0 ? CONTROLLER_SYSTEM_REPLY_SIZE : CONTROLLER_AXIS_REPLY_SIZE;
        if (type == 2 && argument >= 0 && argument <= 6 && length >= need)
            replies.push_back({argument, Bytes(h + FRAME_HEADER_SIZE, h + FRAME_HEADER_SIZE + need)});
        at += FRAME_HEADER_SIZE + length;
    }
    return replies;
}

void ReadFor(platform::SocketHandle socket, std::size_t count, std::chrono::milliseconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    std::uint8_t sink[256];
    std::size_t got = 0;
    while (got < count && std::chrono::steady_clock::now() < giveUp) {
        if (platform::SocketWaitReadable(socket, 20) <= 0)
            continue;
        const long n = platform::SocketReceive(socket, sink, std::min(sizeof sink, count - got));
        if (n <= 0)
            return;
        got += static_cast<std::size_t>(n);
    }
}

// The controller side: waits for the first request, sends the stream in chunks, ends its
// sending and reads until the client closes.
void PlayController(platform::SocketHandle peer, std::uint8_t chunking, const std::uint8_t* stream, std::size_t size)
{
    ReadFor(peer, FRAME_HEADER_SIZE, std::chrono::milliseconds(2000));
    std::uint32_t state = chunking * 2654435761u + 1;
    for (std::size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        const std::size_t chunk = std::min<std::size_t>(size - at, 1 + (state >> 16) % (chunking % 64 + 1) * 7);
        if (platform::SocketSend(peer, stream + at, chunk) <= 0)
            break;
        at += chunk;
        if (state & 0x100)
            std::this_thread::yield();
    }
    platform::SocketShutdownSend(peer);
    ReadFor(peer, ~std::size_t{0}, std::chrono::milliseconds(3000));
    platform::SocketClose(peer);
}

platform::SocketHandle Listener(std::uint16_t& port)
{
    static std::uint16_t s_port = 0;
    static const platform::SocketHandle s_listener = platform::SocketListenTcp("127.0.0.1", 0, s_port);
    port = s_port;
    return s_listener;
}

void CheckRecord(int result, const Bytes& record, std::int32_t argument, const std::vector<Reply>& acceptable)
{
    if (result == 0)
        return;
    const bool known = std::any_of(acceptable.begin(), acceptable.end(),
                                   [&](const Reply& r) { return r.argument == argument && r.record == record; });
    if (!known)
        std::abort(); // a record no complete reply carried
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::uint16_t port = 0;
    const platform::SocketHandle listener = Listener(port);
    if (listener == platform::kNoSocket)
        std::abort();
    const std::vector<Reply> acceptable = AcceptableReplies(data + 2, size - 2);

    CControllerClient client;
    client.Startup();
    if (!client.Connect("127.0.0.1", port))
        return 0;
    const platform::SocketHandle peer = platform::SocketAccept(listener);
    std::thread controller(PlayController, peer, data[0], data + 2, size - 2);

    for (int i = 0; i < kRequests; ++i) {
        // 0..6 for the system record and the axes; 7 is an axis index that must send nothing.
        const int pick = (data[1] >> (2 * i)) % 4 + (data[1] & 0x80 ? 4 : 0);
        Bytes record(pick == 0 ? CONTROLLER_SYSTEM_REPLY_SIZE : CONTROLLER_AXIS_REPLY_SIZE, 0xEE);
        const auto started = std::chrono::steady_clock::now();
        const int result = pick == 0 ? client.GetSystemRecord(record.data()) : client.GetAxisRecord(pick - 1, record.data());
        if (std::chrono::steady_clock::now() - started > kLongestCall)
            std::abort();
        if (pick == 7 && result != 0)
            std::abort();
        CheckRecord(result, record, pick, acceptable);
        if (result == 1)
            client.Acknowledge(true);
    }
    client.Disconnect();
    client.Cleanup();
    controller.join();
    return 0;
}
