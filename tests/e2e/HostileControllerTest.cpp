// The service against controllers that used to freeze its main thread: in each of these
// states SIGTERM ends it within two seconds, and once a controller answers again on a new
// connection the polls resume. Also the scheduling of its threads: the main thread idle,
// every receiver thread normal, however often the link is made anew.

#include "Programs.h"
#include "tests/link/HostilePeer.h"
#include "link/SocketLink.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <unistd.h>

namespace e2e {
namespace {

using testsupport::FullListener;
using testsupport::HostilePeer;
using testsupport::PeerBehaviour;

constexpr auto kEndBound = 2s;
// How long the service is left in a hostile state before SIGTERM.
constexpr auto kTimeInState = 1500ms;

struct HostileCase {
    const char* name;
    PeerBehaviour behaviour;
};

class ServiceAgainstHostilePeer : public ::testing::TestWithParam<HostileCase> {};

void ExpectEndWithin(ServiceProcess& service, std::chrono::milliseconds bound)
{
    const auto signalled = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kEndLimit);
    ASSERT_TRUE(end.has_value()) << "still running after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, bound);
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0);
}

ServiceProcess StartAgainst(ServiceFiles& files, std::uint16_t port, long loopDelayMs = 20)
{
    ServiceSettings settings;
    settings.port = port;
    settings.loopDelayMs = loopDelayMs;
    WriteSettings(files, settings);
    return ServiceProcess(files);
}

TEST_P(ServiceAgainstHostilePeer, EndsWithinTwoSecondsOfSigterm)
{
    HostilePeer peer(GetParam().behaviour, 1000);
    ServiceFiles files;
    ServiceProcess service = StartAgainst(files, peer.Port());
    ASSERT_TRUE(WaitUntil([&] { return peer.Connections() >= 1; }, kStartLimit));
    std::this_thread::sleep_for(kTimeInState);
    ExpectEndWithin(service, kEndBound);
}

TEST_P(ServiceAgainstHostilePeer, PollsResumeOnTheNextConnection)
{
    HostilePeer peer(GetParam().behaviour, 1);
    ServiceFiles files;
    ServiceProcess service = StartAgainst(files, peer.Port());
    EXPECT_TRUE(WaitUntil([&] { return peer.GoodAcks() >= 7; }, 30s))
        << "connections " << peer.Connections() << ", acknowledgements " << peer.GoodAcks();
    EXPECT_EQ(peer.Connections(), 2);
    StopCleanly(service);
}

