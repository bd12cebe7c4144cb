// A task runtime for tests: every task on a thread of its own, all joined when the runtime goes (those that
// tasks start meanwhile, such as the upload engine's, too).
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "shell/runtime.hpp"

namespace ardenfell::upload::testing {

class ThreadRuntime : public shell::Runtime {
  public:
    ~ThreadRuntime() override {
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(mutex_);
                threads.swap(threads_);
            }
            if (threads.empty())
                return;
            for (auto& thread : threads)
                thread.join();
        }
    }
    void spawn(std::function<void()> task) override { spawn_blocking(std::move(task)); }
    void spawn_blocking(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(task));
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace ardenfell::upload::testing
