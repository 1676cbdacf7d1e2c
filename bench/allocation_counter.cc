/*
 * Replaces the global operator new and delete so that memory use can be measured. The new forms
 * all end in allocate and the delete forms in release, which update three atomic totals while the
 * counting flag is set; start zeroes the totals and sets the flag, stop clears it and reads them.
 * Blocks come from malloc or aligned_alloc, and free takes either, which is why a single release
 * serves every delete.
 */
#include "bench/allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace orvane::bench::AllocationCounter {

namespace {

// Read on every allocation, written only at start and stop, so threads that allocate
// while counting is off share the cache line without contention.
std::atomic<bool> counting{false};
// Signed, because freeing blocks made before counting began can take the live totals below zero.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> liveBlocks{0};
// Not lowered by frees: three blocks made and two of them freed give made 3 and liveBlocks 1.
std::atomic<std::int64_t> made{0};

}  // namespace

// The flag is set last, so that no allocation counted in this run is wiped by the zeroing.
void start() {
  liveBytes = 0;
  liveBlocks = 0;
  made = 0;
  counting.store(true);
}

// Counting ends before the totals are read. They are three separate loads, which belong together
// only if no other thread is still inside an operator.
Totals stop() {
  counting.store(false);
  return {liveBytes.load(), liveBlocks.load(), made.load()};
}

namespace internal {

// Inlined into every operator: with counting off, the bench's operators cost what the
// standard library's do, a test and a call to malloc or free, so that they do not
// weigh on the timed figures.
[[gnu::always_inline]] inline void* allocate(std::size_t size, std::size_t alignment,
                                             bool mayFail) {
  // operator new must give a non-null pointer even for size 0, whereas malloc(0) may return null,
  // which would look like a failure here.
  if (size == 0) size = 1;
  // Unaligned forms pass 0 and so take the malloc branch. For aligned_alloc the size is rounded up
  // to a multiple of the alignment: 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
  void* block = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__
                    ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                    : std::malloc(size);
  // The nothrow operators are noexcept, so an exception from here would end the program; they pass
  // mayFail and get null instead.
  if (!block) {
    if (mayFail) return nullptr;
    throw std::bad_alloc();
  }
  if (counting.load(std::memory_order_relaxed)) [[unlikely]] {
    liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)),
                        std::memory_order_relaxed);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    made.fetch_add(1, std::memory_order_relaxed);
  }
  return block;
}

[[gnu::always_inline]] inline void release(void* block) noexcept {
  // Deleting null is allowed and must do nothing; without this test it would lower liveBlocks.
  if (!block) return;
  if (counting.load(std::memory_order_relaxed)) [[unlikely]] {
    // The size has to be asked for before free, after which the block may no longer be touched. It
    // is the same measure that allocate added, so a block made and freed while counting cancels
    // out.
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)),
                        std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(block);
}

}  // namespace internal
}  // namespace orvane::bench::AllocationCounter

namespace counter = orvane::bench::AllocationCounter::internal;

void* operator new(std::size_t size) { return counter::allocate(size, 0, false); }
void* operator new[](std::size_t size) { return counter::allocate(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counter::allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counter::allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counter::allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counter::allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counter::allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counter::allocate(size, static_cast<std::size_t>(alignment), true);
}

void operator delete(void* block) noexcept { counter::release(block); }
void operator delete[](void* block) noexcept { counter::release(block); }
// The size given by the sized forms is not needed, since release asks the allocator.
void operator delete(void* block, std::size_t) noexcept { counter::release(block); }
void operator delete[](void* block, std::size_t) noexcept { counter::release(block); }
// A nothrow new expression calls the nothrow forms of delete when the constructor throws, so they
// have to free and count like the others.
void operator delete(void* block, const std::nothrow_t&) noexcept { counter::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { counter::release(block); }
void operator delete(void* block, std::align_val_t) noexcept { counter::release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { counter::release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  counter::release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  counter::release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  counter::release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  counter::release(block);
}
