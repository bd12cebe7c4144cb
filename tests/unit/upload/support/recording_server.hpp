// A small HTTP/1.1 server on 127.0.0.1 that stands in for a device's firmware endpoint. It records every
// request exactly as it arrived (request line, header lines in order, body bytes) and answers as told.
#pragma once

#include <utility>  // before Asio, which uses std::exchange without it

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ardenfell::upload::testing {

struct RecordedRequest {
    std::string request_line;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;                                          // empty unless the server keeps bodies
    std::uint64_t body_bytes = 0;
    bool complete = false;  // the whole announced body arrived

    // The value of the first header named `name` (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Never answer: hold the connection open, reading nothing, until the client goes.
    bool hold = false;
    // Instead of `headers` and `body`: after the status line, the bytes of each call (header lines, the blank
    // line, chunks: all written as given) until it gives nothing or the client goes.
    std::function<std::optional<std::string>()> raw;
};

struct ServerOptions {
    // The answer to a request whose body has arrived; may block (to hold answers back).
    std::function<Reply(const RecordedRequest&)> respond = [](const RecordedRequest&) { return Reply{}; };
    // Reset the connection once this many body bytes have arrived, without answering.
    std::optional<std::uint64_t> break_after;
    bool keep_bodies = true;
    // Read no more of a body than this (0: none of it). Then send `early_reply`, if any; with
    // `drop_rest_and_close`, read and drop whatever else comes and close the connection once the client has
    // sent its body, as a server that has already decided does; otherwise hold the connection open, reading
    // nothing, until the client goes.
    std::optional<std::uint64_t> stop_reading_after;
    std::optional<Reply> early_reply;
    bool drop_rest_and_close = false;
    // A slow device: at most `read_step` bytes of the body per read, with `read_pause` before each read.
    std::size_t read_step = 64 * 1024;
    std::chrono::milliseconds read_pause{0};
};

class RecordingServer {
  public:
    explicit RecordingServer(ServerOptions options = {});
    ~RecordingServer();

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/api/firmware") const;

    std::vector<RecordedRequest> requests() const;
    // Waits until `count` requests have their bodies (or `timeout` passes); true when they do.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    void accept_loop();
    struct Connection {
        boost::asio::ip::tcp::socket socket;
        int descriptor;
        bool open = true;  // guarded by mutex_
    };
    void serve(const std::shared_ptr<Connection>& connection);
    bool serve_one(Connection& connection, std::string& pending);
    void reset(Connection& connection);
    void drop_rest_and_close(Connection& connection, std::uint64_t rest);
    // Waits, reading nothing, until the client closes its end or the server stops.
    void hold(Connection& connection);
    void write_reply(Connection& connection, const Reply& reply);
    void record(RecordedRequest request);

    ServerOptions options_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accept_thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> connection_threads_;
};

}  // namespace ardenfell::upload::testing
