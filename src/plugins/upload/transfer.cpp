#include "plugins/upload/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "common/ascii.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "libcurl/socket.hpp"
#include "platform/sockets.hpp"
#include "plugins/upload/redirect_target.hpp"
#include "shell/json.hpp"

namespace ardenfell::upload {
namespace {

// How often a transfer looks again while the device takes in the last bytes, which wake no socket event.
constexpr std::chrono::milliseconds kDrainLook{200};

std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

bool has_header(const UploadRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return ascii::iequals(header.first, name); });
}

// The status of an answer's first line ("HTTP/1.1 200 OK"); 0 when it has none.
long status_of(std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4)
        return 0;
    long status = 0;
    for (const char digit : line.substr(blank + 1, 3)) {
        if (!std::isdigit(static_cast<unsigned char>(digit)))
            return 0;
        status = status * 10 + (digit - '0');
    }
    return status;
}

// "15 s", or "250 ms" for limits that are not whole seconds.
std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// Device texts inside our own messages stay short.
std::string shortened(std::string_view text) {
    constexpr std::size_t kMost = 256;
    return utf8::lossy(text.size() > kMost ? text.substr(0, kMost) : text);
}

}  // namespace

Result<std::unique_ptr<Transfer>> Transfer::open(UploadRequest request, const TransferLimits& limits,
                                                 std::shared_ptr<shell::Window> window,
                                                 shell::Responder responder) {
    File file(std::fopen(request.file_path.c_str(), "rbe"));
    if (!file)
        return ardenfell::fail(system_error_text(errno));
    // Reads go straight into the connection's buffer; a stdio buffer would only add a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    long length = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return ardenfell::fail(system_error_text(errno));
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(request), limits, std::move(window),
                                                    std::move(responder), std::move(file),
                                                    static_cast<std::uint64_t>(length)));
    if (auto prepared = transfer->prepare(); !prepared)
        return prepared.error();
    return transfer;
}

Transfer::Transfer(UploadRequest request, const TransferLimits& limits, std::shared_ptr<shell::Window> window,
                   shell::Responder responder, File file, std::uint64_t length)
    : request_(std::move(request)),
      limits_(limits),
      window_(std::move(window)),
      responder_(std::move(responder)),
      file_(std::move(file)),
      length_(length),
      pacer_(length, kProgressSpacing),
      watch_(limits, length, Clock::now()) {}

Result<void> Transfer::prepare() {
    easy_.reset(curl_easy_init());
    if (!easy_)
        return ardenfell::fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    // libcurl adds "Expect: 100-continue" to large bodies and a form content type to every POST; the device
    // gets neither: only the length, the page's headers, Host and Accept.
    const auto add_header = [this](const std::string& line) {
        curl_slist* list = curl_slist_append(header_list_.get(), line.c_str());
        // The first line starts the list; the others are added to its end, the list keeping its head.
        if (list && !header_list_)
            header_list_.reset(list);
        return list != nullptr;
    };
    bool listed = add_header("Expect:");
    if (!has_header(request_, "Content-Type"))
        listed = listed && add_header("Content-Type:");
    for (const auto& [name, value] : request_.headers)
        // "Name:" would remove the header; "Name;" is libcurl's way of sending it with an empty value.
        listed = listed && add_header(value.empty() ? name + ";" : name + ": " + value);
    if (!listed)
        return ardenfell::fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    use_close_on_exec_sockets(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed on the device's own address only (on_header refuses the others), and always
    // with the image sent again in a POST: a redirect turned into a GET would end in a "success" that
    // delivered nothing.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The length is given in advance, so the body is never sent in chunked coding.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length_));
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kChunkSize);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    // A redirect that keeps the method, or a retry on a fresh connection, sends the body again from the
    // start.
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    // A proxy's answer to CONNECT is not the device's; on_header must only see the device's own.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_.get());
    // The connection's socket is known, so that the limits can count what the device has acknowledged
    // rather than what sits in our own send buffer. It is closed with its transfer, never kept for reuse:
    // libcurl would call on_socket_close long after this transfer has gone.
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::on_socket_open);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::on_socket_close);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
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

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    // Anything but the full count makes libcurl end the exchange.
    return static_cast<Transfer*>(self)->take_header_line(std::string_view(data, size * count)) ? size * count
                                                                                                : 0;
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->take_body(std::string_view(data, size * count)) ? size * count : 0;
}

int Transfer::on_socket_open(void* self, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<Transfer*>(self)->socket_ = socket;
    return CURL_SOCKOPT_OK;
}

int Transfer::on_socket_close(void* self, curl_socket_t socket) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->socket_ == socket)
        transfer->socket_ = CURL_SOCKET_BAD;
    return platform::close_socket(static_cast<std::intptr_t>(socket));
}

std::size_t Transfer::read_chunk(char* buffer, std::size_t capacity) {
    const std::uint64_t left = length_ - taken_;
    if (left == 0)
        return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left));
    const std::size_t got = std::fread(buffer, 1, wanted, file_.get());
    if (got == 0) {
        // A file that shrank since its length was taken cannot fill the announced body.
        read_error_ =
            std::ferror(file_.get()) ? system_error_text(errno) : "the file ended before its length was read";
        return CURL_READFUNC_ABORT;
    }
    taken_ += got;
    if (const auto report = pacer_.take(got, taken_, Clock::now()))
        emit_progress(*report);
    return got;
}

bool Transfer::rewind_to(curl_off_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > length_)
        return false;
    std::clearerr(file_.get());
    if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    taken_ = static_cast<std::uint64_t>(offset);
    return true;
}

