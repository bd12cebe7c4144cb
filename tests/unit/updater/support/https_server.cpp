#include "https_server.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace ardenfell::updater::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

TestCertificate make_test_certificate(const std::filesystem::path& dir) {
    // Creates a self-signed P-256 certificate for localhost and 127.0.0.1. It is valid from an
    // hour before now to seven days after, with CA:TRUE so a client can trust it as its own root.
    TestCertificate files{dir / "server-cert.pem", dir / "server-key.pem"};
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // Version field 2 means X.509 v3, which the extensions below need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         std::vector<std::pair<int, const char*>>{{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                                  {NID_basic_constraints, "critical,CA:TRUE"},
                                                  {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                                  {NID_ext_key_usage, "serverAuth"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(files.cert_file.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(files.key_file.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

// Binds port 0 so the system picks a free port, reads it, and releases it when the acceptor closes
// on return.
std::uint16_t unused_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

struct HttpsServer::Impl {
    asio::io_context io;
    asio::ssl::context ssl{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    Handler handler;
    std::thread accept_thread;
    std::vector<std::thread> connections;
    mutable std::mutex mutex;
    std::vector<Request> requests;
    bool stopping = false;

    void accept_loop() {
        while (true) {
            beast::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            // Checked after accept returns and under the lock. During shutdown, the connection
            // that wakes the loop is dropped with its socket instead of being served.
            std::lock_guard lock(mutex);
            if (ec || stopping)
                return;
            connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(tcp::socket socket) {
        beast::error_code ec;
        beast::ssl_stream<tcp::socket> stream(std::move(socket), ssl);
        stream.handshake(asio::ssl::stream_base::server, ec);
        if (ec)
            return;
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        http::read(stream, buffer, req, ec);
        if (ec)
            return;
        Request r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        // Header names are lowered so tests can look them up in any case; a repeated header keeps
        // its last value.
        for (const auto& field : req) {
            std::string key(field.name_string());
            for (auto& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[key] = std::string(field.value());
        }
        {
            // Recorded before the handler runs, so requests() lists it even while the response is
            // being written.
            std::lock_guard lock(mutex);
            requests.push_back(r);
        }
        Response answer = handler(r);
        if (answer.chunks.empty()) {
            // 11 means HTTP/1.1. Keep-alive is off because each connection serves one request.
            http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
            for (const auto& [k, v] : answer.headers)
                res.set(k, v);
            res.keep_alive(false);
            res.body() = answer.body;
            bool has_length = false;
            for (const auto& [k, v] : answer.headers)
                has_length |= beast::iequals(k, "content-length");
            // prepare_payload runs only when the handler gave no Content-Length and the status is
            // not 204.
            if (!has_length && answer.status != 204)
                res.prepare_payload();
            http::write(stream, res, ec);
        } else {
            // A non-empty chunks list selects chunked transfer: first the header through the
            // serializer, then each chunk, then the final empty chunk. A write error stops the
            // rest.
            http::response<http::empty_body> res{static_cast<http::status>(answer.status), 11};
            for (const auto& [k, v] : answer.headers)
                res.set(k, v);
            res.keep_alive(false);
            res.chunked(true);
            http::response_serializer<http::empty_body> sr{res};
            http::write_header(stream, sr, ec);
            for (const auto& chunk : answer.chunks) {
                if (ec)
                    break;
                asio::write(stream, http::make_chunk(asio::buffer(chunk)), ec);
                // Give the client time to take each chunk on its own.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!ec)
                asio::write(stream, http::make_chunk_last(), ec);
        }
        // Closes TLS whether or not the writes succeeded; the error is ignored.
        stream.shutdown(ec);
    }
};

// Port 0 lets the system choose, and port() reports the bound port. reuse_address lets a
// just-released port, such as one from unused_port, be bound again.
HttpsServer::HttpsServer(const TestCertificate& cert, Handler handler, std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->ssl.use_certificate_chain_file(cert.cert_file.string());
    impl_->ssl.use_private_key_file(cert.key_file.string(), asio::ssl::context::pem);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // Wake the blocking accept with a connection of our own.
    {
        beast::error_code ec;
        asio::io_context io;
        tcp::socket s(io);
        // Connecting to our own listening endpoint returns the blocked accept, and the flag set
        // above then makes the loop return.
        s.connect(impl_->acceptor.local_endpoint(), ec);
    }
    impl_->accept_thread.join();
    // Connection threads are joined after the accept thread, once no more can be added.
    for (auto& t : impl_->connections)
        t.join();
}

std::uint16_t HttpsServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

// Returns a copy taken under the lock, so callers can read it while connections are still running.
std::vector<Request> HttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace ardenfell::updater::testing
