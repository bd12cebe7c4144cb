// The batches of scripts a window sends to its page, on a simulated main loop and page: a clock that moves
// only when the test moves it, posted tasks and timers, and evaluations that end when the test says so.
#include "shell/script_batcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <regex>

namespace ardenfell::shell {
namespace {

class SimulatedPage {
  public:
    struct Evaluation {
        std::string script;
        std::int64_t at_us = 0;
        std::function<void()> done;
        bool finished = false;
    };

    ScriptBatchEffects effects() {
        return {
            .post = [this](std::function<void()> task) { posted_.push_back(std::move(task)); },
            .post_after =
                [this](unsigned milliseconds, std::function<void()> task) {
                    timers_.push_back({now_us + std::int64_t{milliseconds} * 1000, std::move(task)});
                },
            .evaluate =
                [this](const std::string& script, std::function<void()> done) {
                    EXPECT_EQ(running(), 0U) << "a batch went while another was with the page";
                    evaluations.push_back({script, now_us, std::move(done)});
                },
            .now_us = [this] { return now_us; },
        };
    }

    // Runs what is posted, and the timers that are due, until nothing is left to run now.
    void run() {
        for (;;) {
            if (!posted_.empty()) {
                auto task = std::move(posted_.front());
                posted_.pop_front();
                task();
                continue;
            }
            auto due = std::find_if(timers_.begin(), timers_.end(),
                                    [&](const auto& t) { return t.first <= now_us; });
            if (due == timers_.end())
                return;
            auto task = std::move(due->second);
            timers_.erase(due);
            task();
        }
    }

    void advance(std::int64_t us) {
        now_us += us;
        run();
    }

    // The page has run the oldest batch still with it.
    void finish() {
        for (auto& evaluation : evaluations) {
            if (!evaluation.finished) {
                evaluation.finished = true;
                evaluation.done();
                run();
                return;
            }
        }
        ADD_FAILURE() << "no batch is with the page";
    }

    // The document went away: its batches are no longer with the page. Gives their ends, which may still
    // come, late.
    std::vector<std::function<void()>> drop_document() {
        std::vector<std::function<void()>> ends;
        for (auto& evaluation : evaluations) {
            if (!evaluation.finished) {
                evaluation.finished = true;
                ends.push_back(evaluation.done);
            }
        }
        return ends;
    }

    std::size_t running() const {
        return std::count_if(evaluations.begin(), evaluations.end(),
                             [](const auto& e) { return !e.finished; });
    }
    bool has_timers() const { return !timers_.empty(); }

    std::int64_t now_us = 1'000'000;
    std::vector<Evaluation> evaluations;

  private:
    std::deque<std::function<void()>> posted_;
    std::vector<std::pair<std::int64_t, std::function<void()>>> timers_;
};

// The scripts one evaluation runs, in order: a batch of several is a run of try blocks.
std::vector<std::string> scripts_in(const std::string& evaluation) {
    static const std::regex one(R"(try\{(.*?)\}catch\(e\)\{console\.error\(e\)\}\n)");
    std::vector<std::string> out;
    std::string rest;
    for (std::sregex_iterator it(evaluation.begin(), evaluation.end(), one), end; it != end; ++it) {
        out.push_back((*it)[1]);
        rest += it->str();
    }
    if (out.empty())
        return {evaluation};
    EXPECT_EQ(rest, evaluation) << "text between the try blocks";
    return out;
}

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> out;
    for (int n = from; n < from + count; ++n)
        out.push_back("s(" + std::to_string(n) + ")");
    return out;
}

class ScriptBatcherTest : public ::testing::Test {
  protected:
    void queue(const std::vector<std::string>& scripts) {
        for (const auto& script : scripts)
            batcher_->queue(script);
    }
    // Every script the page has been given, in the order it runs them.
    std::vector<std::string> delivered() const {
        std::vector<std::string> out;
        for (const auto& evaluation : page_.evaluations) {
            for (auto& script : scripts_in(evaluation.script))
                out.push_back(script);
        }
        return out;
    }

