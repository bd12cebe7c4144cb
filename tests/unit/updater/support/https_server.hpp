// A small HTTPS server on 127.0.0.1 for the updater's tests, with a certificate made at start for "localhost"
// and 127.0.0.1 (its PEM file serves as the client's CA file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ardenfell::updater::testing {

struct Request {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // lower-case names
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When not empty: the body goes out in these chunks (chunked transfer coding), flushed one by one.
    std::vector<std::string> chunks;
};

using Handler = std::function<Response(const Request&)>;

// The certificate and key files, made once per directory.
struct TestCertificate {
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};
TestCertificate make_test_certificate(const std::filesystem::path& dir);

class HttpsServer {
  public:
    // Listens on 127.0.0.1 on a free port (or on `port`).
    HttpsServer(const TestCertificate& cert, Handler handler, std::uint16_t port = 0);
    ~HttpsServer();

    std::uint16_t port() const;
    std::string host() const { return "localhost:" + std::to_string(port()); }
    std::vector<Request> requests() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A free TCP port on 127.0.0.1 with nothing listening on it (closed again at once).
std::uint16_t unused_port();

}  // namespace ardenfell::updater::testing
