// Lock: plays NSLock, a plain, non-recursive lock for short critical sections. Taking
// and releasing a free lock is one atomic operation each, with no call into the C
// library; a thread that finds the lock held spins briefly, then sleeps on the lock's
// word (std::atomic::wait, a futex on Linux) until the holder releases it. Meets the
// Lockable requirements, so std::lock_guard and std::unique_lock work with it.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvane {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() {
    std::uint32_t expected = unlocked;
    if (state_.compare_exchange_strong(expected, locked, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
    lockContended();
  }
  bool try_lock() {
    std::uint32_t expected = unlocked;
    return state_.compare_exchange_strong(expected, locked, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() {
    // Only a lock that someone may be sleeping on wakes a sleeper.
    if (state_.exchange(unlocked, std::memory_order_release) == contended) state_.notify_one();
  }

 private:
  // Free; held with no thread asleep on it; held, and a thread may be asleep on it.
  static constexpr std::uint32_t unlocked = 0;
  static constexpr std::uint32_t locked = 1;
  static constexpr std::uint32_t contended = 2;

  void lockContended();

  std::atomic<std::uint32_t> state_{unlocked};
};

}  // namespace orvane
