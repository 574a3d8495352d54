#pragma once
// A private bus daemon with a stand-in for systemd-logind on it: it hands out sleep
// inhibitors (one end of a pipe each, so that their release shows) and announces sleep.
// logind itself cannot run here; the program under test talks to this one over a real bus.

#include "tests/support/ServiceProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct Inhibitor {
    std::string what, who, why, mode;
    int readEnd = -1; // at end of file once every copy of the handed-out end is closed
};

class FakeLogind {
public:
    FakeLogind()
    {
        const std::string config = m_dir.File("bus.conf");
        WriteFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                          "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>system</type><listen>unix:path=" + m_socket + "</listen>"
                          "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                          "<allow send_destination=\"*\"/><allow send_type=\"signal\"/><allow send_interface=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        ChildOptions options;
        options.arguments = {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"};
        // Through env, which finds the daemon on the search path.
        m_daemon.emplace("/usr/bin/env", options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_daemon->IsRunning() && !std::filesystem::exists(m_socket) &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(5000);
        if (!std::filesystem::exists(m_socket) || !Connect())
            Close();
    }
    ~FakeLogind()
    {
        for (const Inhibitor& i : inhibitors)
            ::close(i.readEnd);
        Close();
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    bool IsUp() const { return m_bus != nullptr; }
    std::string Address() const { return "unix:path=" + m_socket; }

    void AnnounceSleep(bool sleeping)
    {
        ::sd_bus_emit_signal(m_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                             "b", sleeping ? 1 : 0);
        ::sd_bus_flush(m_bus);
    }

    // Serves the bus until done() holds or the time is up; returns done().
    bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (::sd_bus_process(m_bus, nullptr) > 0)
                continue;
            ::sd_bus_wait(m_bus, 10000);
        }
        return done();
    }

    static bool IsReleased(const Inhibitor& inhibitor)
    {
        pollfd fd{inhibitor.readEnd, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLIN));
    }

    std::vector<Inhibitor> inhibitors;

private:
    bool Connect()
    {
        if (::sd_bus_new(&m_bus) < 0)
            return false;
        ::sd_bus_set_address(m_bus, Address().c_str());
        ::sd_bus_set_bus_client(m_bus, 1);
        ::sd_bus_negotiate_fds(m_bus, 1);
        if (::sd_bus_start(m_bus) < 0 || ::sd_bus_request_name(m_bus, "org.freedesktop.login1", 0) < 0)
            return false;
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        return ::sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                          vtable, this) >= 0;
    }

    static int OnInhibit(sd_bus_message* message, void* self, sd_bus_error*)
    {
        const char *what, *who, *why, *mode;
        if (::sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0)
            return -EINVAL;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -errno;
        static_cast<FakeLogind*>(self)->inhibitors.push_back(Inhibitor{what, who, why, mode, ends[0]});
        const int replied = ::sd_bus_reply_method_return(message, "h", ends[1]);
        ::close(ends[1]);
        return replied;
    }

    void Close()
    {
        m_bus = ::sd_bus_flush_close_unref(m_bus);
        if (m_daemon && m_daemon->IsRunning()) {
            m_daemon->Signal(SIGTERM);
            m_daemon->WaitForEnd(std::chrono::seconds(10));
        }
        m_daemon.reset(); // killed outright if SIGTERM did not end it
    }

    TempDir m_dir;
    std::string m_socket = m_dir.File("system_bus_socket");
    std::optional<ChildProcess> m_daemon;
    sd_bus* m_bus = nullptr;
};

} // namespace testsupport