INSTANTIATE_TEST_SUITE_P(Peers, ServiceAgainstHostilePeer,
                         ::testing::Values(HostileCase{"FloodsUnmatchedRepliesAndNeverReads", PeerBehaviour::FloodUnmatched},
                                           HostileCase{"FloodsRepliesNobodyAskedForAndNeverReads", PeerBehaviour::FloodUnasked},
                                           HostileCase{"StallsMidFrame", PeerBehaviour::StallMidFrame},
                                           HostileCase{"AcceptsAndNeverAnswers", PeerBehaviour::Silent}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceAgainstFullListener, EndsWithinTwoSecondsOfSigtermAndPollsOnceTheHostAccepts)
{
    auto full = std::make_unique<FullListener>();
    ASSERT_NE(full->Port(), 0);
    const std::uint16_t port = full->Port();
    ServiceFiles files;
    ServiceProcess service = StartAgainst(files, port);
    // A connect under way, and one more after it fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(LINK_CONNECT_LIMIT_MS) + kTimeInState);
    ASSERT_TRUE(service.IsRunning());

    full.reset();
    HostilePeer good(PeerBehaviour::Good, 0, port);
    ASSERT_EQ(good.Port(), port);
    EXPECT_TRUE(WaitUntil([&] { return good.GoodAcks() >= 7; }, 30s)) << "acknowledgements " << good.GoodAcks();

    ServiceFiles otherFiles;
    FullListener stillFull;
    ServiceProcess stuck = StartAgainst(otherFiles, stillFull.Port());
    std::this_thread::sleep_for(kTimeInState);
    ExpectEndWithin(stuck, kEndBound);
    StopCleanly(service);
}

// CPU time (user and system) the process has used, in seconds, from /proc/PID/stat.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    long long ticks = 0;
    // Fields 14 and 15 of the line: utime and stime; the fields after the name begin with field 3.
    for (int number = 3; number <= 15 && (fields >> field); ++number)
        if (number >= 14)
            ticks += std::stoll(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A controller that sends whole, valid system records as fast as the connection takes them,
// and never reads. Each connection is closed after a few of them; the CPU the service spends
// meanwhile is printed and must stay far from the core it once took.
TEST(ServiceAgainstAFlood, FramesNobodyAskedForCloseTheConnectionAndCostLittleCpu)
{
    HostilePeer peer(PeerBehaviour::FloodUnasked, 1 << 30);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = peer.Port();
    settings.loopDelayMs = 100;
    settings.updateSeconds = 1;
    WriteSettings(files, settings);
    ServiceProcess service(files);
    const pid_t pid = service.Pid();
    ASSERT_TRUE(WaitUntil([&] { return peer.Connections() >= 2; }, kStartLimit)) << "the flood's connection was kept";

    const int connectionsBefore = peer.Connections();
    const double cpuBefore = CpuSeconds(pid);
    const auto since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5s);
    const double cpu = CpuSeconds(pid) - cpuBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    const int connections = peer.Connections() - connectionsBefore;
    std::printf("[ figures  ] flood of unasked records: %.1f %% of a core over %.1f s, %d connections made\n",
                100.0 * cpu / seconds, seconds, connections);
    EXPECT_GE(connections, 2) << "a poll a second makes a new connection each time";
    EXPECT_LT(cpu / seconds, 0.25);
    ExpectEndWithin(service, kEndBound);
}

// The scheduling policy of each thread of a process, by thread id, from /proc.
std::map<int, int> ThreadPolicies(pid_t pid)
{
    std::map<int, int> policies;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t afterName = text.rfind(')');
        if (afterName == std::string::npos)
            continue;
        std::istringstream fields(text.substr(afterName + 2));
        std::string field;
        // Field 41 of the line; the fields after the name begin with field 3.
        for (int number = 3; number <= 41 && (fields >> field); ++number)
            if (number == 41)
                policies[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return policies;
}

constexpr int kSchedOther = 0;

// Samples the service's threads until the peer has seen `connections` connections (at most a
// minute, and while running() holds) and returns the receivers seen at normal priority. A new
// thread starts with its creator's idle policy and sets its own as its first step; a sample
// may catch it in between. Once seen normal, a receiver must stay normal.
template <typename Running>
std::set<int> ReceiversSeenNormal(pid_t pid, HostilePeer& peer, int connections, Running running)
{
    std::set<int> normal;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (peer.Connections() < connections && running() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& [tid, policy] : ThreadPolicies(pid)) {
            if (tid == pid)
                continue;
            if (normal.count(tid) != 0) {
                EXPECT_EQ(policy, kSchedOther) << "thread " << tid << " after " << peer.Connections() << " connections";
            }
            if (policy == kSchedOther)
                normal.insert(tid);
        }
        std::this_thread::sleep_for(5ms);
    }
    return normal;
}

TEST(ServiceThreads, MainThreadIdleEveryReceiverNormalAcrossReconnects)
{
    constexpr int kSchedIdle = 5;
    HostilePeer peer(PeerBehaviour::Good, 0, 0, /*closeAfterPoll=*/true);
    ServiceFiles files;
    // A poll at every tick, and a tick every 200 ms: each receiver lives long enough to be seen.
    ServiceProcess service = StartAgainst(files, peer.Port(), 200);
    const pid_t pid = service.Pid();
    const std::set<int> normal = ReceiversSeenNormal(pid, peer, 6, [] { return true; });
    ASSERT_GE(peer.Connections(), 6);
    EXPECT_GE(normal.size(), 3u) << "too few receiver threads seen at normal priority";
    EXPECT_EQ(ThreadPolicies(pid)[pid], kSchedIdle) << "the main thread";
    StopCleanly(service);
}

// As the unit runs it: an account of its own with no privileges, whose nice limit allows
// nice 0 (LimitNICE=+0) and nothing better. Leaving idle priority for normal is allowed
// such a thread only within that limit.
TEST(ServiceThreads, ReceiversNormalAsAnUnprivilegedAccountWithTheUnitsNiceLimit)
{
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/prlimit") || !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "running the service as another account needs root, prlimit and setpriv";
    {
        ChildOptions probe;
        probe.arguments = {"--nice=20", "--", "/bin/true"};
        ChildProcess raise("/usr/bin/prlimit", probe);
        const auto end = raise.WaitForEnd(kEndLimit);
        if (!end || !end->exited || end->status != 0)
            GTEST_SKIP() << "this machine does not let root raise the nice limit (no CAP_SYS_RESOURCE)";
    }
    HostilePeer peer(PeerBehaviour::Good, 0, 0, /*closeAfterPoll=*/true);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = peer.Port();
    settings.loopDelayMs = 200;
    WriteSettings(files, settings);
    // The account owns its settings, lock and data, as the install steps give them to it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(files.dir.Path()))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(files.dir.Path().c_str(), 65534, 65534), 0);

    std::vector<std::string> runUnder{"/usr/bin/prlimit", "--nice=20", "--"};
    for (const std::string& word : AsAccount("65534", {"--inh-caps=-all"}))
        runUnder.push_back(word);
    ServiceProcess service(files, {.runUnder = runUnder});
    const pid_t pid = service.Pid();

    const std::set<int> normal = ReceiversSeenNormal(pid, peer, 4, [&] { return service.IsRunning(); });
    ASSERT_GE(peer.Connections(), 4);
    EXPECT_GE(normal.size(), 2u) << "too few receiver threads seen at normal priority";
    EXPECT_TRUE(WaitUntil([&] { return Exists(files.DataFile("$DURtmp.bin")); }, kStartLimit))
        << "the account saved no data set";
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kEndLimit);
    ASSERT_TRUE(end.has_value()) << "still running after SIGTERM";
    EXPECT_TRUE(end->exited && end->status == 0);
}

} // namespace
} // namespace e2e
