#include <glib.h>

#include <atomic>
#include <thread>

#include "shell/gtk/main_thread_gtk.hpp"
#include "shell/main_thread.hpp"

namespace ardenfell::shell {
namespace {

std::atomic<std::thread::id> main_id{};

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void gtk::mark_main_thread() {
    main_id.store(std::this_thread::get_id());
}

void gtk::post_to_main_after(unsigned milliseconds, std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_task, boxed, drop_task);
}

bool on_main_thread() {
    return std::this_thread::get_id() == main_id.load();
}

void post_to_main(std::function<void()> task) {
    // Always queued on the default context (never run inline): g_main_context_invoke would run the task on
    // the calling thread while no thread owns the context, which is the case before the loop starts.
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed, drop_task);
}

}  // namespace ardenfell::shell
