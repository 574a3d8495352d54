// The client against peers that used to hold its caller for good: every call returns within
// its bound, a wedged connection is given up after a few failed requests in a row, and the
// next connection, to a peer that answers, polls again.

#include "link/ControllerClient.h"
#include "tests/link/HostilePeer.h"
#include "link/SocketLink.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::FullListener;
using testsupport::HostilePeer;
using testsupport::PeerBehaviour;

// The longest one request may take: the send, the reply wait, and a Disconnect after it.
constexpr auto kRequestBound = 3500ms;

// One poll as the main cycle makes it: the system record and six axes, each acknowledged,
// ending at the first failure. Each request is checked against its bound.
bool PollOnce(CControllerClient& client)
{
    unsigned char record[CONTROLLER_SYSTEM_REPLY_SIZE];
    for (int argument = 0; argument <= 6; ++argument) {
        const auto started = std::chrono::steady_clock::now();
        const int result = argument == 0 ? client.GetSystemRecord(record) : client.GetAxisRecord(argument - 1, record);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kRequestBound) << "request " << argument;
        if (result != 1)
            return false;
        client.Acknowledge(true);
    }
    return true;
}

struct HostileCase {
    const char* name;
    PeerBehaviour behaviour;
};

class ClientAgainstHostilePeer : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override { ASSERT_TRUE(client.Startup()); }
    void TearDown() override
    {
        client.Disconnect();
        client.Cleanup();
    }
    CControllerClient client;
};

TEST_P(ClientAgainstHostilePeer, GivesTheConnectionUpWithinBoundsAndPollsOnTheNextOne)
{
    HostilePeer peer(GetParam().behaviour, 1);
    ASSERT_NE(peer.Port(), 0);
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.Connections() >= 1; }, 5000ms));
    // A flooding peer may lose its connection to a stuck send before any request fails.
    for (int poll = 0; poll < CONTROLLER_FAILURES_BEFORE_RECONNECT && client.IsConnected(); ++poll)
        EXPECT_FALSE(PollOnce(client));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !client.IsConnected(); }, 3000ms))
        << "the wedged connection was kept";

    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    EXPECT_TRUE(PollOnce(client));
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return peer.GoodAcks() == 7; }, 3000ms)) << peer.GoodAcks();
}

INSTANTIATE_TEST_SUITE_P(Peers, ClientAgainstHostilePeer,
                         ::testing::Values(HostileCase{"FloodsUnmatchedRepliesAndNeverReads", PeerBehaviour::FloodUnmatched},
                                           HostileCase{"FloodsRepliesNobodyAskedForAndNeverReads", PeerBehaviour::FloodUnasked},
                                           HostileCase{"StallsMidFrame", PeerBehaviour::StallMidFrame},
                                           HostileCase{"AcceptsAndNeverAnswers", PeerBehaviour::Silent}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientAgainstUnaskedFrames, AFloodClosesTheConnectionWhileNoRequestWaits)
{
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    HostilePeer peer(PeerBehaviour::FloodUnasked, 1);
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !client.IsConnected(); }, 3000ms))
        << "the flooding connection was kept";
    EXPECT_EQ(client.UnaskedFrameCloses(), 1u);
    client.Cleanup();
}

TEST(ClientAgainstUnaskedFrames, AsManyAsTheBudgetAllowsKeepTheConnection)
{
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    HostilePeer peer(PeerBehaviour::UnaskedUpToTheBudget, 1);
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.HostileConnectionOpen(); }, 5000ms));
    std::this_thread::sleep_for(200ms); // the unasked replies are read before the first request
    EXPECT_TRUE(PollOnce(client));
    EXPECT_TRUE(PollOnce(client));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.UnaskedFrameCloses(), 0u);
    EXPECT_EQ(peer.Connections(), 1);
    client.Disconnect();
    client.Cleanup();
}

TEST(ClientConnect, AHostWhoseAcceptQueueIsFullFailsWithinTheLimitAndTheNextHostIsServed)
{
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    FullListener full;
    ASSERT_NE(full.Port(), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect("127.0.0.1", full.Port()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(LINK_CONNECT_LIMIT_MS) + 1500ms);
    EXPECT_FALSE(client.IsConnected());

    HostilePeer good(PeerBehaviour::Good, 0);
    ASSERT_TRUE(client.Connect("127.0.0.1", good.Port()));
    EXPECT_TRUE(PollOnce(client));
    client.Disconnect();
    client.Cleanup();
}

} // namespace