bool Transfer::take_header_line(std::string_view line) {
    header_bytes_ += line.size();
    if (header_bytes_ > limits_.answer_header_bytes) {
        refusal_ =
            "the device's answer headers went past " + std::to_string(limits_.answer_header_bytes) + " bytes";
        return false;
    }
    if (line.starts_with("HTTP/")) {
        // A new answer begins. Interim answers (1xx) say nothing about the image.
        status_ = status_of(line);
        location_seen_ = false;
        // A device that accepts before it has the whole image has not got it, whatever it says.
        if (const std::uint64_t sent = sent_bytes(); status_ >= 200 && status_ <= 299 && sent < length_) {
            refusal_ = "the device answered " + std::to_string(status_) +
                       " before it had taken the whole image (" + std::to_string(delivered_bytes(sent)) +
                       " of " + std::to_string(length_) + " bytes taken)";
            return false;
        }
        return true;
    }
    constexpr std::string_view kLocation = "location:";
    if (status_ >= 300 && status_ <= 399 && !location_seen_ && line.size() >= kLocation.size() &&
        ascii::iequals(line.substr(0, kLocation.size()), kLocation)) {
        // libcurl follows the first Location of a redirect; this looks at the same one first.
        location_seen_ = true;
        char* current = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &current);
        const RedirectTarget target =
            resolve_redirect(current ? current : request_.url, strings::trim(line.substr(kLocation.size())));
        if (!target.same_address) {
            refusal_ = "the device redirected the image to another address: " + shortened(target.url);
            return false;
        }
    }
    return true;
}

bool Transfer::take_body(std::string_view data) {
    const std::size_t room = limits_.answer_body_bytes - answer_body_.size();
    answer_body_.append(data.substr(0, room));
    if (data.size() <= room)
        return true;
    // Enough to show; the rest is not even read.
    answer_cut_ = true;
    return false;
}

void Transfer::emit_progress(const ProgressPacer::Report& report) {
    if (!window_)
        return;
    // A window that has gone away simply gets no more events; the upload itself goes on.
    shell::OrderedJson payload;
    payload["id"] = request_.id;
    payload["progress"] = report.progress;
    payload["total"] = report.total;
    (void)window_->emit_json("upload://progress", shell::write_ordered_json(payload));
}

void Transfer::report_due(Clock::time_point now) {
    if (const auto report = pacer_.due(now))
        emit_progress(*report);
}

void Transfer::flush_progress() {
    // Events and the answer travel to the page by the same queue, so what is sent here arrives first.
    if (const auto report = pacer_.flush())
        emit_progress(*report);
}

std::uint64_t Transfer::sent_bytes() const {
    // What has left for the device in the current request (a redirect starts the count again).
    curl_off_t sent = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    return sent > 0 ? static_cast<std::uint64_t>(sent) : 0;
}

std::uint64_t Transfer::delivered_bytes(std::uint64_t sent) const {
    // Bytes still queued on our side count as not delivered; the request head ahead of the body is among
    // them only at the very start.
    if (socket_ == CURL_SOCKET_BAD)
        return sent;
    const auto queued = platform::unacknowledged_bytes(static_cast<std::intptr_t>(socket_));
    return queued ? sent - std::min(sent, *queued) : sent;
}

Transfer::Clock::time_point Transfer::deadline() const {
    return draining_ ? std::min(watch_.deadline(), last_look_ + kDrainLook) : watch_.deadline();
}

std::optional<std::string> Transfer::overdue(Clock::time_point now) {
    const std::uint64_t sent = sent_bytes();
    const std::uint64_t delivered = delivered_bytes(sent);
    draining_ = sent == length_ && delivered < length_;
    last_look_ = now;
    watch_.update(delivered, now);
    const auto stall = watch_.overdue(now);
    if (!stall)
        return std::nullopt;
    if (*stall == StallWatch::Stall::sending)
        return "the device stopped taking the image: " + std::to_string(watch_.taken()) + " of " +
               std::to_string(length_) + " bytes taken, less than " +
               std::to_string(limits_.send_progress_bytes) + " more in " + duration_text(limits_.send_stall);
    return "the device did not answer within " + duration_text(limits_.answer) + " of taking the whole image";
}

std::string Transfer::client_error_text(CURLcode code) const {
    return utf8::lossy(error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(code));
}

void Transfer::finish(CURLcode code) {
    flush_progress();
    if (read_error_) {
        responder_.reject(shell::Json(*read_error_));
        return;
    }
    if (refusal_) {
        responder_.reject(shell::Json(*refusal_));
        return;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // The only time limit libcurl itself keeps here is the connect limit.
        responder_.reject(
            shell::Json("no connection to the device within " + duration_text(limits_.connect)));
        return;
    }
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    const bool accepted = status >= 200 && status <= 299;
    // An answer cut at its limit counts as arrived: its start is all that is kept anyway.
    const bool answered = code == CURLE_OK || (code == CURLE_WRITE_ERROR && answer_cut_);
    if (answered && accepted) {
        responder_.resolve(shell::Json(utf8::lossy(answer_body_)));
    } else if (status != 0 && !accepted) {
        // The device answered with a refusal; its body counts only when it arrived.
        const std::string body = answered ? utf8::lossy(answer_body_) : std::string();
        responder_.reject(
            shell::Json("request failed with status code " + std::to_string(status) + ": " + body));
    } else {
        responder_.reject(shell::Json(client_error_text(code)));
    }
}

void Transfer::reject(const std::string& message) {
    flush_progress();
    responder_.reject(shell::Json(message));
}

}  // namespace ardenfell::upload
