// The asset server over real HTTP on loopback, with a small asset table of its own.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <map>
#include <sstream>
#include <thread>

#include "plugins/localhost/asset_server.hpp"
#include "plugins/localhost/localhost_plugin.hpp"

namespace ardenfell::localhost {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Copies the characters of `text` into a byte vector, the form the asset table and lookup hand to
// the server.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

const std::string kIndex = "<!DOCTYPE html><html><head><title>Tollbrook Desktop App</title></head></html>";
const std::string kSmallScript = "console.log('small');";
// Repeats a 43-byte line until the text reaches 40000 bytes: 930 lines give 39990, so the loop
// stops after 931 lines at 40033 bytes, the size the chunking tests rely on.
const std::string kLargeScript = [] {
    std::string text;
    while (text.size() < 40000)
        text += "console.log('a line of the large script');\n";
    return text;
}();
// The length 8 is passed explicitly because the prefix holds zero bytes, which would end a plain C
// string early; kWoff2 below is built the same way.
const std::string kWoff = std::string("wOFF\x00\x01\x00\x00", 8) + "font bytes";
const std::string kWoff2 = std::string("wOF2\x00\x01\x00\x00", 8) + "font bytes";
// Shares its first four letters with kWoff but lacks the bytes that follow them there, so it fails
// the font signature check.
const std::string kBadWoff = "wOFFnope font";

// A function-local static built on first use, so the test code and the server thread read one
// shared table no matter which test runs first.
const std::map<std::string, std::vector<std::uint8_t>>& table() {
    static const std::map<std::string, std::vector<std::uint8_t>> entries = {
        {"/index.html", bytes(kIndex)},
        {"/about.html", bytes("<p>about</p>")},
        {"/docs/index.html", bytes("<div>docs</div>")},
        {"/assets/index-BbSHk-4N.js", bytes(kLargeScript)},
        {"/assets/small.js", bytes(kSmallScript)},
        {"/assets/app.css", bytes("body{}")},
        {"/assets/lato.woff", bytes(kWoff)},
        {"/assets/icons.woff2", bytes(kWoff2)},
        {"/assets/bad.woff", bytes(kBadWoff)},
        {"/assets/icon.svg", bytes("<svg></svg>")},
    };
    return entries;
}

// The lookup handed to AssetServer::bind: an exact key match returns a copy of the bytes, and any
// other key returns nullopt, which the tests expect to end in the index page shell.
std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) {
    auto it = table().find(std::string(key));
    if (it == table().end())
        return std::nullopt;
    return it->second;
}

// One HTTP response as exchange parses it from the raw bytes read off the socket.
struct Reply {
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;                                          // de-chunked
    // Everything after the first blank line, exactly as received; with pipelined requests it also
    // holds the later responses.
    std::string raw_body;

    // Returns the value of the first header whose name matches exactly, case included, or nullopt.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name)
                return v;
        }
        return std::nullopt;
    }
    // The header names in arrival order, so that tests can compare the order the server sends them
    // in.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : headers)
            out.push_back(h.first);
        return out;
    }
};

// Each round reads a hex size line, copies that many bytes and skips the CRLF after them. For
// example, "5\r\nhello\r\n0\r\n\r\n" appends "hello", moves 7 bytes on, reads size 0 and returns
// "hello". A size line without a CRLF yields a marker text that no expected body equals.
std::string dechunk(const std::string& raw) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto line_end = raw.find("\r\n", at);
        if (line_end == std::string::npos)
            return "<bad chunking>";
        std::size_t size = std::stoul(raw.substr(at, line_end - at), nullptr, 16);
        at = line_end + 2;
        // The zero-size last chunk ends the body, and anything after it is ignored.
        if (size == 0)
            return out;
        out += raw.substr(at, size);
        at += size + 2;
    }
}

