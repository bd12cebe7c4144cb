// The scripts a window sends to its page, evaluated in batches. The toolkit stays outside: the window hands
// in how to post a task, how to evaluate a script and hear that the page has run it, and a clock.
//
// Scripts are evaluated in their order, each keeping its own error to itself. One batch is with the page at a
// time: what arrives meanwhile waits here and goes as the next batch once the page has run the last one, so
// that a flood of events (upload progress, a thousand announcements) never queues up in the web process ahead
// of the user's input. A batch holds at most kMaxBatchScripts, so the page gets back to its input between
// them. A lone script (the answer a page call waits for) goes on the next turn of the main loop; after a
// batch of several, the next starts kBatchSpacingUs after it at the earliest, so that a burst goes in a few
// evaluations rather than in thousands of small ones. Scripts sent while no document is committed wait for
// the next one.
//
// Main thread only, like the window that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ardenfell::shell {

// What the batcher does through the window's toolkit.
struct ScriptBatchEffects {
    // Runs `task` on a later turn of the main loop (never inside the call).
    std::function<void(std::function<void()> task)> post;
    // Runs `task` on the main loop once `milliseconds` have passed.
    std::function<void(unsigned milliseconds, std::function<void()> task)> post_after;
    // Evaluates `script` in the page; `done` runs on the main loop once the page has run it.
    std::function<void(const std::string& script, std::function<void()> done)> evaluate;
    // A monotonic clock, in microseconds.
    std::function<std::int64_t()> now_us;
};

class ScriptBatcher : public std::enable_shared_from_this<ScriptBatcher> {
  public:
    static constexpr std::int64_t kBatchSpacingUs = 5000;
    static constexpr std::size_t kMaxBatchScripts = 200;

    // Shared, so that what it posts and the evaluations it waits for can tell whether it is still there.
    static std::shared_ptr<ScriptBatcher> create(ScriptBatchEffects effects);

    // Sends `script` to the page: at once when the document is committed, else when it is.
    void queue(std::string script);

    // A new document is loading: scripts queued from now on wait for it.
    void load_started();
    // The page took a document (a new one, or the old one kept after a refused load): it takes what waited
    // for it, after what was already queued; a batch still with the old document no longer holds the queue
    // back.
    void commit();
    bool committed() const { return committed_; }

    // The page is gone: what waits is dropped, and nothing is sent any more.
    void close();

  private:
    explicit ScriptBatcher(ScriptBatchEffects effects);

    void schedule();
    void flush();
    void batch_done(std::uint64_t batch);

    ScriptBatchEffects effects_;
    bool committed_ = false;
    bool closed_ = false;
    std::vector<std::string> pending_;  // scripts waiting for the document to commit
    std::vector<std::string>
        batch_;  // scripts for the current document, evaluated together in the next batch
    bool scheduled_ = false;
    std::size_t last_batch_size_ = 0;  // scripts in the last batch
    std::int64_t last_batch_us_ = 0;   // when the last batch went to the page
    std::uint64_t last_batch_ = 0;     // number of the last batch sent
    std::uint64_t batch_in_page_ = 0;  // the batch the page is running, 0 for none
};

// The one script that runs `scripts` in their order, each inside a try of its own (a lone script as it is).
std::string batch_script(std::vector<std::string> scripts);

}  // namespace ardenfell::shell
