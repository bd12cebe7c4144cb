/*
 * Scripts go to pending_ until commit() and then to batch_. schedule() posts at most one flush at
 * a time. flush() sends up to kMaxBatchScripts as one script under a fresh batch number, and
 * batch_done for that number lets the next be scheduled. Posted tasks and evaluation callbacks
 * hold weak pointers, so they do nothing once the batcher is destroyed.
 */
#include "shell/script_batcher.hpp"

#include <iterator>
#include <utility>

namespace ardenfell::shell {

std::shared_ptr<ScriptBatcher> ScriptBatcher::create(ScriptBatchEffects effects) {
    return std::shared_ptr<ScriptBatcher>(new ScriptBatcher(std::move(effects)));
}

ScriptBatcher::ScriptBatcher(ScriptBatchEffects effects) : effects_(std::move(effects)) {}

void ScriptBatcher::queue(std::string script) {
    if (closed_)
        return;
    // Before the document commits, scripts wait in pending_ and schedule nothing.
    if (!committed_) {
        pending_.push_back(std::move(script));
        return;
    }
    batch_.push_back(std::move(script));
    schedule();
}

void ScriptBatcher::load_started() {
    committed_ = false;
}

void ScriptBatcher::commit() {
    if (closed_)
        return;
    committed_ = true;
    for (auto& script : pending_)
        batch_.push_back(std::move(script));
    pending_.clear();
    // Releases the old document's batch. Its late done callback then carries a number different
    // from batch_in_page_, so batch_done ignores it.
    batch_in_page_ = 0;
    schedule();
}

void ScriptBatcher::close() {
    closed_ = true;
    pending_.clear();
    batch_.clear();
}

void ScriptBatcher::schedule() {
    // scheduled_ keeps a second flush from being posted, and a batch still in the page holds the
    // next one back.
    if (scheduled_ || batch_in_page_ != 0 || batch_.empty())
        return;
    scheduled_ = true;
    auto flush = [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->flush();
    };
    // After a batch of several sent at 10000us, with the clock now at 12500us, wait_us is 2500 and
    // post_after gets (2500+999)/1000 = 3ms, so the delay rounds up. After a lone script, the wait
    // is 0.
    const std::int64_t wait_us =
        last_batch_size_ > 1 ? last_batch_us_ + kBatchSpacingUs - effects_.now_us() : 0;
    if (wait_us <= 0) {
        effects_.post(std::move(flush));
    } else {
        effects_.post_after(static_cast<unsigned>((wait_us + 999) / 1000), std::move(flush));
    }
}

void ScriptBatcher::flush() {
    scheduled_ = false;
    // close() may have emptied the queue after the flush was posted.
    if (batch_.empty() || batch_in_page_ != 0)
        return;
    std::vector<std::string> batch;
    if (batch_.size() <= kMaxBatchScripts) {
        batch = std::move(batch_);
        batch_.clear();
    } else {
        const auto end = batch_.begin() + kMaxBatchScripts;
        batch.assign(std::make_move_iterator(batch_.begin()), std::make_move_iterator(end));
        batch_.erase(batch_.begin(), end);
    }
    last_batch_us_ = effects_.now_us();
    last_batch_size_ = batch.size();
    // Numbering starts at 1, because 0 means that no batch is in the page.
    batch_in_page_ = ++last_batch_;
    effects_.evaluate(batch_script(std::move(batch)), [weak = weak_from_this(), number = batch_in_page_] {
        if (auto self = weak.lock())
            self->batch_done(number);
    });
}

void ScriptBatcher::batch_done(std::uint64_t batch) {
    if (batch != batch_in_page_)
        return;
    batch_in_page_ = 0;
    schedule();
}

std::string batch_script(std::vector<std::string> scripts) {
    // A lone script is not wrapped, so its error reaches the page uncaught.
    if (scripts.size() == 1)
        return std::move(scripts.front());
    std::size_t size = 0;
    // 32 bytes is exactly the length of "try{" plus "}catch(e){console.error(e)}\n".
    for (const auto& one : scripts)
        size += one.size() + 32;
    std::string script;
    script.reserve(size);
    for (const auto& one : scripts)
        script.append("try{").append(one).append("}catch(e){console.error(e)}\n");
    return script;
}

}  // namespace ardenfell::shell
