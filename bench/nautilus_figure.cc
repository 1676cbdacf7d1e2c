// The GNOME Files module timed by the Nautilus loader tool (tests/hosts/nautilus), in a
// process of its own with this run's home: the background menu of a folder, with the
// shared configuration's 16 favourites. The loader loads the module as Nautilus does,
// asks once (which fills the workspace's caches), then times the menu providers.
#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/bench_figures.h"

namespace orvane::bench {

namespace {

constexpr int rounds = 5;
constexpr int timedCalls = 4000;     // per round
constexpr int memoryCalls = 100000;  // of the module, for its resident memory
constexpr int itemsCalls = 50;       // per round, of the items menus of 1 and 10,000 files

std::string definedPath(const char* path) { return path ? path : ""; }

#ifdef ORVANE_BENCH_NAUTILUS_LOADER
const char* const loaderPath = ORVANE_BENCH_NAUTILUS_LOADER;
const char* const modulePath = ORVANE_BENCH_NAUTILUS_MODULE;
const char* const referencePath = ORVANE_BENCH_REFERENCE_MODULE;
const char* const appBundlePath = ORVANE_BENCH_APP_BUNDLE;
#else
const char* const loaderPath = nullptr;
const char* const modulePath = nullptr;
const char* const referencePath = nullptr;
const char* const appBundlePath = nullptr;
#endif

bool isFile(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// The first line that says something, shortened to fit the table.
std::string firstLine(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \n");
  if (start == std::string::npos) return "(no message)";
  std::string line = text.substr(start, text.find('\n', start) - start);
  if (line.size() > 160) line = line.substr(0, 157) + "...";
  return line;
}

// What one run of the loader reports: its timing and the module's resident memory.
struct LoaderRun {
  double median = 0;
  double p99 = 0;
  int calls = 0;
  long residentBefore = 0;
  long residentAfter = 0;
};
// One run of the loader on module: `calls` timed menus, with no selection the folder's
// background menu, else the items menu of the first `selection` files. False with why
// in problem when it did not run or printed no timing.
bool runLoader(const std::string& loader, const std::string& module, const std::string& appBundle,
               int calls, LoaderRun& run, std::string& problem, std::size_t selection = 0) {
  const std::string count = std::to_string(calls);
  std::vector<std::string> argv = {loader, module, "--quiet", "--repeat", count};
  if (selection == 0) {
    argv.push_back("--background");
    argv.push_back(BenchEnvironment::shared().folder().string());
  } else {
    for (const URL& url : BenchEnvironment::shared().selection(selection)) {
      argv.push_back(url.path());
    }
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (std::string& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  // This process's HOME and XDG variables already point at the run's home.
  gchar** environment = g_get_environ();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    environment = g_environ_unsetenv(environment, name);
  }
  environment = g_environ_setenv(environment, "ORVANE_APP_BUNDLE", appBundle.c_str(), TRUE);

  gchar* out = nullptr;
  gchar* err = nullptr;
  GError* error = nullptr;
  int status = 0;
  const bool ran = g_spawn_sync(nullptr, arguments.data(), environment, G_SPAWN_DEFAULT, nullptr,
                                nullptr, &out, &err, &status, &error);
  g_strfreev(environment);
  const std::string output = out ? out : "";
  const std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  if (!ran) {
    problem = "the loader could not be started: " + std::string(error ? error->message : "?");
    if (error) g_error_free(error);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !errors.empty()) {
    problem = "the loader failed on " + module + ": " + firstLine(errors.empty() ? output : errors);
    return false;
  }
  const std::size_t line = output.rfind("timing ");
  if (line == std::string::npos ||
      std::sscanf(output.c_str() + line, "timing calls=%d median_us=%lf p99_us=%lf", &run.calls,
                  &run.median, &run.p99) != 3) {
    problem = "the loader printed no timing line";
    return false;
  }
  const std::size_t memory = output.rfind("memory ");
  if (memory != std::string::npos) {
    std::sscanf(output.c_str() + memory, "memory rss_before_kb=%ld rss_after_kb=%ld",
                &run.residentBefore, &run.residentAfter);
  }
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

LoaderFigure measureNautilusModule() {
  LoaderFigure figure;
  const std::string loader = definedPath(loaderPath);
  const std::string module = definedPath(modulePath);
  const std::string appBundle = definedPath(appBundlePath);
  if (loader.empty()) {
    figure.note =
        "the build has no Nautilus loader (configure with the GNOME Files module and "
        "the tests)";
    return figure;
  }
  const std::string reference = definedPath(referencePath);
  for (const std::string& needed : {loader, module, reference}) {
    if (!isFile(needed)) {
      figure.note = needed +
                    " is not built (cmake --build <dir> --target orvane-nautilus "
                    "orvane-nautilus-loader orvane-bench-reference-nautilus)";
      return figure;
    }
  }
  std::error_code ignored;
  if (!std::filesystem::is_directory(appBundle + "/Contents/PlugIns/OrvaneFinderSync.appex",
                                     ignored)) {
    figure.note = appBundle + " holds no built extension (target orvane_finder_sync)";
    return figure;
  }

  // Interleaved, so that the machine's load weighs on both alike.
  std::vector<double> moduleMedians, referenceMedians, tails;
  for (int round = 0; round < rounds; ++round) {
    LoaderRun run;
    if (!runLoader(loader, reference, appBundle, timedCalls, run, figure.note)) return figure;
    referenceMedians.push_back(run.median);
    if (!runLoader(loader, module, appBundle, timedCalls, run, figure.note)) return figure;
    moduleMedians.push_back(run.median);
    tails.push_back(run.p99);
  }
  // The items menu of one file and of 10,000, in turn: what each further file costs.
  std::vector<double> perFile;
  for (int round = 0; round < rounds; ++round) {
    LoaderRun one;
    LoaderRun many;
    if (!runLoader(loader, module, appBundle, itemsCalls, one, figure.note, 1) ||
        !runLoader(loader, module, appBundle, itemsCalls, many, figure.note,
                   BenchEnvironment::largestSelection)) {
      return figure;
    }
    perFile.push_back((many.median - one.median) /
                      static_cast<double>(BenchEnvironment::largestSelection - 1));
  }
  figure.itemsPerFileMicroseconds = median(perFile);
  LoaderRun memory;
  if (!runLoader(loader, module, appBundle, memoryCalls, memory, figure.note)) return figure;
  figure.medianMicroseconds = median(moduleMedians);
  figure.referenceMedianMicroseconds = median(referenceMedians);
  figure.p99Microseconds = median(tails);
  figure.rounds = rounds;
  figure.calls = timedCalls;
  figure.memoryCalls = memory.calls;
  figure.residentBeforeKilobytes = memory.residentBefore;
  figure.residentAfterKilobytes = memory.residentAfter;
  figure.available = true;
  figure.note = "orvane-nautilus-loader --background";
  return figure;
}

}  // namespace orvane::bench
