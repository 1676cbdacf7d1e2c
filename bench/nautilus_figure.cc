// The GNOME Files module timed by the Nautilus loader tool (tests/hosts/nautilus), in a
// process of its own with this run's home: the background menu of a folder, with the
// shared configuration's 16 favourites. The loader loads the module as Nautilus does,
// asks once (which fills the workspace's caches), then times the menu providers.
#include <glib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_environment.h"
#include "bench/bench_figures.h"

namespace orvane::bench {

namespace {

constexpr int timedCalls = 2000;

std::string definedPath(const char* path) { return path ? path : ""; }

#ifdef ORVANE_BENCH_NAUTILUS_LOADER
const char* const loaderPath = ORVANE_BENCH_NAUTILUS_LOADER;
const char* const modulePath = ORVANE_BENCH_NAUTILUS_MODULE;
const char* const appBundlePath = ORVANE_BENCH_APP_BUNDLE;
#else
const char* const loaderPath = nullptr;
const char* const modulePath = nullptr;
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
  for (const std::string& needed : {loader, module}) {
    if (!isFile(needed)) {
      figure.note = needed +
                    " is not built (cmake --build <dir> --target orvane-nautilus "
                    "orvane-nautilus-loader)";
      return figure;
    }
  }
  std::error_code ignored;
  if (!std::filesystem::is_directory(appBundle + "/Contents/PlugIns/OrvaneFinderSync.appex",
                                     ignored)) {
    figure.note = appBundle + " holds no built extension (target orvane_finder_sync)";
    return figure;
  }

  const std::string folder = BenchEnvironment::shared().folder().string();
  const std::string calls = std::to_string(timedCalls);
  std::vector<std::string> argv = {loader,     module, "--background", "--quiet",
                                   "--repeat", calls,  folder};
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
    figure.note = "the loader could not be started: " + std::string(error ? error->message : "?");
    if (error) g_error_free(error);
    return figure;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !errors.empty()) {
    figure.note = "the loader failed: " + firstLine(errors.empty() ? output : errors);
    return figure;
  }
  const std::size_t line = output.rfind("timing ");
  if (line == std::string::npos ||
      std::sscanf(output.c_str() + line, "timing calls=%d median_us=%lf p99_us=%lf", &figure.calls,
                  &figure.medianMicroseconds, &figure.p99Microseconds) != 3) {
    figure.note = "the loader printed no timing line";
    return figure;
  }
  const std::size_t memory = output.rfind("memory ");
  if (memory != std::string::npos) {
    std::sscanf(output.c_str() + memory, "memory rss_before_kb=%ld rss_after_kb=%ld",
                &figure.residentBeforeKilobytes, &figure.residentAfterKilobytes);
  }
  figure.available = true;
  figure.note = "orvane-nautilus-loader --background --repeat " + calls;
  return figure;
}

}  // namespace orvane::bench
