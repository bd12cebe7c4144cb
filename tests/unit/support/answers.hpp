// What a page call was answered: a responder that keeps its one answer, and a probe that records every answer
// it is given from any thread and waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/responder.hpp"

namespace ardenfell::testing {

struct Answer {
    bool answered = false;
    bool ok = false;
    shell::Json value;
};

// Answers into `answer`; for calls answered before the handler returns.
inline shell::Responder responder_into(std::shared_ptr<Answer> answer) {
    return shell::Responder([answer](bool ok, const shell::Json& value) {
        answer->answered = true;
        answer->ok = ok;
        answer->value = value;
    });
}

// For calls answered on another thread, or not at all.
class AnswerProbe {
  public:
    shell::Responder responder() {
        return shell::Responder([this](bool ok, const shell::Json& value) {
            std::lock_guard lock(mutex_);
            answers_.push_back({true, ok, value});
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

}  // namespace ardenfell::testing
