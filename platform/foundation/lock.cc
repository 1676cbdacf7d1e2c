#include "platform/foundation/lock.h"

namespace orvane {

void Lock::lockContended() {
  // A holder keeps the lock for a few hundred instructions at most: a short spin
  // usually sees it released without going to sleep.
  for (int spin = 0; spin < 64; ++spin) {
    std::uint32_t expected = unlocked;
    if (state_.load(std::memory_order_relaxed) == unlocked &&
        state_.compare_exchange_weak(expected, locked, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Marked contended before sleeping, so that the holder's unlock wakes a sleeper. A
  // thread that takes the lock this way holds it as contended, which costs at most one
  // needless wake-up.
  while (state_.exchange(contended, std::memory_order_acquire) != unlocked) {
    state_.wait(contended, std::memory_order_relaxed);
  }
}

}  // namespace orvane
