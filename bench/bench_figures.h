// The benchmarks of one run of orvane-bench, and the figures measured outside Google
// Benchmark's loop (retained memory, the GNOME Files module). bench_main.cc gathers
// them into one table of figures and targets.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::bench {

// How every benchmark of the run is repeated: its figure is the median of the
// repetitions' means. With --quick (a check that everything runs, under a sanitizer
// for example), once and briefly.
benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b,
                                         double minimumSeconds = 0.1);
// How a benchmark of whole processes is repeated: one run a repetition, timed by hand
// from spawn to exit, its figure the median of many runs (one with --quick or --once).
benchmark::internal::Benchmark* wholeProcesses(benchmark::internal::Benchmark* b);

// Benchmark names, as bench_main.cc looks their medians up.
namespace names {
inline constexpr const char* floor = "floor/open-read-close";
inline constexpr const char* load = "store/load";
inline constexpr const char* menuContainer = "menu/container/16-favorites";
inline constexpr const char* menuItemsPrefix = "menu/items/n:";  // followed by n
inline constexpr const char* buildPrefix = "request/url/";       // followed by the case
inline constexpr const char* parsePrefix = "request/fromURL/";   // followed by the case
inline constexpr const char* parseTextTerminal = "request/parse-text+fromURL/openTerminal";
inline constexpr const char* saveUnchanged = "store/save/unchanged";
inline constexpr const char* saveChanged = "store/save/changed";
inline constexpr const char* registerAlone = "registry/register";
inline constexpr const char* lookupAlone = "registry/lookup";
inline constexpr const char* registerContended = "registry/register/threads:8";
inline constexpr const char* lookupContended = "registry/lookup/threads:8";
inline constexpr const char* processMenu = "process/orvane-menu-container";
inline constexpr const char* processStatus = "process/orvane-status";
}  // namespace names

// The counters of the whole-process benchmarks: gio info's time beside the process's
// (µs), and the process's time over gio info's.
namespace counters {
inline constexpr const char* gioMicroseconds = "gio_us";
inline constexpr const char* ratio = "ratio";
}  // namespace counters

// The request cases measured, in table order.
inline constexpr const char* requestCases[] = {"launchFavorite",       "openTerminal",
                                               "showHiddenFiles-true", "showHiddenFiles-false",
                                               "goToFolder",           "goToFolder+directory"};

void registerMenuBenchmarks();
void registerRequestBenchmarks();
void registerStoreBenchmarks();
void registerRegistryBenchmarks();
void registerProcessBenchmarks();

// Why the whole-process figures of orvane, or the gio unit they are measured in, cannot
// be measured in this build or on this machine; "" when they can.
std::string orvaneProblem();
std::string gioProblem();

// Whether the store's unchanged saves left the domain's file untouched (same inode and
// modification time); known once the unchanged-save benchmark has run.
std::optional<bool> unchangedSaveWroteNothing();

struct MemoryFigure {
  std::int64_t retainedBytes = 0;
  std::int64_t retainedBlocks = 0;
  std::int64_t retainedURLs = 0;   // the URLs the registry's copy commands hold
  std::int64_t registered = 0;     // commands the registry holds (the 256 newest)
  std::int64_t registrations = 0;  // commands registered by the 50 menus
  std::int64_t mallinfoBytes = 0;  // the same stretch as glibc's allocator saw it
  std::string problem;             // why it could not be measured, or empty
};
// 50 items menus over 10,000 selected files each, built one after the other by one
// instance; what stays allocated once the menus themselves are gone. With 16
// favourites a menu registers 21 commands, so the registry's 256 newest hold the copy
// commands of the last 12 menus.
MemoryFigure measureRetainedMemory();

struct LoaderFigure {
  bool available = false;
  // Medians over the rounds, each round's figure the median of its calls: the module,
  // and the reference module that returns the same items as constants, taken in turn.
  double medianMicroseconds = 0;
  double referenceMedianMicroseconds = 0;
  double p99Microseconds = 0;
  int rounds = 0;
  int calls = 0;                        // per round
  int memoryCalls = 0;                  // of the module's run for resident memory
  double itemsPerFileMicroseconds = 0;  // the items menu: each file above the first
  long residentBeforeKilobytes = 0;     // the loader's resident memory before those calls
  long residentAfterKilobytes = 0;      // and after them
  std::string note;                     // why it is unavailable, or how it was run
};
// The GNOME Files module's background menu with 16 favourites, timed by the Nautilus
// loader tool in processes of their own, in turn with the reference module.
LoaderFigure measureNautilusModule();

}  // namespace orvane::bench
