// The menu as GNOME Files asks for it, through the real platform: the preference file
// read and decoded afresh on every call (FilePreferences, the shared domain read-only
// as in the extension) and the Linux workspace with its cached application lookups
// and icons. The floor is the least any reader of that file must do.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/bench_environment.h"
#include "bench/bench_figures.h"
#include "bench/finder_menu_sync_test_peer.h"
#include "extension/finder_menu_sync.h"
#include "platform/linux/linux_platform.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::bench {

namespace {

constexpr std::size_t retainedMenus = 50;

// The platform and instance that all menu benchmarks share, so that the workspace's
// caches are as warm as in a long-running GNOME Files. Never destroyed: the workspace
// must not go away while GLib may still call into it at exit.
struct LinuxMenuContext {
  static linux_platform::Options options() {
    linux_platform::Options result;
    result.readOnlyPreferenceDomains.insert(std::string(FinderContextMenuStore::preferenceDomain));
    result.dryRunOpen = [](const std::string&) {};
    return result;
  }

  LinuxMenuContext() : linux(options()), sync(linux.platform()) {}

  FinderSyncController& controller() { return linux.platform().finderSyncController; }
  // Finder's state for a menu: the folder targeted, with n files of it selected.
  void select(std::size_t n) {
    const BenchEnvironment& environment = BenchEnvironment::shared();
    controller().setTargetedURL(URL::fileURL(environment.folder().string(), true));
    controller().setSelectedItemURLs(environment.selection(n));
  }

  linux_platform::LinuxPlatform linux;
  FinderMenuSync sync;
};

LinuxMenuContext& context() {
  static LinuxMenuContext* const shared = new LinuxMenuContext();
  return *shared;
}

// The favourites submenu with an icon on every favourite, or the reason it is not.
std::string favoritesProblem(const std::shared_ptr<Menu>& menu) {
  if (!menu) return "no menu (is the configuration stored and switched on?)";
  if (menu->items().empty() || !menu->items().front()->submenu()) return "no favourites submenu";
  const auto& favorites = menu->items().front()->submenu()->items();
  if (favorites.size() != BenchEnvironment::favoriteCount) return "not 16 favourites";
  for (const auto& item : favorites) {
    if (!item->image()) return "a favourite without an icon";
  }
  return "";
}

void floorBenchmark(benchmark::State& state) {
  const std::string path = BenchEnvironment::shared().domainFile().string();
  std::array<char, 16384> buffer;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("the preference file cannot be opened");
      break;
    }
    std::size_t total = 0;
    ssize_t count = 0;
    while ((count = ::read(fd, buffer.data(), buffer.size())) > 0) {
      total += static_cast<std::size_t>(count);
    }
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
}

void loadBenchmark(benchmark::State& state) {
  Preferences& preferences = context().linux.platform().preferences;
  for (auto _ : state) {
    auto configuration =
        FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
    if (!configuration) {
      state.SkipWithError("no configuration loads");
      break;
    }
    benchmark::DoNotOptimize(configuration);
  }
}

// Builds menus of a kind until every command another benchmark left in the registry
// (copy commands of 10,000 files, say) has been evicted, so that none is destroyed in
// the timed loop: the benchmarks' repetitions run interleaved.
void fillRegistry(LinuxMenuContext& c, MenuKind kind) {
  for (std::size_t i = 0; i < FinderMenuSyncTestPeer::capacity(); ++i) {
    std::shared_ptr<Menu> menu = c.sync.menu(kind);
    benchmark::DoNotOptimize(menu);
  }
}

void containerMenuBenchmark(benchmark::State& state) {
  LinuxMenuContext& c = context();
  c.select(0);
  if (const std::string problem = favoritesProblem(c.sync.menu(menuKindContextualMenuForContainer));
      !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  fillRegistry(c, menuKindContextualMenuForContainer);
  for (auto _ : state) {
    std::shared_ptr<Menu> menu = c.sync.menu(menuKindContextualMenuForContainer);
    benchmark::DoNotOptimize(menu);
  }
}

void itemsMenuBenchmark(benchmark::State& state) {
  LinuxMenuContext& c = context();
  c.select(static_cast<std::size_t>(state.range(0)));
  if (const std::string problem = favoritesProblem(c.sync.menu(menuKindContextualMenuForItems));
      !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    std::shared_ptr<Menu> menu = c.sync.menu(menuKindContextualMenuForItems);
    benchmark::DoNotOptimize(menu);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

void registerMenuBenchmarks() {
  repeated(benchmark::RegisterBenchmark(names::floor, floorBenchmark));
  repeated(benchmark::RegisterBenchmark(names::load, loadBenchmark));
  repeated(benchmark::RegisterBenchmark(names::menuContainer, containerMenuBenchmark));
  for (const std::int64_t n : {1, 100, 10000}) {
    repeated(benchmark::RegisterBenchmark((names::menuItemsPrefix + std::to_string(n)).c_str(),
                                          itemsMenuBenchmark)
                 ->Arg(n),
             n > 100 ? 0.3 : 0.1);
  }
}

MemoryFigure measureRetainedMemory() {
  MemoryFigure figure;
  LinuxMenuContext& c = context();
  c.select(BenchEnvironment::largestSelection);
  // Warms the store's view and the workspace's caches, so that the counted stretch
  // holds only what the menus leave behind.
  if (const std::string problem = favoritesProblem(c.sync.menu(menuKindContextualMenuForItems));
      !problem.empty()) {
    figure.problem = problem;
    return figure;
  }

  FinderMenuSync sync(c.linux.platform());
  const auto before = ::mallinfo2().uordblks;
  AllocationCounter::start();
  for (std::size_t i = 0; i < retainedMenus; ++i) {
    if (!sync.menu(menuKindContextualMenuForItems)) {
      figure.problem = "an items menu was not built";
      break;
    }
  }
  const AllocationCounter::Totals totals = AllocationCounter::stop();
  const auto after = ::mallinfo2().uordblks;

  figure.retainedBytes = totals.liveBytes;
  figure.retainedBlocks = totals.liveBlocks;
  figure.mallinfoBytes = static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
  FinderMenuSyncTestPeer peer(sync);
  figure.retainedURLs = static_cast<std::int64_t>(peer.copiedURLCount());
  figure.registered = static_cast<std::int64_t>(peer.registeredCount());
  figure.registrations = peer.nextTag();
  if (figure.problem.empty() && figure.retainedURLs == 0) {
    figure.problem = "the registry holds no URLs to copy";
  }
  return figure;
}

}  // namespace orvane::bench
