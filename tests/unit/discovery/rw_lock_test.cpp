/*
 * Tests RwLock as a reader/writer lock: it allows many shared holders or one exclusive holder,
 * puts a waiting writer ahead of new readers, and becomes poisoned when an exclusive guard is
 * dropped without unlock(). Guards convert to bool, carry message() and expose unlock().
 * shared_holders(), waiting_writers() and poisoned() let the tests observe the state. The checks
 * across threads rely on short sleeps.
 */
#include "app/discovery/rw_lock.hpp"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace ardenfell::app::discovery {
namespace {

using namespace std::chrono_literals;

// Polls 500 times at 2 ms intervals, roughly one second, for a state that another thread sets.
template <typename Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 500; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(RwLock, ManySharedHoldersOrOneExclusive) {
    RwLock lock("L");
    auto a = lock.lock_shared();
    auto b = lock.lock_shared();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(lock.shared_holders(), 2u);

    // The writer runs on its own thread. The 50 ms timeout below shows that it stays blocked while
    // both shared guards are held.
    auto writer = std::async(std::launch::async, [&] {
        auto exclusive = lock.lock_exclusive();
        // This check runs inside the exclusive hold, so it proves that every reader has left.
        bool alone = lock.shared_holders() == 0;
        exclusive->unlock();
        return alone;
    });
    EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout);
    a->unlock();
    b->unlock();
    EXPECT_TRUE(writer.get());
}

TEST(RwLock, WaitingWriterGoesBeforeNewReaders) {
    RwLock lock("L");
    auto held = lock.lock_shared();
    std::atomic<int> order{0};
    int writer_turn = 0, reader_turn = 0;

    std::thread writer([&] {
        auto exclusive = lock.lock_exclusive();
        writer_turn = ++order;
        std::this_thread::sleep_for(20ms);
        exclusive->unlock();
    });
    // The reader starts only once the writer is counted as waiting. Otherwise the reader could win
    // by starting first, and the order check would prove nothing.
    ASSERT_TRUE(eventually([&] { return lock.waiting_writers() == 1; }));
    std::thread reader([&] {
        auto shared = lock.lock_shared();
        reader_turn = ++order;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(order.load(), 0);  // the new reader waits behind the writer although a reader holds the lock
    held->unlock();
    writer.join();
    reader.join();
    // The writer takes turn 1 as soon as the original reader lets go. The reader that arrived
    // later takes turn 2.
    EXPECT_EQ(writer_turn, 1);
    EXPECT_EQ(reader_turn, 2);
}

TEST(RwLock, ExclusiveHolderThatStopsWithoutUnlockingPoisonsIt) {
    RwLock lock("MDNS_DAEMON");
    {
        auto exclusive = lock.lock_exclusive();
        ASSERT_TRUE(exclusive);
    }  // left without unlock(): a failure
    EXPECT_TRUE(lock.poisoned());
    auto shared = lock.lock_shared();
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.message(), "the lock of MDNS_DAEMON is poisoned");
    EXPECT_FALSE(lock.lock_exclusive());
}

// Dropping a shared guard without unlock() leaves the lock usable, and so does an exclusive guard
// that was unlocked.
TEST(RwLock, SharedHolderNeverPoisonsAndUnlockedWriterNeither) {
    RwLock lock("L");
    { auto shared = lock.lock_shared(); }
    {
        auto exclusive = lock.lock_exclusive();
        exclusive->unlock();
    }
    EXPECT_FALSE(lock.poisoned());
    EXPECT_TRUE(lock.lock_shared());
}

TEST(RwLock, RequestsWaitingWhenTheLockIsPoisonedFail) {
    RwLock lock("L");
    std::promise<void> acquired, release;
    std::thread holder([&] {
        auto exclusive = lock.lock_exclusive();
        acquired.set_value();
        release.get_future().wait();
    });  // its guard is dropped without unlock
    acquired.get_future().wait();
    auto reader = std::async(std::launch::async, [&] { return lock.lock_shared().ok(); });
    auto writer = std::async(std::launch::async, [&] { return lock.lock_exclusive().ok(); });
    // The 30 ms pause lets both requests start waiting before the holder drops its guard. Both
    // must then fail instead of acquiring the lock.
    std::this_thread::sleep_for(30ms);
    release.set_value();
    holder.join();
    EXPECT_FALSE(reader.get());
    EXPECT_FALSE(writer.get());
}

}  // namespace
}  // namespace ardenfell::app::discovery
