// What the service tells systemd, read from a notification socket of the test's own, as
// systemd would: readiness after start, and a state line that follows the controller.

#include "Programs.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A datagram socket where the service's notifications arrive.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // The next message whose text contains part, within limit; empty if none came.
    std::string WaitFor(const std::string& part, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) != 1)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                continue;
            const std::string message(buffer, static_cast<std::size_t>(n));
            if (message.find(part) != std::string::npos)
                return message;
        }
        return {};
    }

private:
    std::string m_path;
    int m_fd = -1;
};

TEST(ServiceManager, ReadyAfterStartThenAStateLineThatFollowsTheController)
{
    auto simulator = std::make_unique<Simulator>();
    ASSERT_NE(simulator->Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator->Port();
    settings.loopDelayMs = 100;
    WriteSettings(files, settings);
    NotifySocket notify(files.dir.File("notify"));
    ASSERT_TRUE(notify.IsOpen());
    Service service(files, std::nullopt, {"NOTIFY_SOCKET=" + files.dir.File("notify")});

    const std::string ready = notify.WaitFor("READY=1", kStartLimit);
    ASSERT_FALSE(ready.empty()) << "no readiness";
    EXPECT_NE(ready.find("STATUS=controller 127.0.0.1:" + std::to_string(settings.port) + " not yet polled"),
              std::string::npos) << ready;

    const std::string polled = notify.WaitFor("reachable; last poll ", kStartLimit);
    ASSERT_FALSE(polled.empty()) << "no state line after a poll";
    EXPECT_EQ(polled.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(polled.find("; data set started "), std::string::npos) << polled;
    EXPECT_NE(polled.find(", in probation"), std::string::npos) << polled;
    std::cout << "[ figures  ] state line: " << polled << "\n";

    simulator.reset(); // the controller goes away
    const std::string lost = notify.WaitFor(" unreachable; last poll ", kStartLimit);
    EXPECT_FALSE(lost.empty()) << "the state line still says reachable";
    std::cout << "[ figures  ] state line: " << lost << "\n";
    service.Stop();
}

} // namespace
} // namespace e2e
