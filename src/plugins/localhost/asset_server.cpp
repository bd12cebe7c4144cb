#include "plugins/localhost/asset_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>
#include <iostream>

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
           ec == asio::error::shut_down || ec == http::error::end_of_stream;
}

using Response = http::response<http::vector_body<std::uint8_t>>;

Response make_response(const http::request<http::string_body>& request, const shell::AssetLookup& lookup) {
    std::string_view target(request.target().data(), request.target().size());
    AssetAnswer answer = answer_for(lookup, target, std::cerr);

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

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}
    void start() { read(); }

  private:
    void read();
    void on_read(beast::error_code ec);
    void on_written(beast::error_code ec, bool keep_alive);

    beast::tcp_stream stream_;
    Server& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<Response> response_;
    std::shared_ptr<http::response_serializer<http::vector_body<std::uint8_t>>> serializer_;
};

class Server final : public AssetServer, public std::enable_shared_from_this<Server> {
  public:
    Server(shell::AssetLookup lookup) : acceptor_(io_), lookup_(std::move(lookup)) {}

    Result<void> listen(const std::string& host, std::uint16_t port) {
        beast::error_code ec;
        tcp::resolver resolver(io_);
        auto endpoints = resolver.resolve(host, std::to_string(port), ec);
        if (ec)
            return fail(ec.message());
        beast::error_code last = asio::error::host_not_found;
        for (const auto& entry : endpoints) {
            tcp::acceptor acceptor(io_);
            if (acceptor.open(entry.endpoint().protocol(), ec) || acceptor.bind(entry.endpoint(), ec) ||
                acceptor.listen(128, ec)) {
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
        accept();
        io_.run();
    }

    void stop() override { io_.stop(); }

    const shell::AssetLookup& lookup() const { return lookup_; }

    // A write failed for a reason other than the client leaving: nothing more is served.
    void fatal() {
        std::cerr << "unable to setup response" << std::endl;
        io_.stop();
    }

  private:
    void accept() {
        acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            if (!ec)
                std::make_shared<Session>(std::move(socket), *self)->start();
            if (self->acceptor_.is_open())
                self->accept();
        });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    shell::AssetLookup lookup_;
};

void Session::read() {
    parser_.emplace();
    parser_->body_limit(16 * 1024 * 1024);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Session::on_read(beast::error_code ec) {
    if (ec) {
        stream_.socket().close(ec);
        return;
    }
    const auto& request = parser_->get();
    response_ = std::make_shared<Response>(make_response(request, server_.lookup()));
    serializer_ = std::make_shared<http::response_serializer<http::vector_body<std::uint8_t>>>(*response_);
    const bool keep_alive = response_->keep_alive();
    auto done = [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
        self->on_written(ec, keep_alive);
    };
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
            server_.fatal();
        stream_.socket().close(ec);
        return;
    }
    if (!keep_alive) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        return;
    }
    read();
}

}  // namespace

Result<std::shared_ptr<AssetServer>> AssetServer::bind(const std::string& host, std::uint16_t port,
                                                       shell::AssetLookup lookup) {
    auto server = std::make_shared<Server>(std::move(lookup));
    if (auto bound = server->listen(host, port); !bound)
        return bound.error();
    return std::shared_ptr<AssetServer>(server);
}

}  // namespace ardenfell::localhost
