#include "plugins/localhost/asset_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>
#include <cerrno>
#include <list>
#include <unordered_set>
#include <vector>

#include "platform/descriptors.hpp"
#include "platform/report.hpp"
#include "plugins/localhost/asset_request.hpp"

namespace ardenfell::localhost {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The client went away; the next request is taken as usual.
bool client_gone(const beast::error_code& ec) {
    return ec == asio::error::connection_reset || ec == asio::error::broken_pipe || ec == asio::error::eof ||
           ec == asio::error::connection_aborted || ec == asio::error::not_connected ||
           ec == asio::error::operation_aborted || ec == asio::error::timed_out ||
           ec == asio::error::shut_down || ec == http::error::end_of_stream || ec == beast::error::timeout;
}

using Response = http::response<http::vector_body<std::uint8_t>>;

Response make_response(const http::request<http::string_body>& request, const shell::AssetLookup& lookup) {
    std::string_view target(request.target().data(), request.target().size());
    AssetAnswer answer = answer_for(lookup, target, platform::report_line);

    Response response;
    response.version(request.version());
    response.result(answer.status);
    response.set(http::field::server, BOOST_BEAST_VERSION_STRING);
    response.set(http::field::date, http_date(std::chrono::system_clock::now()));
    if (answer.content_type)
        response.set(http::field::content_type, *answer.content_type);

    std::optional<std::string_view> te;
    if (auto it = request.find(http::field::te); it != request.end())
        te = {it->value().data(), it->value().size()};
    const std::size_t size = answer.body.size();
    if (answer.status != 204 && use_chunked(request.version(), te, size)) {
        response.chunked(true);
    } else {
        response.content_length(size);
    }
    response.body() = std::move(answer.body);
    response.keep_alive(request.keep_alive());
    return response;
}

class Server;

// One connection: waits (idle) for a request, reads it within its deadline, writes the answer, and so on
// while the client keeps the connection. It ends when its last operation ends without starting another.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, std::shared_ptr<Server> server);
    ~Session();
    void start() { wait_for_request(); }
    // Closes the connection now; the pending operation ends with an error and the session with it.
    void close() { stream_.close(); }

  private:
    friend class Server;

    void wait_for_request();
    void read_request();
    void on_read(beast::error_code ec);
    void on_written(beast::error_code ec, bool keep_alive);

    beast::tcp_stream stream_;
    std::shared_ptr<Server> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Response> response_;
    std::shared_ptr<http::response_serializer<http::vector_body<std::uint8_t>>> serializer_;

    // The server's book-keeping: whether this connection waits for a request, and where in the waiting list.
    bool waiting_ = false;
    std::list<Session*>::iterator waiting_at_;
};

class Server final : public AssetServer, public std::enable_shared_from_this<Server> {
  public:
    Server(shell::AssetLookup lookup, ServerLimits limits)
        : acceptor_(io_), backoff_(io_), lookup_(std::move(lookup)), limits_(limits) {}

    Result<void> listen(const std::string& host, std::uint16_t port) {
        beast::error_code ec;
        tcp::resolver resolver(io_);
        auto endpoints = resolver.resolve(host, std::to_string(port), ec);
        if (ec)
            return fail(ec.message());
        beast::error_code last = asio::error::host_not_found;
        for (const auto& entry : endpoints) {
            const auto protocol = entry.endpoint().protocol();
            const int fd = platform::open_socket(protocol.family(), SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP);
            if (fd < 0) {
                last = beast::error_code(errno, boost::system::system_category());
                continue;
            }
            tcp::acceptor acceptor(io_);
            if (acceptor.assign(protocol, fd, ec)) {
                ::close(fd);
                last = ec;
                continue;
            }
            if (acceptor.bind(entry.endpoint(), ec) || acceptor.listen(128, ec)) {
                last = ec;
                continue;
            }
            acceptor_ = std::move(acceptor);
            return {};
        }
        return fail(last.message());
    }

    std::uint16_t port() const override {
        beast::error_code ec;
        return acceptor_.local_endpoint(ec).port();
    }

    void run() override {
        wait_for_connection();
        io_.run();
    }

    void stop() override {
        asio::post(io_, [self = shared_from_this()] { self->shut_down(); });
    }

    const shell::AssetLookup& lookup() const { return lookup_; }
    const ServerLimits& limits() const { return limits_; }

    // A write failed for a reason other than the client leaving: nothing more is served.
    void fatal() {
        platform::report_line("unable to setup response");
        shut_down();
    }

    // The connections' book-keeping; all on the server's thread.
    void opened(Session& session) { sessions_.insert(&session); }
    // From the connection's start or its last answer until its next request is whole.
    void awaits_request(Session& session) {
        if (session.waiting_)
            return;
        session.waiting_at_ = waiting_.insert(waiting_.end(), &session);
        session.waiting_ = true;
    }
    void has_request(Session& session) {
        if (!session.waiting_)
            return;
        waiting_.erase(session.waiting_at_);
        session.waiting_ = false;
    }
    // The connection no longer counts (closed, or being closed); a server that waited for room accepts again.
    void forget(Session& session) {
        has_request(session);
        if (sessions_.erase(&session) == 0)
            return;
        if (waiting_for_room_ && !closed_) {
            waiting_for_room_ = false;
            wait_for_connection();
        }
    }

  private:
    std::size_t connection_cap() const {
        return std::max<std::size_t>(1, std::min(limits_.max_connections, platform::descriptor_limit() / 4));
    }