    SimulatedPage page_;
    std::shared_ptr<ScriptBatcher> batcher_ = ScriptBatcher::create(page_.effects());
};

TEST_F(ScriptBatcherTest, ALoneScriptGoesAtOnceAsItIs) {
    batcher_->commit();
    batcher_->queue("answer(1)");
    page_.run();  // the clock has not moved
    ASSERT_EQ(page_.evaluations.size(), 1U);
    EXPECT_EQ(page_.evaluations[0].script, "answer(1)");

    // The next lone script waits for the page to run the first, then goes without waiting for the clock.
    batcher_->queue("answer(2)");
    page_.run();
    EXPECT_EQ(page_.evaluations.size(), 1U);
    page_.finish();
    ASSERT_EQ(page_.evaluations.size(), 2U);
    EXPECT_EQ(page_.evaluations[1].script, "answer(2)");
    EXPECT_FALSE(page_.has_timers());
}

TEST_F(ScriptBatcherTest, ABurstGoesInBatchesOfAtMost200InOrderWithNothingLost) {
    const struct {
        int scripts;
        std::vector<std::size_t> batches;
    } cases[] = {
        {2, {2}},
        {200, {200}},
        {201, {200, 1}},
        {450, {200, 200, 50}},
        {3000, std::vector<std::size_t>(15, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scripts);
        SimulatedPage page;
        auto batcher = ScriptBatcher::create(page.effects());
        batcher->commit();
        const auto sent = numbered(0, c.scripts);
        for (const auto& script : sent)
            batcher->queue(script);
        std::vector<std::string> seen;
        std::vector<std::size_t> sizes;
        for (int turn = 0; turn < 1000 && seen.size() < sent.size(); ++turn) {
            page.advance(1000);
            if (page.running() == 0)
                continue;
            const auto scripts = scripts_in(page.evaluations.back().script);
            sizes.push_back(scripts.size());
            seen.insert(seen.end(), scripts.begin(), scripts.end());
            page.finish();
        }
        EXPECT_EQ(sizes, c.batches);
        EXPECT_EQ(seen, sent);
    }
}

TEST_F(ScriptBatcherTest, OneBatchIsWithThePageAtATime) {
    batcher_->commit();
    queue(numbered(0, 3));
    page_.run();
    ASSERT_EQ(page_.evaluations.size(), 1U);
    queue(numbered(3, 2));
    page_.advance(1'000'000);  // however long the page takes
    EXPECT_EQ(page_.evaluations.size(), 1U);
    page_.finish();
    ASSERT_EQ(page_.evaluations.size(), 2U);
    EXPECT_EQ(delivered(), numbered(0, 5));
}

TEST_F(ScriptBatcherTest, TheNextBatchStartsNoSoonerThan5msAfterABatchOfSeveral) {
    const struct {
        std::int64_t page_takes_us;  // from the batch's start to the page's end of it
        std::int64_t next_after_us;  // the next batch's start after the first's
    } cases[] = {{0, 5000}, {1000, 5000}, {1500, 5500}, {4999, 5999}, {5000, 5000}, {8000, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page_takes_us);
        SimulatedPage page;
        auto batcher = ScriptBatcher::create(page.effects());
        batcher->commit();
        batcher->queue("a()");
        batcher->queue("b()");
        page.run();
        ASSERT_EQ(page.evaluations.size(), 1U);
        batcher->queue("c()");
        page.advance(c.page_takes_us);
        page.finish();
        // The clock moves in steps of 100 us, and timers round up to whole milliseconds.
        while (page.evaluations.size() < 2 && page.now_us < page.evaluations[0].at_us + 20'000)
            page.advance(100);
        ASSERT_EQ(page.evaluations.size(), 2U);
        const auto gap = page.evaluations[1].at_us - page.evaluations[0].at_us;
        EXPECT_GE(gap, 5000);
        EXPECT_EQ(gap, c.next_after_us);
    }
}

TEST_F(ScriptBatcherTest, ScriptsBeforeTheCommitWaitAndGoAfterWhatWasQueued) {
    queue({"early(1)", "early(2)"});
    page_.advance(1'000'000);
    EXPECT_TRUE(page_.evaluations.empty());
    batcher_->commit();
    page_.run();
    ASSERT_EQ(page_.evaluations.size(), 1U);
    EXPECT_EQ(scripts_in(page_.evaluations[0].script), (std::vector<std::string>{"early(1)", "early(2)"}));

    // The next document: what was queued for the old one still goes first, then what waited for the new one.
    queue({"queued(1)", "queued(2)"});  // held back by the batch with the page
    batcher_->load_started();
    page_.drop_document();
    EXPECT_FALSE(batcher_->committed());
    queue({"waited(1)", "waited(2)"});
    page_.advance(1'000'000);
    batcher_->commit();
    page_.advance(10'000);
    ASSERT_EQ(page_.evaluations.size(), 2U);
    EXPECT_EQ(scripts_in(page_.evaluations[1].script),
              (std::vector<std::string>{"queued(1)", "queued(2)", "waited(1)", "waited(2)"}));
}

TEST_F(ScriptBatcherTest, ANewCommitReleasesABatchHeldByTheOldDocument) {
    batcher_->commit();
    queue({"old(1)", "old(2)"});
    page_.run();
    ASSERT_EQ(page_.evaluations.size(), 1U);
    batcher_->load_started();
    auto late_ends = page_.drop_document();
    batcher_->queue("new(1)");
    batcher_->commit();  // the old document has not reported its batch done
    page_.advance(10'000);
    ASSERT_EQ(page_.evaluations.size(), 2U);
    EXPECT_EQ(page_.evaluations[1].script, "new(1)");

    // The old batch's late end does not let a batch go beside the one with the new document.
    ASSERT_EQ(late_ends.size(), 1U);
    late_ends[0]();
    batcher_->queue("new(2)");
    page_.advance(10'000);
    EXPECT_EQ(page_.evaluations.size(), 2U);
    page_.finish();
    ASSERT_EQ(page_.evaluations.size(), 3U);
    EXPECT_EQ(page_.evaluations[2].script, "new(2)");
}

TEST_F(ScriptBatcherTest, EachScriptOfABatchKeepsItsOwnError) {
    batcher_->commit();
    queue({"throw 1", "ok()"});
    page_.run();
    ASSERT_EQ(page_.evaluations.size(), 1U);
    EXPECT_EQ(page_.evaluations[0].script,
              "try{throw 1}catch(e){console.error(e)}\ntry{ok()}catch(e){console.error(e)}\n");
}

TEST_F(ScriptBatcherTest, AClosedPageIsSentNothing) {
    batcher_->commit();
    queue(numbered(0, 3));
    page_.run();
    queue(numbered(3, 3));  // waiting behind the batch with the page
    batcher_->close();
    batcher_->queue("late()");
    batcher_->commit();
    page_.finish();
    page_.advance(1'000'000);
    EXPECT_EQ(page_.evaluations.size(), 1U);
}

TEST_F(ScriptBatcherTest, WhatItLeftBehindDoesNothingOnceItIsGone) {
    batcher_->commit();
    queue(numbered(0, 2));
    page_.run();
    batcher_->queue("next()");
    page_.finish();  // the next batch is due in 5 ms
    batcher_->queue("after()");
    page_.run();
    ASSERT_EQ(page_.evaluations.size(), 1U);
    batcher_.reset();
    page_.advance(1'000'000);
    EXPECT_EQ(page_.evaluations.size(), 1U);

    // A batch with the page when its window went.
    batcher_ = ScriptBatcher::create(page_.effects());
    batcher_->commit();
    batcher_->queue("last()");
    page_.run();
    ASSERT_EQ(page_.evaluations.size(), 2U);
    batcher_.reset();
    page_.finish();
    EXPECT_EQ(page_.evaluations.size(), 2U);
}

}  // namespace
}  // namespace ardenfell::shell
