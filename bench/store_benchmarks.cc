// Saving the configuration through the real file store in a folder of its own: the
// unchanged record (loaded, compared, nothing written) against a changed one (merged
// under the lock, written to a temporary file, fsync, rename, fsync of the folder).
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bench/bench_environment.h"
#include "bench/bench_figures.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_settings.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::bench {

namespace {

// Empty until an unchanged-save run reaches its last line. Each such run overwrites it, so it
// holds the latest answer; a run whose first save fails leaves it as it was.
std::optional<bool> wroteNothing;

std::filesystem::path storeFolder() { return BenchEnvironment::shared().root() / "save-store"; }

// Tells whether a file was replaced or rewritten: a rename over it brings in another inode, and a
// write in place moves the modification time, compared down to the nanosecond.
struct FileState {
  bool exists = false;
  ino_t inode = 0;
  timespec modified{};
  friend bool operator==(const FileState& a, const FileState& b) {
    return a.exists == b.exists && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// A failed stat gives the default state, so two missing files compare equal.
FileState stateOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {true, status.st_ino, status.st_mtim};
}

void saveUnchangedBenchmark(benchmark::State& state) {
  FilePreferences preferences(storeFolder());
  const FinderContextMenuSettings settings(true, BenchEnvironment::shared().favorites());
  // Saved once outside the timed loop, so that the record is already stored with "en" whatever an
  // earlier run left in the folder.
  if (!FinderContextMenuStore::save(settings, "en", FinderContextMenuStore::preferenceDomain,
                                    preferences)) {
    state.SkipWithError("the first save failed");
    return;
  }
  const auto file =
      storeFolder() / (std::string(FinderContextMenuStore::preferenceDomain) + ".plist");
  const FileState before = stateOf(file);
  for (auto _ : state) {
    const bool saved = FinderContextMenuStore::save(
        settings, "en", FinderContextMenuStore::preferenceDomain, preferences);
    if (!saved) {
      state.SkipWithError("an unchanged save failed");
      break;
    }
  }
  // Without the check on `before.exists`, a file missing both times would count as untouched.
  wroteNothing = before.exists && stateOf(file) == before;
}

void saveChangedBenchmark(benchmark::State& state) {
  FilePreferences preferences(storeFolder());
  const FinderContextMenuSettings settings(true, BenchEnvironment::shared().favorites());
  bool chinese = false;
  for (auto _ : state) {
    // Flipping first makes a run save "zh-Hans", "en", "zh-Hans" and so on, each differing from
    // the save before it in language alone.
    chinese = !chinese;
    const bool saved =
        FinderContextMenuStore::save(settings, chinese ? "zh-Hans" : "en",
                                     FinderContextMenuStore::preferenceDomain, preferences);
    if (!saved) {
      state.SkipWithError("a changed save failed");
      break;
    }
  }
}

}  // namespace

void registerStoreBenchmarks() {
  repeated(benchmark::RegisterBenchmark(names::saveUnchanged, saveUnchangedBenchmark));
  repeated(benchmark::RegisterBenchmark(names::saveChanged, saveChangedBenchmark));
}

// To be read after the benchmarks have run: registering them sets nothing, and the result stays
// empty if the unchanged one is filtered out.
std::optional<bool> unchangedSaveWroteNothing() { return wroteNothing; }

}  // namespace orvane::bench
