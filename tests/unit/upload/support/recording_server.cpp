/*
 * Serves each accepted connection on its own thread. serve_one reads a request head and body and
 * records the request, then answers, resets, holds or drains the connection as ServerOptions say.
 * mutex_ guards the requests, the connection list and each open flag, and recorded_ wakes waiters
 * after every record. The destructor sets stopping_, wakes the blocked accept and shuts down open
 * sockets before joining the threads.
 */
#include "support/recording_server.hpp"

#include <algorithm>
#include <cctype>

#include <poll.h>
#include <sys/socket.h>

namespace ardenfell::upload::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The four-iterator std::equal also requires both strings to have equal length.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The reason phrase is always "Status", whatever the code.
std::string status_line(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name))
            return value;
    return std::nullopt;
}

// Port 0 lets the kernel pick a free loopback port, which is read back before the accept thread
// starts.
RecordingServer::RecordingServer(ServerOptions options)
    : options_(std::move(options)), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
}

RecordingServer::~RecordingServer() {
    stopping_ = true;
    // Wake the blocking accept with a connection of our own.
    boost::system::error_code ignored;
    tcp::socket waker(io_);
    waker.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ignored);
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
        // Unblocks the connection threads. The descriptor is used directly: the socket object belongs to its
        // connection's thread.
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_)
            if (connection->open)
                ::shutdown(connection->descriptor, SHUT_RDWR);
        // The threads are joined outside the lock because serving threads take mutex_ in record,
        // reset and drop_rest_and_close. The accept thread is already joined, so no thread can be
        // added meanwhile.
        threads.swap(connection_threads_);
    }
    for (auto& thread : threads)
        thread.join();
}

std::string RecordingServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool RecordingServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void RecordingServer::record(RecordedRequest request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    recorded_.notify_all();
}

void RecordingServer::accept_loop() {
    for (;;) {
        tcp::socket socket(io_);
        boost::system::error_code error;
        acceptor_.accept(socket, error);
        // Checked before the error so the destructor's waking connection ends the loop instead of
        // being served.
        if (stopping_)
            return;
        if (error)
            continue;
        // The descriptor is taken before the socket moves into the Connection, for the
        // destructor's shutdown.
        const int descriptor = socket.native_handle();
        auto connection = std::make_shared<Connection>(Connection{std::move(socket), descriptor});
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
        connection_threads_.emplace_back([this, connection] { serve(connection); });
    }
}

// Linger on with a zero timeout makes close send a reset. The lock keeps the destructor from
// shutting down a descriptor already closed here.
void RecordingServer::reset(Connection& connection) {
    std::lock_guard lock(mutex_);
    boost::system::error_code ignored;
    connection.socket.set_option(asio::socket_base::linger(true, 0),
                                 ignored);  // a reset, not an orderly close
    connection.socket.close(ignored);
    connection.open = false;
}

// Reads and drops up to `rest` bytes in 64 KiB pieces, stopping early once the client closes or an
// error occurs.
void RecordingServer::drop_rest_and_close(Connection& connection, std::uint64_t rest) {
    std::vector<char> buffer(64 * 1024);
    boost::system::error_code error;
    while (rest > 0 && !error) {
        const std::size_t wanted = std::min<std::uint64_t>(buffer.size(), rest);
        rest -= connection.socket.read_some(asio::buffer(buffer.data(), wanted), error);
    }
    std::lock_guard lock(mutex_);
    boost::system::error_code ignored;
    connection.socket.close(ignored);
    connection.open = false;
}

