// One firmware upload: the image read from the disk chunk by chunk straight into libcurl's send buffer, a
// progress event for every chunk taken, the answer collected, and the page's call answered once it ends.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "plugins/upload/upload_request.hpp"
#include "shell/responder.hpp"
#include "shell/window.hpp"

namespace ardenfell::upload {

// The size of the chunks read from the image and handed to the connection.
inline constexpr long chunk_size = 64 * 1024;

class Transfer {
  public:
    // Opens the image and takes its length (failing with the system's text), then prepares the request.
    // `window` receives the progress events; `responder` is answered by finish() or reject().
    static Result<std::unique_ptr<Transfer>> open(UploadRequest request,
                                                  std::shared_ptr<shell::Window> window,
                                                  shell::Responder responder);
    ~Transfer();

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }

    // The exchange has ended with `code`: answers the call from the status, the answer's body, a read error
    // of the image or the client's own text.
    void finish(CURLcode code);
    // Answers the call with `message` when the exchange could not even start.
    void reject(const std::string& message);

  private:
    Transfer(UploadRequest request, std::shared_ptr<shell::Window> window, shell::Responder responder,
             std::FILE* file, std::uint64_t length);
    Result<void> prepare();

    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self);
    static int on_seek(void* self, curl_off_t offset, int origin);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);

    std::size_t read_chunk(char* buffer, std::size_t capacity);
    bool rewind_to(curl_off_t offset);
    void emit_progress(std::uint64_t chunk);
    std::string client_error_text(CURLcode code) const;

    UploadRequest request_;
    std::shared_ptr<shell::Window> window_;
    shell::Responder responder_;
    std::FILE* file_;
    std::uint64_t length_;
    std::uint64_t taken_ = 0;  // bytes of the image handed to the connection so far
    std::optional<std::string> read_error_;
    std::string answer_body_;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace ardenfell::upload