// One server and its thread serve every test of the suite, and each test opens its own client
// connections.
class AssetServerTest : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port, which server_->port() reports later; run() goes on
    // a background thread so that the test bodies can act as clients.
    static void SetUpTestSuite() {
        auto bound = AssetServer::bind("localhost", 0, lookup);
        ASSERT_TRUE(bound) << bound.message();
        server_ = bound.value();
        thread_ = std::thread([] { server_->run(); });
    }
    // stop() comes before join() so that the thread inside run() is given a way to finish; reset()
    // then drops the server once that thread is gone.
    static void TearDownTestSuite() {
        server_->stop();
        thread_.join();
        server_.reset();
    }

    // The io_context is static because a returned socket refers to the context it was made with
    // and must not outlive it; being synchronous, the calls need no run().
    static tcp::socket connect() {
        static asio::io_context io;
        tcp::socket socket(io);
        tcp::resolver resolver(io);
        asio::connect(socket, resolver.resolve("localhost", std::to_string(server_->port())));
        return socket;
    }

    // Sends `request` as it stands and reads until the server closes.
    static Reply exchange(const std::string& request) {
        auto socket = connect();
        asio::write(socket, asio::buffer(request));
        std::string raw;
        boost::system::error_code ec;
        char buf[8192];
        // The bytes from each read are appended before the error check so that none are lost;
        // since requests close the connection, the server's close is what ends the loop.
        while (true) {
            std::size_t n = socket.read_some(asio::buffer(buf), ec);
            raw.append(buf, n);
            if (ec)
                break;
        }
        Reply reply;
        // The head ends at the first blank line: the status line comes first, then each line is
        // split at its first colon, with the value starting after the ": ".
        auto head_end = raw.find("\r\n\r\n");
        std::istringstream head(raw.substr(0, head_end));
        std::getline(head, reply.status_line);
        if (!reply.status_line.empty() && reply.status_line.back() == '\r')
            reply.status_line.pop_back();
        for (std::string line; std::getline(head, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto colon = line.find(':');
            reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        reply.raw_body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
        // Only a chunked reply is decoded; otherwise body equals raw_body.
        reply.body =
            reply.header("Transfer-Encoding") == "chunked" ? dechunk(reply.raw_body) : reply.raw_body;
        return reply;
    }

    // Builds a minimal request with Host and Connection: close; `extra` goes just before the blank
    // line and must end in its own CRLF.
    static Reply get(const std::string& target, const std::string& method = "GET",
                     const std::string& extra = "") {
        return exchange(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                        extra + "\r\n");
    }

    // Static because gtest builds a new fixture object for each test while the server lives for
    // the whole suite.
    static inline std::shared_ptr<AssetServer> server_;
    static inline std::thread thread_;
};

// The cases fix how targets map to assets: query and fragment are dropped, trailing, doubled and
// backslash separators and dot segments are normalised, percent escapes are decoded, and a missing
// asset falls back to the index page. The expected Content-Type comes from the extension in some
// cases and from the served bytes in others, as the notes on single cases say.
TEST_F(AssetServerTest, MapsRequestPathsToAssets) {
    struct Case {
        std::string target;
        std::string body;
        std::string content_type;
    };
    const std::vector<Case> cases = {
        {"/", kIndex, "text/html"},
        {"/index.html", kIndex, "text/html"},
        {"/index.html/", kIndex, "text/html"},
        {"/index.html?x=1#top", kIndex, "text/html"},
        {"/assets/small.js?v=3", kSmallScript, "text/javascript"},
        {"//assets//small.js", kSmallScript, "text/javascript"},
        {"/assets\\small.js", kSmallScript, "text/javascript"},
        {"/./assets/./small.js", kSmallScript, "text/javascript"},
        {"/assets/sm%61ll.js", kSmallScript, "text/javascript"},
        {"/%61ssets/small.js", kSmallScript, "text/javascript"},
        {"/assets/app.css", "body{}", "text/css"},
        {"/control", kIndex, "text/html"},     // no asset: the page shell
        {"/nothing.js", kIndex, "text/html"},  // the sniffed HTML wins over ".js"
        {"/favicon.ico", kIndex, "text/html"},
        {"/nothing.svg", kIndex, "image/svg+xml"},  // ".svg" skips sniffing
        {"/assets/icon.svg", "<svg></svg>", "image/svg+xml"},
        {"/about", "<p>about</p>", "text/html"},    // ".html" fallback
        {"/docs", "<div>docs</div>", "text/html"},  // "/index.html" fallback
        {"/docs/", "<div>docs</div>", "text/html"},
        {"/assets/lato.woff", kWoff, "application/font-woff"},
        {"/assets/icons.woff2", kWoff2, "application/font-woff"},
        {"/assets/bad.woff", kBadWoff, "text/html"},  // signature not followed by 00 01 00 00
    };
    // Each failure message names the target, so a failing case identifies itself.
    for (const auto& c : cases) {
        auto reply = get(c.target);
        EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK") << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_EQ(reply.header("Content-Type"), c.content_type) << c.target;
    }
}

// The names are compared as one vector, which fixes both the set of headers and their order.
TEST_F(AssetServerTest, SendsTheHeadersInOrder) {
    auto reply = get("/assets/small.js");
    const std::vector<std::string> expected = {"Server", "Date", "Content-Type", "Content-Length",
                                               "Connection"};
    EXPECT_EQ(reply.names(), expected);
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(kSmallScript.size()));
    EXPECT_NE(reply.header("Server")->find("Beast"), std::string::npos);
    // HTTP dates end in " GMT".
    EXPECT_TRUE(reply.header("Date")->ends_with(" GMT"));
    EXPECT_FALSE(reply.header("Content-Security-Policy"));

    // Without Connection: close the headers are exactly these four.
    auto keep = exchange("GET /assets/small.js HTTP/1.0\r\n\r\n");
    // An HTTP/1.0 request without Connection gets no Connection header back, and exchange still
    // returns because the server closes after that one response.
    EXPECT_EQ(keep.names(), (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length"}));
}

// The large script goes out chunked to HTTP/1.1 clients, with Transfer-Encoding taking the fourth
// place where Content-Length would be; HTTP/1.0 has no chunked coding, so that request gets a
// Content-Length instead.
TEST_F(AssetServerTest, ChunksLargeBodiesForHttp11Only) {
    auto chunked = get("/assets/index-BbSHk-4N.js");
    EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(chunked.header("Content-Length"));
    EXPECT_EQ(chunked.body, kLargeScript);
    EXPECT_EQ(chunked.names()[3], "Transfer-Encoding");

    auto old = exchange("GET /assets/index-BbSHk-4N.js HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(old.header("Content-Length"), std::to_string(kLargeScript.size()));
    EXPECT_FALSE(old.header("Transfer-Encoding"));
    EXPECT_EQ(old.body, kLargeScript);

    // The TE header decides when it names a known coding.
    auto identity = get("/assets/index-BbSHk-4N.js", "GET", "TE: identity\r\n");
    // TE: identity keeps the large body unchunked.
    EXPECT_EQ(identity.header("Content-Length"), std::to_string(kLargeScript.size()));
    // Naming chunked with q=0.5 asks for it, so even the small script comes chunked; below, q=0
    // refuses it and the Content-Length is back.
    auto asked = get("/assets/small.js", "GET", "TE: gzip;q=1.0, chunked;q=0.5\r\n");
    EXPECT_EQ(asked.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(asked.body, kSmallScript);
    auto refused = get("/assets/small.js", "GET", "TE: chunked;q=0\r\n");
    EXPECT_EQ(refused.header("Content-Length"), std::to_string(kSmallScript.size()));
}

// HEAD gets the same header names as GET, including Transfer-Encoding for the large asset, but no
// bytes after the head; for the index, Content-Length is still the full body size.
TEST_F(AssetServerTest, HeadHasTheHeadersAndNoBody) {
    auto head = get("/assets/index-BbSHk-4N.js", "HEAD");
    auto full = get("/assets/index-BbSHk-4N.js");
    EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.names(), full.names());
    EXPECT_EQ(head.header("Content-Type"), "text/javascript");
    EXPECT_EQ(head.raw_body, "");
    auto small = get("/", "HEAD");
    EXPECT_EQ(small.header("Content-Length"), std::to_string(kIndex.size()));
    EXPECT_EQ(small.raw_body, "");
}

// Each request carries a 5-byte body with a matching Content-Length, so the server can find where
// the request ends; every method then gets the GET answer.
TEST_F(AssetServerTest, EveryMethodIsAnsweredLikeGet) {
    // A std::string, not a reference, so each literal from the list becomes a string that `method
    // + ...` can concatenate.
    for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
        auto reply = exchange(method +
                              " /assets/small.js HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                              "Content-Length: 5\r\n\r\nhello");
        EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK") << method;
        EXPECT_EQ(reply.body, kSmallScript) << method;
        EXPECT_EQ(reply.header("Content-Type"), "text/javascript") << method;
    }
}

// Each client asks for the large asset and then closes with a reset, so the server may meet a
// broken connection mid-reply; the ordinary request afterwards checks that it still answers.
TEST_F(AssetServerTest, KeepsServingAfterAClientResets) {
    for (int i = 0; i < 3; ++i) {
        auto socket = connect();
        asio::write(socket,
                    asio::buffer(std::string("GET /assets/index-BbSHk-4N.js HTTP/1.1\r\nHost: x\r\n\r\n")));
        socket.set_option(asio::socket_base::linger(true, 0));  // close with a reset
        socket.close();
    }
    auto reply = get("/");
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, kIndex);
}

// Two pipelined requests, only the second closing the connection; exchange parses just the first
// response's head, so the stylesheet's response ends up inside raw_body, which is where the check
// looks.
TEST_F(AssetServerTest, AnswersSeveralRequestsOnOneConnection) {
    auto reply = exchange(
        "GET /assets/small.js HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /assets/app.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(reply.raw_body.find("body{}"), std::string::npos);
}

// A dual-stack IPv6 listener on a system-chosen port keeps that port busy for the whole test,
// since `taken` stays open until the end.
TEST(AssetServerBind, FailsWhenThePortIsTaken) {
    asio::io_context io;
    tcp::acceptor taken(io);
    taken.open(tcp::v6());
    taken.set_option(asio::ip::v6_only(false));  // holds the port on both families
    taken.bind({tcp::v6(), 0});
    taken.listen();
    const auto port = taken.local_endpoint().port();

    // Binding to the held port yields a false result.
    auto bound = AssetServer::bind("localhost", port, lookup);
    EXPECT_FALSE(bound);

    // The plugin's server thread says so on standard error and stops; the caller carries on.
    testing::internal::CaptureStderr();
    // run_server returns after printing, which is why the captured error output can be read right
    // after the call.
    run_server(port, lookup);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("Unable to spawn server: ")) << said;
}

}  // namespace
}  // namespace ardenfell::localhost