void RecordingServer::hold(Connection& connection) {
    // Polls every 20 ms so stopping_ is noticed. POLLRDHUP reports the peer closing its end even
    // though nothing is read.
    pollfd watched{connection.descriptor, POLLRDHUP, 0};
    while (!stopping_) {
        watched.revents = 0;
        if (::poll(&watched, 1, 20) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return;
    }
}

void RecordingServer::write_reply(Connection& connection, const Reply& reply) {
    tcp::socket& socket = connection.socket;
    // A raw reply writes only the status line itself; everything else comes from the callback, so
    // no Content-Length is added.
    if (reply.raw) {
        asio::write(socket, asio::buffer(status_line(reply.status)));
        while (!stopping_) {
            const std::optional<std::string> piece = reply.raw();
            if (!piece)
                return;
            asio::write(socket, asio::buffer(*piece));  // throws once the client has gone
        }
        return;
    }
    std::string answer = status_line(reply.status);
    for (const auto& [name, value] : reply.headers)
        answer += name + ": " + value + "\r\n";
    // 204 and 304 carry no Content-Length; every other status gets the body's size, even 0.
    if (reply.status != 204 && reply.status != 304)
        answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    answer += "\r\n" + reply.body;
    asio::write(socket, asio::buffer(answer));
}

void RecordingServer::serve(const std::shared_ptr<Connection>& connection) {
    std::string pending;  // bytes read past the previous request
    try {
        // Loops while serve_one keeps the connection for another request. A failed read or write
        // throws system_error and ends the thread.
        while (!stopping_ && serve_one(*connection, pending)) {
        }
    } catch (const boost::system::system_error&) {
        // The client went away; nothing more to record.
    }
}

bool RecordingServer::serve_one(Connection& connection, std::string& pending) {
    tcp::socket& socket = connection.socket;
    // read_until returns the offset just past the blank line, so subtracting 4 gives the head's
    // length; pending may already hold body bytes beyond it.
    const std::size_t head_end =
        asio::read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n") - 4;  // throws at end of stream
    RecordedRequest request;
    std::string_view head(pending.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    request.request_line = std::string(head.substr(0, line_end));
    // Each pass takes one header line. The last one has no CRLF inside head, so find gives npos
    // and substr runs to the end. A head of only a request line skips the loop.
    while (line_end != std::string_view::npos && line_end < head.size()) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
        // A line without a colon becomes a header whose name is the whole line and whose value is
        // empty; only leading spaces are trimmed from values.
        const std::size_t colon = line.find(':');
        std::string_view value =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    pending.erase(0, head_end + 4);

    if (request.header("Transfer-Encoding")) {
        // A device reads a body of announced length only; record the offence and refuse it.
        record(request);
        const std::string answer = status_line(411) + "Content-Length: 0\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(answer));
        return false;
    }
    // A missing Content-Length counts as 0. Example: a length of 1000 with stop_reading_after 100
    // gives readable 100; with no limit, readable is 1000.
    const std::uint64_t length = std::stoull(request.header("Content-Length").value_or("0"));
    const std::uint64_t readable = std::min(length, options_.stop_reading_after.value_or(length));

    std::vector<char> buffer(options_.read_step);
    while (request.body_bytes < readable) {
        if (options_.read_pause.count() > 0)
            std::this_thread::sleep_for(options_.read_pause);
        // Checked before each read, so break_after 0 resets the connection before any body byte is
        // taken.
        if (options_.break_after && request.body_bytes >= *options_.break_after) {
            record(request);
            reset(connection);
            return false;
        }
        std::size_t got = 0;
        // Bytes already buffered with the head are used first; only then is the socket read in
        // read_step pieces.
        if (!pending.empty()) {
            got = std::min<std::size_t>(pending.size(), readable - request.body_bytes);
            if (options_.keep_bodies)
                request.body.append(pending, 0, got);
            pending.erase(0, got);
        } else {
            const std::size_t wanted = std::min<std::uint64_t>(buffer.size(), readable - request.body_bytes);
            got = socket.read_some(asio::buffer(buffer.data(), wanted));
            if (options_.keep_bodies)
                request.body.append(buffer.data(), got);
        }
        request.body_bytes += got;
    }
    request.complete = request.body_bytes == length;

    if (!request.complete) {
        // Stopped reading on purpose.
        record(request);
        if (options_.early_reply)
            write_reply(connection, *options_.early_reply);
        if (options_.drop_rest_and_close) {
            const std::uint64_t unread = length - request.body_bytes;
            // Bytes still in pending have already been read. Example: length 1000 with 100 read
            // and 200 left in pending gives unread 900, and 700 more are drained from the socket.
            drop_rest_and_close(connection, unread - std::min<std::uint64_t>(pending.size(), unread));
        } else {
            hold(connection);
        }
        return false;
    }
    // respond runs before record, so a blocking respond also holds back wait_for_requests.
    const Reply reply = options_.respond(request);
    record(request);
    if (reply.hold) {
        hold(connection);
        return false;
    }
    write_reply(connection, reply);
    // Only a non-raw reply keeps the connection for another request; a raw one ends the loop.
    return !reply.raw;
}

}  // namespace ardenfell::upload::testing
