// Small fakes shared by the discovery and dispatch tests: the shared window that records its events and a
// responder that records its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "shell/responder.hpp"
#include "support/fake_window.hpp"

namespace ardenfell::test {

using ardenfell::testing::FakeWindow;

// Records the answer a call gets.
class AnswerProbe {
  public:
    struct Answer {
        bool ok;
        shell::Json payload;
    };

    shell::Responder responder() {
        return shell::Responder([this](bool ok, const shell::Json& payload) {
            std::lock_guard lock(mutex_);
            answers_.push_back({ok, payload});
            changed_.notify_all();
        });
    }
    std::vector<Answer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    bool wait_for_answer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

}  // namespace ardenfell::test
