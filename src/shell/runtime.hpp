// The task runtime shared by the whole process: a small pool for short tasks, and a thread of its own for
// every task that blocks for long (a running browse must never starve the pool).
//
// How the process ends. No thread of this process is ever joined or stopped from outside: the pool's
// workers, every blocking task's thread, the asset server's thread and the mDNS daemons' threads run until
// the process is gone, and nothing they may still use is ever destroyed: the application with its
// configuration, plugins and windows, the logger and every static object live as long as the process. The
// process ends in one place, end_process(), which flushes the standard streams and exits at once, without
// destructors or exit handlers. A window closed during an update check or a file read therefore ends the
// process cleanly: the task is simply not there any more.
#pragma once

#include <functional>

namespace ardenfell::shell {

class Runtime {
  public:
    // The process-wide runtime, created on first use and never destroyed.
    static Runtime& shared();

    // Thread-safe. Runs a short task on a worker of the pool.
    virtual void spawn(std::function<void()> task) = 0;
    // Thread-safe. Runs a task that may block for as long as it likes on a detached thread of its own.
    virtual void spawn_blocking(std::function<void()> task) = 0;

    virtual ~Runtime() = default;
};

// Thread-safe. The one way the process ends (see above): flushes standard output and standard error, then
// exits with `code` at once.
[[noreturn]] void end_process(int code);

}  // namespace ardenfell::shell
