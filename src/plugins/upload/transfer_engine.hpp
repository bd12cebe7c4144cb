// Runs every upload of the process on one libcurl multi handle, driven by a thread of its own. A batch of
// twenty (or a hundred) uploads then costs one thread that sleeps in poll() between socket events, instead
// of a blocked worker per upload; no upload waits for another and none ever runs on the window's thread.
// The thread also wakes when the earliest limit of a running upload runs out, and gives that upload up, and
// as each tick of the progress events begins, to send the reports of every upload together.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plugins/upload/transfer.hpp"

namespace ardenfell::upload {

class TransferEngine {
  public:
    TransferEngine();
    // Stops the thread; uploads still running are dropped and their calls stay unanswered.
    ~TransferEngine();

    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // Thread-safe. Starts the upload at once, next to those already running.
    void submit(std::unique_ptr<Transfer> transfer);

  private:
    void run();
    void add_waiting(std::vector<std::unique_ptr<Transfer>>& waiting);
    void collect_finished();
    // Gives up the uploads whose limit has run out; gives how long the thread may then sleep.
    int give_up_overdue();
    // Sends the progress reports whose tick has begun, all in one go; gives how long until the next is due.
    int send_due_reports();

    CURLM* multi_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;               // guarded by mutex_
    bool stopping_ = false;                                         // guarded by mutex_
    std::thread thread_;                                            // started by the first upload
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> running_;  // the engine thread's own
};

}  // namespace ardenfell::upload
