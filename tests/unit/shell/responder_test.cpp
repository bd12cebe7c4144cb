/*
 * Tests that a Responder delivers only one answer. Eight threads race resolve against reject, and
 * copies of one responder share that single answer. A default-constructed responder ignores
 * answers and stays unanswered.
 */
#include "shell/responder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ardenfell::shell {
namespace {

TEST(Responder, AnswersOnceWhenManyThreadsRace) {
    // Fifty rounds give the race many chances to deliver twice.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deliveries{0};
        std::atomic<bool> last_ok{false};
        Responder responder([&](bool ok, const Json&) {
            last_ok = ok;
            ++deliveries;
        });
        std::vector<std::thread> threads;
        // Each thread spins until go is set, so all eight call resolve or reject at nearly the
        // same moment rather than one by one as they start.
        std::atomic<bool> go{false};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                if (i % 2) {
                    responder.resolve(Json(i));
                } else {
                    responder.reject(Json(i));
                }
            });
        }
        go = true;
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(deliveries.load(), 1);
        EXPECT_TRUE(responder.answered());
    }
}

TEST(Responder, CopiesShareTheOneAnswer) {
    int deliveries = 0;
    Json seen;
    Responder first([&](bool ok, const Json& value) {
        EXPECT_TRUE(ok);
        seen = value;
        ++deliveries;
    });
    Responder copy = first;
    copy.resolve(Json("a"));
    // The copy has already answered, so this reject is dropped, and the handler, which expects ok
    // to be true, never sees false.
    first.reject(Json("b"));
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(seen, Json("a"));
    EXPECT_TRUE(first.answered());
}

TEST(Responder, EmptyResponderIgnoresAnswers) {
    Responder none;
    none.resolve(Json(1));
    EXPECT_FALSE(none.answered());
}

}  // namespace
}  // namespace ardenfell::shell
