/*
 * Backs the shared runtime with a thread pool for short tasks and a detached thread for each
 * blocking task.
 */
#include "shell/runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ardenfell::shell {
namespace {

class PoolRuntime final : public Runtime {
  public:
    // At least four workers. hardware_concurrency may report 0, and then 4 is used.
    PoolRuntime() : pool_(std::max(4u, std::thread::hardware_concurrency())) {}

    void spawn(std::function<void()> task) override { boost::asio::post(pool_, std::move(task)); }

    void spawn_blocking(std::function<void()> task) override { std::thread(std::move(task)).detach(); }

  private:
    boost::asio::thread_pool pool_;
};

}  // namespace

Runtime& Runtime::shared() {
    // Never destroyed (how the process ends: runtime.hpp).
    static Runtime* runtime = new PoolRuntime();
    return *runtime;
}

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and may not flush stdio buffers, hence the
    // flushes above.
    std::_Exit(code);
}

}  // namespace ardenfell::shell
