// The metrics file as a fleet's monitoring sees it: the service polls the simulator and
// writes its file into a text file directory, the host agent's text file collector serves
// it, and a real monitoring server scrapes that every second. Its query interface must show
// the robot's running time and the last poll with the right labels, and count the failed
// polls once the simulator falls silent. All of it on loopback ports of its own.

#include "Programs.h"
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const char kNodeExporter[] = "/usr/bin/prometheus-node-exporter";
const char kPrometheus[] = "/usr/bin/prometheus";
// Every QueryUntil waits at most this long, and the last poll's timestamp may lie at most this
// limit plus one minute after the start time.
constexpr auto kScrapeLimit = 90s; // the server starts, then scrapes every second

// A port on 127.0.0.1 that nothing listens on now; the program given it binds it at once.
int FreeLoopbackPort()
{
    // Asking for port 0 lets the system pick a free port and report it through port; the socket is
    // closed at once so the child program can bind that number. Returns 0 when no socket could be
    // opened.
    std::uint16_t port = 0;
    const platform::SocketHandle probe = platform::SocketListenTcp("127.0.0.1", 0, port);
    if (probe == platform::kNoSocket)
        return 0;
    platform::SocketClose(probe);
    return port;
}

// The body of GET path from 127.0.0.1:port; empty when there is no answer.
std::string HttpGet(int port, const std::string& path)
{
    // Sends and receives time out after five seconds, so a server that accepts but never answers
    // ends the read loop instead of holding up the test.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // HTTP/1.0 with Connection: close makes the server close the connection after the body,
        // and that close is what ends the recv loop below.
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
        // process; a short send counts as no answer.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // The headers end at the first blank line, so "HTTP/1.0 200 OK\r\n...\r\n\r\n{...}" yields
    // "{...}"; with no blank line, as when nothing arrived, the result is empty.
    const std::size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// One series of an instant query's answer.
struct Series {
    // Label names map to their values, kept sorted by name, so Describe prints them in that order.
    std::map<std::string, std::string> labels;
    double value = 0;
};

// The quoted texts of a flat JSON object's members, in order: "name","value","name",...
std::vector<std::string> QuotedTexts(const std::string& text)
{
    std::vector<std::string> texts;
    // Each opening quote is paired with the next one, and the search resumes after the closing
    // quote: for {"job":"fleet","robot":"4711"} the texts are job, fleet, robot, 4711.
    for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            break;
        texts.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return texts;
}

// The series of an instant query's answer: {"metric":{labels},"value":[time,"value"]}.
std::vector<Series> Query(int port, const std::string& expression)
{
    const std::string body = HttpGet(port, "/api/v1/query?query=" + expression);
    // Both markers are matched as plain text, so the answer must be compact JSON with nothing
    // between these tokens.
    const std::string metricStart = "{\"metric\":{", valueStart = "},\"value\":[";
    std::vector<Series> found;
    for (std::size_t at = body.find(metricStart); at != std::string::npos; at = body.find(metricStart, at)) {
        at += metricStart.size();
        const std::size_t labelsEnd = body.find(valueStart, at);
        if (labelsEnd == std::string::npos)
            break;
        Series s;
        const std::vector<std::string> texts = QuotedTexts(body.substr(at, labelsEnd - at));
        // Even-indexed texts are names and each following text is that name's value; a trailing
        // unpaired text is dropped.
        for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
            s.labels[texts[i]] = texts[i + 1];
        // The value array is [time,"value"] with the time unquoted, so the first quote after the
        // marker opens the sample value, and stod reads the number up to its closing quote.
        const std::size_t quote = body.find('"', labelsEnd + valueStart.size());
        if (quote == std::string::npos)
            break;
        s.value = std::stod(body.substr(quote + 1));
        found.push_back(s);
        // The next search starts from the value's quote, so each series is read only once.
        at = quote;
    }
    return found;
}

std::string Label(const Series& s, const std::string& name)
{
    const auto found = s.labels.find(name);
    // A missing label reads as "(none)", so a failed expectation shows the label was absent rather
    // than empty.
    return found == s.labels.end() ? "(none)" : found->second;
}

std::string Describe(const Series& s)
{
    std::string text = "{";
    for (const auto& [key, value] : s.labels)
        text += (text.size() > 1 ? "," : "") + key + "=\"" + value + "\"";
    char number[64];
    std::snprintf(number, sizeof number, "} %.3f", s.value);
    return text + number;
}

// The first series of the query once one passes accept, or nothing when the limit passes.
template <typename Accept>
std::optional<Series> QueryUntil(int port, const std::string& expression, Accept accept)
{
    std::optional<Series> seen;
    // The expression is queried every 250 ms until a series passes accept or kScrapeLimit runs
    // out; only seen is used to tell which happened.
    WaitUntil(
        [&] {
            for (const Series& s : Query(port, expression))
                if (accept(s)) {
                    seen = s;
                    return true;
                }
            return false;
        },
        kScrapeLimit, 250ms);
    if (seen)
        std::printf("[ figures  ] %s: %s\n", expression.c_str(), Describe(*seen).c_str());
    return seen;
}

void StopChild(ChildProcess& child, const char* what)
{
    // SIGTERM comes first so the program can end on its own; only after kEndLimit does the test
    // kill it and record a failure.
    child.Signal(SIGTERM);
    if (!child.WaitForEnd(kEndLimit)) {
        ADD_FAILURE() << what << " did not end after SIGTERM";
        child.Kill();
    }
}

// Needs the host agent and the monitoring server installed; the service polls the simulator, the
// agent serves the metrics file, and the server scrapes the agent every second.
TEST(FleetMetrics, ARealServerScrapesTheMetricsFileThroughTheHostAgent)
{
    for (const char* program : {kNodeExporter, kPrometheus})
        if (!Exists(program))
            GTEST_SKIP() << program << " is missing (Debian packages prometheus-node-exporter, prometheus)";

    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    const std::filesystem::path textfiles = files.dir.Path() / "textfile";
    const std::filesystem::path storage = files.dir.Path() / "prometheus";
    std::filesystem::create_directories(textfiles);
    std::filesystem::create_directories(storage);
    ServiceSettings settings;
    settings.port = simulator.Port();
    // A one-second update interval keeps the metrics file fresh for the server's one-second scrape
    // interval.
    settings.updateSeconds = 1;
    // The extra settings line points the service's metrics file into the directory the agent's
    // text file collector reads, which takes only files ending in .prom.
    settings.extraLines = "\"DURmetrics\"=\"" + (textfiles / "voroziver.prom").string() + "\"\n";
    WriteSettings(files, settings);
    // These wall-clock seconds before the service starts are the lower bound for the last
    // successful poll's timestamp.
    const auto startTime = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    ServiceProcess service(files);

    const int agentPort = FreeLoopbackPort();
    ChildOptions agentOptions;
    // Only the text file collector is on, so the agent serves the service's metrics and none of
    // the host's.
    agentOptions.arguments = {"--collector.disable-defaults", "--collector.textfile",
                              "--collector.textfile.directory=" + textfiles.string(),
                              "--web.listen-address=127.0.0.1:" + std::to_string(agentPort), "--log.level=error"};
    ChildProcess agent(kNodeExporter, agentOptions);

    const int serverPort = FreeLoopbackPort();
    const std::string config = (files.dir.Path() / "prometheus.yml").string();
    testsupport::WriteFile(config, "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                   "scrape_configs:\n  - job_name: fleet\n    static_configs:\n"
                                   "      - targets: ['127.0.0.1:" + std::to_string(agentPort) + "']\n");
    ChildOptions serverOptions;
    serverOptions.arguments = {"--config.file=" + config, "--storage.tsdb.path=" + storage.string(),
                               "--web.listen-address=127.0.0.1:" + std::to_string(serverPort), "--log.level=error"};
    ChildProcess server(kPrometheus, serverOptions);

    // The server labels each scraped series with the target it came from, so instance is the
    // agent's address.
    const std::string instance = "127.0.0.1:" + std::to_string(agentPort);
    // A running time above zero needs at least one poll that reached the file, then the agent,
    // then a scrape.
    const auto running = QueryUntil(serverPort, "voroziver_robot_ct_seconds_total", [&](const Series& s) {
        return s.value > 0;
    });
    ASSERT_TRUE(running) << "no running time arrived; the agent says: " << HttpGet(agentPort, "/metrics").substr(0, 2000);
    EXPECT_EQ(Label(*running, "robot"), "4711");
    EXPECT_EQ(Label(*running, "cabinet"), "00-30-52-55-44-01#0000A001-12345678");
    EXPECT_EQ(Label(*running, "job"), "fleet");
    EXPECT_EQ(Label(*running, "instance"), instance);

    const auto lastPoll = QueryUntil(serverPort, "voroziver_last_successful_poll_timestamp_seconds",
                                     [](const Series& s) { return s.value > 0; });
    ASSERT_TRUE(lastPoll);
    EXPECT_GE(lastPoll->value, static_cast<double>(startTime));
    EXPECT_LE(lastPoll->value, static_cast<double>(startTime) + kScrapeLimit.count() + 60);
    EXPECT_EQ(Label(*lastPoll, "instance"), instance);
    const auto axis = QueryUntil(serverPort, "voroziver_axis_mt_seconds_total", [](const Series& s) {
        return s.labels.count("axis") && s.value > 0;
    });
    EXPECT_TRUE(axis) << "the axes' running times";

    // Any value is accepted because polls may already have failed; the next query waits for the
    // count to rise above it.
    const auto failedBefore = QueryUntil(serverPort, "voroziver_failed_polls_total", [](const Series&) { return true; });
    ASSERT_TRUE(failedBefore);
    // Silencing the simulator makes the following polls fail, which must raise the failed-poll
    // count and set the last-failed timestamp.
    ASSERT_EQ(simulator.Command("fault silence"), "ok");
    const auto failedAfter = QueryUntil(serverPort, "voroziver_failed_polls_total",
                                        [&](const Series& s) { return s.value > failedBefore->value; });
    EXPECT_TRUE(failedAfter) << "the failed polls never rose above " << failedBefore->value;
    const auto linkDown = QueryUntil(serverPort, "voroziver_last_failed_poll_timestamp_seconds",
                                     [](const Series& s) { return s.value > 0; });
    EXPECT_TRUE(linkDown);

    // The server is stopped first, then the agent it scrapes, then the service, and each is
    // checked for a clean end.
    StopChild(server, "prometheus");
    StopChild(agent, "the node exporter");
    StopCleanly(service);
}

} // namespace
