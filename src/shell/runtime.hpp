// The task runtime shared by the whole process, and the one place where the program starts its threads: a
// small pool for short tasks (log events, upload preparation, directory listings, file reads), and a thread
// of its own for each task that blocks for long or runs a service's loop (the update check, each browse, the
// asset server, each mDNS daemon, the upload engine), so that none of them starves the pool.
//
// How the process ends. No thread of the program is ever joined, and none is stopped from outside when the
// process ends. A thread ends only by itself: its task returns, or its service's loop returns once the
// service's owner has asked it to stop (a daemon replaced by a later browse). A service's thread holds its
// own share of what its loop works with, so its owner may go first. Nothing a thread may still use is ever
// destroyed: this runtime (shared() is never destroyed), the application that main holds, with its
// configuration, plugins and windows (App::run does not return), the process-wide mDNS daemon and the browse
// context (app/discovery/browse_command.cpp), the logger and every static object live as long as the process.
// The process ends in one place, end_process(), which flushes the standard streams and exits at once, without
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
    // Thread-safe. Runs a task that may block for as long as it likes, or a service's loop, on a detached
    // thread of its own.
    virtual void spawn_blocking(std::function<void()> task) = 0;

    virtual ~Runtime() = default;
};

// Thread-safe. The one way the process ends (see above): flushes standard output and standard error, then
// exits with `code` at once.
[[noreturn]] void end_process(int code);

}  // namespace ardenfell::shell
