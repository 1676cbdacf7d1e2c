// AllocationCounter: counts what operator new hands out while counting is on. The
// bench program replaces the global operator new and delete (allocation_counter.cc);
// each block counts at the size the allocator really reserved for it
// (malloc_usable_size), so the figures include the rounding of small blocks.
//
// Counting is process-wide and meant for one thread at a time: turn it on, run the
// code whose retained memory is wanted, turn it off. Blocks made before counting
// started and freed while it runs are subtracted all the same, so keep such frees out
// of the counted stretch.
#pragma once

#include <cstdint>

namespace orvane::bench::AllocationCounter {

struct Totals {
  std::int64_t liveBytes = 0;   // made minus freed while counting, in bytes
  std::int64_t liveBlocks = 0;  // made minus freed while counting
  std::int64_t made = 0;        // blocks made while counting
};

// Resets the totals and starts counting.
void start();
// Stops counting and gives the totals.
Totals stop();

}  // namespace orvane::bench::AllocationCounter
