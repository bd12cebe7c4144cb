#include "plugins/upload/transfer_engine.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "libcurl/handles.hpp"

namespace ardenfell::upload {
namespace {

// How long the thread sleeps when neither a socket, libcurl's timers, an upload's limit nor a new upload
// wake it earlier.
constexpr int kIdlePollMs = 60'000;

// Rounded up, so that the thread does not wake a moment before `next` and find nothing due.
int milliseconds_until(Transfer::Clock::time_point next, Transfer::Clock::time_point now) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

}  // namespace

// What the thread works with. The engine and the running thread each hold a share; the last to let go drops
// the uploads still running.
struct TransferEngine::Loop {
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    void run();
    void add_waiting(std::vector<std::unique_ptr<Transfer>>& waiting);
    void collect_finished();
    // Gives up the uploads whose limit has run out; gives how long the thread may then sleep.
    int give_up_overdue();
    // Sends the progress reports whose tick has begun, all in one go; gives how long until the next is due.
    int send_due_reports();

    CurlMulti multi_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;               // guarded by mutex_
    bool stopping_ = false;                                         // guarded by mutex_
    bool started_ = false;                                          // guarded by mutex_
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;  // the engine thread's own
};

TransferEngine::TransferEngine(shell::Runtime* runtime)
    : runtime_(runtime), loop_(std::make_shared<Loop>()) {}

TransferEngine::~TransferEngine() {
    bool started = false;
    {
        std::lock_guard lock(loop_->mutex_);
        loop_->stopping_ = true;
        started = loop_->started_;
    }
    if (started)
        curl_multi_wakeup(loop_->multi_.get());
}

void TransferEngine::submit(std::unique_ptr<Transfer> transfer) {
    if (!loop_->multi_) {
        transfer->reject(curl_multi_strerror(CURLM_OUT_OF_MEMORY));
        return;
    }
    {
        std::lock_guard lock(loop_->mutex_);
        if (loop_->stopping_)
            return;
        loop_->incoming_.push_back(std::move(transfer));
        if (!loop_->started_) {
            shell::Runtime& runtime = runtime_ ? *runtime_ : shell::Runtime::shared();
            runtime.spawn_blocking([loop = loop_] { loop->run(); });
            loop_->started_ = true;
        }
    }
    curl_multi_wakeup(loop_->multi_.get());
}

TransferEngine::Loop::Loop() {
    init_curl_once();
    multi_.reset(curl_multi_init());
}

TransferEngine::Loop::~Loop() {
    for (auto& [easy, transfer] : running_)
        curl_multi_remove_handle(multi_.get(), easy);
    running_.clear();
    incoming_.clear();
}

void TransferEngine::Loop::run() {
    std::vector<std::unique_ptr<Transfer>> waiting;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            waiting.swap(incoming_);
        }
        add_waiting(waiting);
        int still_running = 0;
        curl_multi_perform(multi_.get(), &still_running);
        collect_finished();
        const int overdue_ms = give_up_overdue();
        curl_multi_poll(multi_.get(), nullptr, 0, std::min(overdue_ms, send_due_reports()), nullptr);
    }
}

void TransferEngine::Loop::add_waiting(std::vector<std::unique_ptr<Transfer>>& waiting) {
    for (auto& transfer : waiting) {
        CURL* easy = transfer->handle();
        if (const CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK) {
            transfer->reject(curl_multi_strerror(code));
            continue;
        }
        running_.emplace(easy, std::move(transfer));
    }
    waiting.clear();
}

void TransferEngine::Loop::collect_finished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = running_.find(message->easy_handle);
        if (found == running_.end())
            continue;
        const CURLcode result = message->data.result;
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        running_.erase(found);
        curl_multi_remove_handle(multi_.get(), transfer->handle());
        transfer->finish(result);
    }
}

int TransferEngine::Loop::send_due_reports() {
    const auto now = Transfer::Clock::now();
    auto next = now + std::chrono::milliseconds(kIdlePollMs);
    for (auto& [easy, transfer] : running_) {
        transfer->report_due(now);
        if (const auto report = transfer->next_report())
            next = std::min(next, *report);
    }
    return milliseconds_until(next, now);
}

int TransferEngine::Loop::give_up_overdue() {
    const auto now = Transfer::Clock::now();
    auto next = now + std::chrono::milliseconds(kIdlePollMs);
    for (auto it = running_.begin(); it != running_.end();) {
        Transfer& transfer = *it->second;
        if (auto failure = transfer.overdue(now)) {
            std::unique_ptr<Transfer> given_up = std::move(it->second);
            it = running_.erase(it);
            curl_multi_remove_handle(multi_.get(), given_up->handle());
            given_up->reject(*failure);
            continue;
        }
        next = std::min(next, transfer.deadline());
        ++it;
    }
    return milliseconds_until(next, now);
}

}  // namespace ardenfell::upload
