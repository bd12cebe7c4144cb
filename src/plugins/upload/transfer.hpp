// One firmware upload: the image read from the disk chunk by chunk straight into libcurl's send buffer,
// progress events paced for the page (the first chunk, a few a second, and the last), a bounded part of the
// answer kept, and the page's call answered once it ends. It succeeds only when the whole image has left
// before a 2xx answer came; a redirect is followed only on the device's own address, and a device that stops
// on the way is given up by the limits.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "libcurl/handles.hpp"
#include "plugins/upload/progress_pacer.hpp"
#include "plugins/upload/stall_watch.hpp"
#include "plugins/upload/transfer_limits.hpp"
#include "plugins/upload/upload_request.hpp"
#include "shell/responder.hpp"
#include "shell/window.hpp"

namespace ardenfell::upload {

// The size of the chunks read from the image and handed to the connection.
inline constexpr long kChunkSize = 64 * 1024;
// The tick of the progress events: at most one per upload in each (the last chunk's goes out at once).
inline constexpr std::chrono::milliseconds kProgressSpacing{100};

class Transfer {
  public:
    using Clock = StallWatch::Clock;

    // Opens the image and takes its length (failing with the system's text), then prepares the request.
    // `window` receives the progress events; `responder` is answered by finish() or reject().
    static Result<std::unique_ptr<Transfer>> open(UploadRequest request, const TransferLimits& limits,
                                                  std::shared_ptr<shell::Window> window,
                                                  shell::Responder responder);

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_.get(); }

    // Engine thread only. Reads how far the connection has got; gives the failure text once a limit has run
    // out, after which the engine drops the exchange and rejects with it.
    std::optional<std::string> overdue(Clock::time_point now);
    // When overdue() should be asked next.
    Clock::time_point deadline() const;
    // Engine thread only. Sends the progress held back once its tick has come; when that is next (if any).
    void report_due(Clock::time_point now);
    std::optional<Clock::time_point> next_report() const { return pacer_.next_due(); }

    // The exchange has ended with `code`: answers the call from the status, the answer's body, a read error
    // of the image or the client's own text.
    void finish(CURLcode code);
    // Answers the call with `message` when the exchange could not even start or was given up.
    void reject(const std::string& message);

  private:
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, CloseFile>;

    Transfer(UploadRequest request, const TransferLimits& limits, std::shared_ptr<shell::Window> window,
             shell::Responder responder, File file, std::uint64_t length);
    Result<void> prepare();

    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self);
    static int on_seek(void* self, curl_off_t offset, int origin);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
    static int on_socket_open(void* self, curl_socket_t socket, curlsocktype purpose);
    static int on_socket_close(void* self, curl_socket_t socket);

    std::size_t read_chunk(char* buffer, std::size_t capacity);
    bool rewind_to(curl_off_t offset);
    bool take_header_line(std::string_view line);
    bool take_body(std::string_view data);
    void emit_progress(const ProgressPacer::Report& report);
    // Sends the figure the pacer still holds, ahead of the answer.
    void flush_progress();
    std::uint64_t sent_bytes() const;
    std::uint64_t delivered_bytes(std::uint64_t sent) const;
    std::string client_error_text(CURLcode code) const;

    UploadRequest request_;
    TransferLimits limits_;
    std::shared_ptr<shell::Window> window_;
    shell::Responder responder_;
    File file_;
    std::uint64_t length_;
    std::uint64_t taken_ = 0;  // bytes of the image handed to the connection so far
    ProgressPacer pacer_;
    StallWatch watch_;
    curl_socket_t socket_ = CURL_SOCKET_BAD;  // the connection's, while it is open
    bool draining_ = false;                   // every byte has been written, not every byte acknowledged yet
    Clock::time_point last_look_;
    std::optional<std::string> read_error_;
    // Why the exchange was broken off from one of the callbacks (an early answer, a foreign redirect, ...).
    std::optional<std::string> refusal_;
    long status_ = 0;               // of the answer whose headers are being read
    bool location_seen_ = false;    // that answer's first Location header has been looked at
    std::size_t header_bytes_ = 0;  // over every answer of the exchange
    std::string answer_body_;       // at most limits_.answer_body_bytes
    bool answer_cut_ = false;       // the body went on past that; the exchange was ended there
    CurlSlist header_list_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    // Last, so that it goes first: libcurl may still call back into this transfer (a socket to close)
    // while the handle is cleaned up.
    CurlEasy easy_;
};

}  // namespace ardenfell::upload
