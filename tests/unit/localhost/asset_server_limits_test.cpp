// The asset server against clients that hold on: silent, trickling, oversized and too many connections, and
// a process out of descriptors. Real sockets on loopback; the limits are shortened so the tests run quickly.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/localhost/asset_server.hpp"

namespace ardenfell::localhost {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kIndex = "<!DOCTYPE html><html><body>index</body></html>";

std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) {
    if (key != "/index.html")
        return std::nullopt;
    return std::vector<std::uint8_t>(kIndex.begin(), kIndex.end());
}

const std::string kRequest = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";

// A server of its own with the given limits, served on a thread of its own.
class RunningServer {
  public:
    explicit RunningServer(ServerLimits limits) {
        auto bound = AssetServer::bind("localhost", 0, lookup, limits);
        EXPECT_TRUE(bound) << bound.message();
        server_ = bound.value();
        thread_ = std::thread([this] { server_->run(); });
    }
    ~RunningServer() {
        server_->stop();
        thread_.join();
    }
    std::uint16_t port() const { return server_->port(); }
    // CPU time the server's thread has used so far.
    std::chrono::nanoseconds cpu_time() {
        clockid_t clock;
        timespec now{};
        pthread_getcpuclockid(thread_.native_handle(), &clock);
        clock_gettime(clock, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

  private:
    std::shared_ptr<AssetServer> server_;
    std::thread thread_;
};

// A client connection with plain, time-limited reads.
class Client {
  public:
    explicit Client(std::uint16_t port) : socket_(io()) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    }
    // A socket made now and connected later, when the process may have no descriptor left for it.
    struct Unconnected {};
    Client(Unconnected) : socket_(io()) { socket_.open(tcp::v4()); }
    void connect(std::uint16_t port) { socket_.connect({asio::ip::make_address("127.0.0.1"), port}); }

    void send(const std::string& bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
    }

    // Reads until `until` is in what arrived, the server closes, or the time is up. `closed` tells which.
    std::string read(std::chrono::milliseconds within, const std::string& until = "") {
        const auto end = Clock::now() + within;
        std::string got;
        closed_ = false;
        while (Clock::now() < end && (until.empty() || got.find(until) == std::string::npos)) {
            pollfd p{socket_.native_handle(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(socket_.native_handle(), buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    bool closed() const { return closed_; }

    // How long until the server closes the connection, at most `within`.
    std::optional<std::chrono::milliseconds> time_to_close(std::chrono::milliseconds within) {
        const auto start = Clock::now();
        read(within);
        if (!closed_)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

  private:
    static asio::io_context& io() {
        static asio::io_context context;
        return context;
    }
    tcp::socket socket_;
    bool closed_ = false;
};

ServerLimits quick_limits() {
    ServerLimits limits;
    limits.idle_limit = 400ms;
    limits.request_deadline = 600ms;
    limits.write_deadline = 2s;
    limits.backoff = 100ms;
    return limits;
}

TEST(AssetServerLimits, ClosesAConnectionThatStaysSilentPastTheIdleLimit) {
    RunningServer server(quick_limits());
    // From the start of the connection.
    Client fresh(server.port());
    auto closed = fresh.time_to_close(5s);
    ASSERT_TRUE(closed) << "a silent connection is never closed";
    EXPECT_GE(*closed, 350ms);

    // And between requests: the answer comes, the connection is kept, then closed once it idles.
    Client kept(server.port());
    kept.send(kRequest);
    EXPECT_NE(kept.read(2s, kIndex).find(kIndex), std::string::npos);
    EXPECT_FALSE(kept.closed());
    closed = kept.time_to_close(5s);
    ASSERT_TRUE(closed) << "an idle kept connection is never closed";
    EXPECT_GE(*closed, 350ms);
}

TEST(AssetServerLimits, ClosesARequestThatIsNotWholeByItsDeadline) {
    RunningServer server(quick_limits());
    Client slow(server.port());
    const std::string header =
        "GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(60, 'a') + "\r\n\r\n";
    const auto start = Clock::now();
    std::size_t sent = 0;
    // One byte every 50 ms: each byte comes well within the idle limit, the whole header would take 5 s.
    while (sent < header.size() && Clock::now() - start < 5s) {
        slow.send(header.substr(sent++, 1));
        if (!slow.read(50ms).empty() || slow.closed())
            break;
    }
    const auto took = Clock::now() - start;
    EXPECT_TRUE(slow.closed()) << "the trickling request was never cut off";
    EXPECT_LT(sent, header.size());
    EXPECT_GE(took, 550ms);
    EXPECT_LT(took, 4s);
}

TEST(AssetServerLimits, BoundsHeaderAndBodyAndStillAnswersASmallBody) {
    RunningServer server(quick_limits());
    struct Case {
        std::string name;
        std::string request;
        bool answered;
    };
    const std::string big_body(1024 * 1024, 'x');
    const std::vector<Case> cases = {
        {"small body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", true},
        {"body at the limit",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n" + std::string(65536, 'y'), true},
        {"body over the limit",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(big_body.size()) + "\r\n\r\n" +
             big_body,
         false},
        {"chunked body over the limit",
         "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + big_body +
             "\r\n0\r\n\r\n",
         false},
        {"header over the limit",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'h') + "\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        Client client(server.port());
        client.send(c.request);
        const std::string reply = client.read(3s, kIndex);
        EXPECT_EQ(reply.find("HTTP/1.1 200 OK") == 0 && reply.find(kIndex) != std::string::npos, c.answered)
            << c.name << ": " << reply.substr(0, 80);
        if (!c.answered) {
            client.read(3s);
            EXPECT_TRUE(client.closed()) << c.name;
        }
    }
}

TEST(AssetServerLimits, ServesAtMostTheCapAndMakesRoomByClosingTheLongestWaiting) {
    ServerLimits limits = quick_limits();
    limits.max_connections = 3;
    limits.idle_limit = 10s;
    limits.request_deadline = 4s;
    RunningServer server(limits);

    // Three silent connections fill the server; a fourth with a request is answered at once, and the one
    // that waited longest gave up its place.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<Client>(server.port()));
        std::this_thread::sleep_for(50ms);
    }
    Client newcomer(server.port());
    newcomer.send(kRequest);
    EXPECT_NE(newcomer.read(2s, kIndex).find(kIndex), std::string::npos);
    idle[0]->read(1s);
    EXPECT_TRUE(idle[0]->closed());
    idle[1]->read(100ms);
    EXPECT_FALSE(idle[1]->closed());

    // Connections in the middle of a request make room too, those that began waiting first going first: a
    // client that trickles its header holds no place until its deadline, and a whole request is answered at
    // once.
    std::vector<std::unique_ptr<Client>> trickling;
    for (int i = 0; i < 3; ++i) {
        trickling.push_back(std::make_unique<Client>(server.port()));
        trickling.back()->send("GET / HTTP/1.1\r\n");
        std::this_thread::sleep_for(50ms);
    }
    for (auto& client : trickling)
        client->send("X-Slow: a\r\n");
    idle[1]->read(1s);
    EXPECT_TRUE(idle[1]->closed()) << "a newer trickling connection did not take the place of a silent one";
    Client whole(server.port());
    const auto start = Clock::now();
    whole.send(kRequest);
    EXPECT_NE(whole.read(5s, kIndex).find(kIndex), std::string::npos);
    EXPECT_LT(Clock::now() - start, 2s) << "waited for a trickling request's deadline";
    trickling[0]->read(1s);
    EXPECT_TRUE(trickling[0]->closed());
    trickling[1]->read(100ms);
    EXPECT_FALSE(trickling[1]->closed());
}

// Holds every free descriptor of the process until released.
class DescriptorHog {
  public:
    DescriptorHog() {
        for (int fd; (fd = ::dup(0)) >= 0;)
            held_.push_back(fd);
    }
    ~DescriptorHog() { release(); }
    void release() {
        for (int fd : held_)
            ::close(fd);
        held_.clear();
    }

  private:
    std::vector<int> held_;
};

TEST(AssetServerLimits, PausesWhileNoDescriptorIsLeftAndAnswersOnceThereAre) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    {
        ServerLimits limits = quick_limits();
        limits.backoff = 200ms;
        RunningServer server(limits);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 5; ++i)
            clients.push_back(std::make_unique<Client>(Client::Unconnected{}));

        DescriptorHog hog;
        for (auto& client : clients) {
            client->connect(server.port());
            client->send(kRequest);
        }
        // The connections wait in the backlog; the server must not try to take them in a busy loop.
        std::this_thread::sleep_for(200ms);
        const auto before = server.cpu_time();
        std::this_thread::sleep_for(1s);
        const auto used = server.cpu_time() - before;
        EXPECT_LT(used, 150ms) << "the server spins while descriptors are used up";

        hog.release();
        for (auto& client : clients)
            EXPECT_NE(client->read(3s, kIndex).find(kIndex), std::string::npos) << "not answered afterwards";
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(AssetServerLimits, ItsSocketsAreClosedOnExec) {
    RunningServer server(quick_limits());
    Client client(server.port());
    client.send(kRequest);
    ASSERT_NE(client.read(2s, kIndex).find(kIndex), std::string::npos);
    // Every socket whose own port is the server's: the listening one and the accepted connection.
    int found = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        std::uint16_t port = 0;
        if (address.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
        if (port != server.port())
            continue;
        ++found;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace ardenfell::localhost
