// The command registry of FinderMenuSync: one registration (item(_:_:), which also
// makes the item and, once 256 are held, evicts the oldest) and one lookup by tag
// (which copies the command out), alone and with 8 threads at once on one instance.
#include <cstdint>
#include <memory>

#include "bench/bench_figures.h"
#include "bench/finder_menu_sync_test_peer.h"
#include "extension/finder_menu_sync.h"
#include "platform/testing/test_platform.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane::bench {

namespace {

constexpr std::int64_t held = 256;

// One instance for every registry benchmark, threads included, with the registry full
// from the start so that every registration also evicts.
struct RegistryContext {
  RegistryContext() {
    FinderMenuSyncTestPeer peer(sync);
    for (std::int64_t i = 0; i < held; ++i) {
      peer.registerHost("Go to Folder…", FinderContextMenuRequest::goToFolder());
    }
  }
  testing::TestPlatform test;
  FinderMenuSync sync{test.platform};
};

RegistryContext& context() {
  static RegistryContext* const shared = new RegistryContext();
  return *shared;
}

void registerBenchmark(benchmark::State& state) {
  FinderMenuSyncTestPeer peer(context().sync);
  for (auto _ : state) {
    std::shared_ptr<MenuItem> item =
        peer.registerHost("Go to Folder…", FinderContextMenuRequest::goToFolder());
    benchmark::DoNotOptimize(item);
  }
}

void lookupBenchmark(benchmark::State& state) {
  FinderMenuSyncTestPeer peer(context().sync);
  // No registration runs meanwhile, so the newest 256 tags stay registered.
  const std::int64_t newest = peer.nextTag();
  std::int64_t step = std::int64_t{state.thread_index()} * 31;
  for (auto _ : state) {
    const bool found = peer.lookup(newest - step % held);
    ++step;
    if (!found) {
      state.SkipWithError("a registered tag was not found");
      break;
    }
  }
}

}  // namespace

void registerRegistryBenchmarks() {
  context();
  repeated(benchmark::RegisterBenchmark(names::registerAlone, registerBenchmark), 0.05);
  repeated(benchmark::RegisterBenchmark(names::lookupAlone, lookupBenchmark), 0.05);
  // Named here: Google Benchmark would append "/threads:8/real_time" itself.
  repeated(benchmark::RegisterBenchmark("registry/register", registerBenchmark)
               ->Threads(8)
               ->UseRealTime(),
           0.05);
  repeated(
      benchmark::RegisterBenchmark("registry/lookup", lookupBenchmark)->Threads(8)->UseRealTime(),
      0.05);
}

}  // namespace orvane::bench
