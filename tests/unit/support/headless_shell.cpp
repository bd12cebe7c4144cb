#include "support/headless_shell.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/backend.hpp"
#include "shell/dialog.hpp"
#include "shell/main_thread.hpp"

namespace ardenfell {
namespace {

struct MainQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    bool quit = false;
};

MainQueue& main_queue() {
    static auto* queue = new MainQueue;  // posted to from any thread for as long as the process runs
    return *queue;
}

// The thread that runs static initialisation: the test program's main thread.
const std::thread::id main_id = std::this_thread::get_id();

// Runs one posted task; false when there was none.
bool run_one() {
    auto& queue = main_queue();
    std::function<void()> task;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.tasks.empty())
            return false;
        task = std::move(queue.tasks.front());
        queue.tasks.pop_front();
    }
    task();
    return true;
}

}  // namespace

void testing::run_posted_tasks() {
    while (run_one()) {
    }
}

void shell::post_to_main(std::function<void()> task) {
    auto& queue = main_queue();
    std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(task));
    queue.changed.notify_all();
}

bool shell::on_main_thread() {
    return std::this_thread::get_id() == main_id;
}

bool shell::ask_yes_no(Window&, const std::string&, const std::string&) {
    return false;
}

Result<void> shell::backend::init() {
    return {};
}

// Runs posted tasks as they come until quit_loop().
void shell::backend::run_loop() {
    auto& queue = main_queue();
    for (;;) {
        testing::run_posted_tasks();
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return queue.quit || !queue.tasks.empty(); });
        if (queue.quit) {
            queue.quit = false;
            return;
        }
    }
}

void shell::backend::quit_loop() {
    auto& queue = main_queue();
    std::lock_guard lock(queue.mutex);
    queue.quit = true;
    queue.changed.notify_all();
}

// The hooks are taken by value as every back end takes them, to keep.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
Result<std::shared_ptr<shell::WebWindow>> shell::backend::create_window(const WindowOptions&, WindowHooks) {
    return fail("no windows without a display");
}

bool shell::backend::automation_requested() {
    return false;
}

}  // namespace ardenfell