    void wait_for_connection() {
        if (closed_ || accepting_ || backing_off_)
            return;
        accepting_ = true;
        acceptor_.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](beast::error_code ec) {
            self->accepting_ = false;
            if (!ec && !self->closed_)
                self->take_connection();
        });
    }

    void take_connection() {
        if (sessions_.size() >= connection_cap() && !make_room()) {
            waiting_for_room_ = true;  // forget() resumes
            return;
        }
        const platform::Accepted accepted = platform::accept_connection(acceptor_.native_handle());
        switch (accepted.outcome) {
            case platform::Accepted::Outcome::Connection:
                serve(accepted.fd);
                break;
            case platform::Accepted::Outcome::NothingPending:
            case platform::Accepted::Outcome::Lost:
                break;
            case platform::Accepted::Outcome::OutOfResources:
                // Accepting again at once would fail again at once. A connection still waiting for its
                // request gives its descriptor up first; without one, the server pauses before it tries
                // again.
                if (!make_room()) {
                    back_off();
                    return;
                }
                break;
        }
        wait_for_connection();
    }

    void serve(int fd) {
        tcp::socket socket(io_);
        beast::error_code ec;
        if (socket.assign(acceptor_.local_endpoint(ec).protocol(), fd, ec)) {
            ::close(fd);
            return;
        }
        std::make_shared<Session>(std::move(socket), shared_from_this())->start();
    }

    // Closes the connection that has waited longest for its request to be whole, silent or trickling; false
    // when every connection is being answered. A client that sends slowly thus holds no place for long. The
    // window writes each request whole at once, so a request of its own is never the one that goes; an idle
    // connection of its own may, and its next request opens another.
    bool make_room() {
        if (waiting_.empty())
            return false;
        Session* slowest = waiting_.front();
        forget(*slowest);
        slowest->close();
        return true;
    }

    void back_off() {
        backing_off_ = true;
        backoff_.expires_after(limits_.backoff);
        backoff_.async_wait([self = shared_from_this()](beast::error_code ec) {
            self->backing_off_ = false;
            if (!ec && !self->closed_)
                self->wait_for_connection();
        });
    }

    void shut_down() {
        if (closed_)
            return;
        closed_ = true;
        beast::error_code ec;
        acceptor_.close(ec);
        backoff_.cancel();
        const std::vector<Session*> open(sessions_.begin(), sessions_.end());
        for (Session* session : open)
            session->close();
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    asio::steady_timer backoff_;
    shell::AssetLookup lookup_;
    ServerLimits limits_;

    std::unordered_set<Session*> sessions_;  // every connection that counts against the cap
    std::list<Session*> waiting_;    // those whose next request is not whole yet, longest-waiting first
    bool accepting_ = false;         // an async_wait on the listening socket is pending
    bool waiting_for_room_ = false;  // at the cap with every connection answering: a forget() resumes
    bool backing_off_ = false;
    bool closed_ = false;
};

Session::Session(tcp::socket socket, std::shared_ptr<Server> server)
    : stream_(std::move(socket)),
      server_(std::move(server)),
      // A header may fill the buffer up to its limit; what follows it is read in pieces of the same size.
      buffer_(2 * static_cast<std::size_t>(server_->limits().header_limit)) {
    server_->opened(*this);
}

Session::~Session() {
    server_->forget(*this);
}

void Session::wait_for_request() {
    server_->awaits_request(*this);
    // Bytes of a pipelined request already read: no waiting.
    if (buffer_.size() > 0) {
        read_request();
        return;
    }
    stream_.expires_after(server_->limits().idle_limit);
    stream_.async_read_some(buffer_.prepare(1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t size) {
                                // Silence until the idle limit, the client leaving and a close for room all
                                // end the connection.
                                if (ec)
                                    return;
                                self->buffer_.commit(size);
                                self->read_request();
                            });
}

void Session::read_request() {
    parser_.emplace();
    parser_->header_limit(server_->limits().header_limit);
    parser_->body_limit(server_->limits().body_limit);
    stream_.expires_after(server_->limits().request_deadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Session::on_read(beast::error_code ec) {
    // A request that is not whole by its deadline, or too large, or broken, ends the connection unanswered.
    if (ec)
        return;
    server_->has_request(*this);
    const auto& request = parser_->get();
    response_ = std::make_shared<Response>(make_response(request, server_->lookup()));
    serializer_ = std::make_shared<http::response_serializer<http::vector_body<std::uint8_t>>>(*response_);
    const bool keep_alive = response_->keep_alive();
    auto done = [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
        self->on_written(ec, keep_alive);
    };
    stream_.expires_after(server_->limits().write_deadline);
    // A HEAD request gets the same header and no body.
    if (request.method() == http::verb::head) {
        http::async_write_header(stream_, *serializer_, std::move(done));
    } else {
        http::async_write(stream_, *serializer_, std::move(done));
    }
}

void Session::on_written(beast::error_code ec, bool keep_alive) {
    serializer_.reset();
    response_.reset();
    if (ec) {
        if (!client_gone(ec))
            server_->fatal();
        return;
    }
    if (!keep_alive) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        return;
    }
    wait_for_request();
}

}  // namespace

Result<std::shared_ptr<AssetServer>> AssetServer::bind(const std::string& host, std::uint16_t port,
                                                       shell::AssetLookup lookup, ServerLimits limits) {
    auto server = std::make_shared<Server>(std::move(lookup), limits);
    if (auto bound = server->listen(host, port); !bound)
        return bound.error();
    return std::shared_ptr<AssetServer>(server);
}

}  // namespace ardenfell::localhost
