#include <glib.h>

#include <atomic>
#include <thread>

#include "shell/gtk/main_thread_gtk.hpp"
#include "shell/main_thread.hpp"

#if defined(__SANITIZE_THREAD__)
#define ARDENFELL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ARDENFELL_TSAN 1
#endif
#endif
#ifdef ARDENFELL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace ardenfell::shell {
namespace {

std::atomic<std::thread::id> main_id{};

// A task goes from the posting thread to the loop through GLib's queue of sources, which a lock orders. GLib
// takes that lock with atomics and futex calls of its own, which ThreadSanitizer does not see (GLib is not
// built with it), so without these two marks every task would race with the thread that posted it. The task's
// box is the address both sides name.
void hand_over(const void* task) {
#ifdef ARDENFELL_TSAN
    __tsan_release(const_cast<void*>(task));
#else
    (void)task;
#endif
}

void take_over(const void* task) {
#ifdef ARDENFELL_TSAN
    __tsan_acquire(const_cast<void*>(task));
#else
    (void)task;
#endif
}

gboolean run_task(gpointer data) {
    take_over(data);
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
    hand_over(boxed);
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, run_task, boxed, drop_task);
}

bool on_main_thread() {
    return std::this_thread::get_id() == main_id.load();
}

void post_to_main(std::function<void()> task) {
    // Always queued on the default context (never run inline): g_main_context_invoke would run the task on
    // the calling thread while no thread owns the context, which is the case before the loop starts.
    auto* boxed = new std::function<void()>(std::move(task));
    hand_over(boxed);
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed, drop_task);
}

}  // namespace ardenfell::shell
