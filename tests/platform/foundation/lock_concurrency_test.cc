#include "platform/foundation/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

TEST(LockTest, TryLockFailsWhileHeldAndSucceedsOnceReleased) {
  Lock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
  other.join();
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// Many threads update plain (non-atomic) data under the lock; a lost exclusion shows as
// a wrong total, or as a race under ThreadSanitizer.
TEST(LockTest, KeepsOutEveryOtherThreadUnderContention) {
  constexpr int threads = 8;
  constexpr int rounds = 20000;
  Lock lock;
  std::int64_t counter = 0;
  std::vector<std::int64_t> order;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        std::lock_guard guard(lock);
        const std::int64_t seen = counter;
        counter = seen + 1;
        if (i % 1000 == 0) order.push_back(seen);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(counter, std::int64_t{threads} * rounds);
  EXPECT_EQ(order.size(), static_cast<std::size_t>(threads * (rounds / 1000)));
}

// A thread that went to sleep on a held lock is woken by the release: the test would
// hang otherwise.
TEST(LockTest, WakesAThreadWaitingForTheLock) {
  Lock lock;
  lock.lock();
  std::atomic<bool> started{false};
  bool entered = false;
  std::thread waiter([&] {
    started = true;
    std::lock_guard guard(lock);
    entered = true;
  });
  while (!started) std::this_thread::yield();
  // Long enough for the waiter to pass its spin and sleep, most of the time.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  lock.unlock();
  waiter.join();
  std::lock_guard guard(lock);
  EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace orvane
