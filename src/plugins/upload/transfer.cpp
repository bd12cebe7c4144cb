#include "plugins/upload/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "common/utf8.hpp"

namespace ardenfell::upload {
namespace {

std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

bool has_header(const UploadRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return std::equal(
            header.first.begin(), header.first.end(), name.begin(), name.end(),
            [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    });
}

}  // namespace

Result<std::unique_ptr<Transfer>> Transfer::open(UploadRequest request, std::shared_ptr<shell::Window> window,
                                                 shell::Responder responder) {
    std::FILE* file = std::fopen(request.file_path.c_str(), "rb");
    if (!file)
        return ardenfell::fail(system_error_text(errno));
    // Reads go straight into the connection's buffer; a stdio buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(file);
        return ardenfell::fail(system_error_text(error));
    }
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(request), std::move(window),
                                                    std::move(responder), file,
                                                    static_cast<std::uint64_t>(length)));
    if (auto prepared = transfer->prepare(); !prepared)
        return prepared.error();
    return transfer;
}

Transfer::Transfer(UploadRequest request, std::shared_ptr<shell::Window> window, shell::Responder responder,
                   std::FILE* file, std::uint64_t length)
    : request_(std::move(request)),
      window_(std::move(window)),
      responder_(std::move(responder)),
      file_(file),
      length_(length) {}

Transfer::~Transfer() {
    if (easy_)
        curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
    std::fclose(file_);
}

Result<void> Transfer::prepare() {
    easy_ = curl_easy_init();
    if (!easy_)
        return ardenfell::fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    // libcurl adds "Expect: 100-continue" to large bodies and a form content type to every POST; the device
    // gets neither: only the length, the page's headers, Host and Accept.
    const auto add_header = [this](const std::string& line) {
        if (curl_slist* list = curl_slist_append(header_list_, line.c_str())) {
            header_list_ = list;
            return true;
        }
        return false;
    };
    bool listed = add_header("Expect:");
    if (!has_header(request_, "Content-Type"))
        listed = listed && add_header("Content-Type:");
    for (const auto& [name, value] : request_.headers)
        // "Name:" would remove the header; "Name;" is libcurl's way of sending it with an empty value.
        listed = listed && add_header(value.empty() ? name + ";" : name + ": " + value);
    if (!listed)
        return ardenfell::fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    // The length is given in advance, so the body is never sent in chunked coding.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length_));
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, chunk_size);
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    // A redirect that keeps the method, or a retry on a fresh connection, sends the body again from the
    // start.
    curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
    curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    return {};
}

std::size_t Transfer::on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->read_chunk(buffer, size * count);
}

int Transfer::on_seek(void* self, curl_off_t offset, int origin) {
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<Transfer*>(self)->rewind_to(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Transfer*>(self)->answer_body_.append(data, size * count);
    return size * count;
}

std::size_t Transfer::read_chunk(char* buffer, std::size_t capacity) {
    const std::uint64_t left = length_ - taken_;
    if (left == 0)
        return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left));
    const std::size_t got = std::fread(buffer, 1, wanted, file_);
    if (got == 0) {
        // A file that shrank since its length was taken cannot fill the announced body.
        read_error_ =
            std::ferror(file_) ? system_error_text(errno) : "the file ended before its length was read";
        return CURL_READFUNC_ABORT;
    }
    taken_ += got;
    emit_progress(got);
    return got;
}

bool Transfer::rewind_to(curl_off_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > length_)
        return false;
    std::clearerr(file_);
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    taken_ = static_cast<std::uint64_t>(offset);
    return true;
}

void Transfer::emit_progress(std::uint64_t chunk) {
    if (!window_)
        return;
    // A window that has gone away simply gets no more events; the upload itself goes on.
    // Written by hand: one event per chunk, and the members keep their order.
    (void)window_->emit_json("upload://progress", "{\"id\":" + std::to_string(request_.id) +
                                                      ",\"progress\":" + std::to_string(chunk) +
                                                      ",\"total\":" + std::to_string(taken_) + "}");
}

std::string Transfer::client_error_text(CURLcode code) const {
    return utf8::lossy(error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code));
}

void Transfer::finish(CURLcode code) {
    if (read_error_) {
        responder_.reject(shell::Json(*read_error_));
        return;
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    const bool accepted = status >= 200 && status <= 299;
    if (code == CURLE_OK && accepted) {
        responder_.resolve(shell::Json(utf8::lossy(answer_body_)));
    } else if (status != 0 && !accepted) {
        // The device answered with a refusal; its body counts only when it arrived whole.
        const std::string body = code == CURLE_OK ? utf8::lossy(answer_body_) : std::string();
        responder_.reject(
            shell::Json("request failed with status code " + std::to_string(status) + ": " + body));
    } else {
        responder_.reject(shell::Json(client_error_text(code)));
    }
}

void Transfer::reject(const std::string& message) {
    responder_.reject(shell::Json(message));
}

}  // namespace ardenfell::upload
