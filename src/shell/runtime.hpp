// The task runtime shared by the whole process: a small pool for short tasks, and a thread of its own for
// every task that blocks for long (a running browse must never starve the pool).
#pragma once

#include <functional>

namespace ardenfell::shell {

class Runtime {
  public:
    // The process-wide runtime, created on first use.
    static Runtime& shared();

    // Thread-safe. Runs a short task on a worker of the pool.
    virtual void spawn(std::function<void()> task) = 0;
    // Thread-safe. Runs a task that may block for as long as it likes on a detached thread of its own.
    virtual void spawn_blocking(std::function<void()> task) = 0;

    virtual ~Runtime() = default;
};

}  // namespace ardenfell::shell
