// Runs every upload of the process on one libcurl multi handle, driven by a thread of its own. A batch of
// twenty (or a hundred) uploads then costs one thread that sleeps in poll() between socket events, instead
// of a blocked worker per upload; no upload waits for another and none ever runs on the window's thread.
// The thread also wakes when the earliest limit of a running upload runs out, and gives that upload up, and
// as each tick of the progress events begins, to send the reports of every upload together.
// The thread comes from the runtime and is never joined (shell/runtime.hpp): it holds its own share of the
// engine's loop, so the engine may go first.
#pragma once

#include <memory>

#include "plugins/upload/transfer.hpp"
#include "shell/runtime.hpp"

namespace ardenfell::upload {

class TransferEngine {
  public:
    // The first upload starts the thread on `runtime`, or on the shared runtime without one.
    explicit TransferEngine(shell::Runtime* runtime = nullptr);
    // Asks the thread to end and returns at once; the thread drops the uploads still running, whose calls
    // stay unanswered, and ends.
    ~TransferEngine();

    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // Thread-safe. Starts the upload at once, next to those already running.
    void submit(std::unique_ptr<Transfer> transfer);

  private:
    struct Loop;

    shell::Runtime* runtime_;
    std::shared_ptr<Loop> loop_;
};

}  // namespace ardenfell::upload
