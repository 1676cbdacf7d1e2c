/*
 * Builds a throwaway folder tree for the benchmarks and points HOME and the XDG variables into it,
 * so that code following them stays away from the user's own files. The tree holds desktop
 * applications with their wrapper bundles, a set of empty files to select, and a saved
 * configuration that lists the applications as favourites. make does this once per process and has
 * to succeed before shared is used; a failed step throws. remove deletes the tree but not the
 * object.
 */
#include "bench/bench_environment.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <variant>

#include "platform/foundation/property_list.h"
#include "platform/linux/file_preferences.h"
#include "shared/configuration/finder_context_menu_settings.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::bench {

namespace fs = std::filesystem;

namespace {

// Set once build has succeeded, so a non-null value means a complete environment. Nothing here
// deletes the object.
BenchEnvironment* made = nullptr;

// The stream is closed before it is tested, because a write error may show only when the buffer is
// flushed. The one test also covers a file that could not be opened.
void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Makes missing parents too and accepts a folder that exists already.
void makeFolders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) throw std::runtime_error("cannot make " + path.string() + ": " + error.message());
}

// The 1 replaces a value that is already set, for the whole process. setenv copies the text, so a
// temporary path will do.
void setVariable(const char* name, const fs::path& value) {
  if (::setenv(name, value.c_str(), 1) != 0) {
    throw std::runtime_error(std::string("cannot set ") + name);
  }
}

// Numbers start at 1 with two digits: index 0 gives org.orvane.bench.App01 and index 15 gives
// org.orvane.bench.App16.
std::string applicationIdentifier(std::size_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "org.orvane.bench.App%02zu", index + 1);
  return text;
}

}  // namespace

BenchEnvironment& BenchEnvironment::make() {
  if (made) return *made;
  // Held by the unique_ptr until build is done: if build throws, the object is freed, made stays
  // null and a later call starts afresh.
  std::unique_ptr<BenchEnvironment> environment(new BenchEnvironment());
  environment->build();
  made = environment.release();
  return *made;
}

// Dereferences the pointer without a test, so make must have returned first.
BenchEnvironment& BenchEnvironment::shared() { return *made; }

void BenchEnvironment::remove() {
  std::error_code ignored;
  // root_ is set once the temporary folder exists; before that there is nothing to delete. Errors
  // are dropped, so some of the tree may remain.
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

// Lies below root_/config, which build also gives to XDG_CONFIG_HOME; the two have to change
// together.
fs::path BenchEnvironment::preferencesFolder() const {
  return root_ / "config" / "orvane" / "preferences";
}

fs::path BenchEnvironment::domainFile() const {
  return preferencesFolder() / (std::string(FinderContextMenuStore::preferenceDomain) + ".plist");
}

// The first n URLs, so a smaller selection is the start of a larger one. n must not exceed
// largestSelection, or the end iterator would pass the end of the vector.
std::vector<URL> BenchEnvironment::selection(std::size_t n) const {
  return {selection_.begin(), selection_.begin() + static_cast<std::ptrdiff_t>(n)};
}

void BenchEnvironment::build() {
  // mkdtemp overwrites the six X characters in place, hence the modifiable string, which then
  // holds the real path for root_.
  std::string pattern = (fs::temp_directory_path() / "orvane-bench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in /tmp");
  root_ = pattern;

  for (const char* folder : {"home", "config", "data/applications", "data/orvane/Applications",
                             "data-dirs", "Files/Folder", "Files/Selection"}) {
    makeFolders(root_ / folder);
  }
  setVariable("HOME", root_ / "home");
  setVariable("XDG_CONFIG_HOME", root_ / "config");
  setVariable("XDG_DATA_HOME", root_ / "data");
  setVariable("XDG_DATA_DIRS", root_ / "data-dirs");

  // Has to come before the save below, since each call also appends to favorites_.
  for (std::size_t i = 0; i < favoriteCount; ++i) writeApplication(i);

  selection_.reserve(largestSelection);
  for (std::size_t i = 0; i < largestSelection; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Document %05zu.txt", i + 1);
    const fs::path file = root_ / "Files" / "Selection" / name;
    writeFile(file, "");
    selection_.push_back(URL::fileURL(file.string(), false).value());
  }

  FilePreferences preferences(preferencesFolder());
  if (!FinderContextMenuStore::save(FinderContextMenuSettings(true, favorites_), "en",
                                    FinderContextMenuStore::preferenceDomain, preferences)) {
    throw std::runtime_error("the configuration could not be saved in " +
                             preferencesFolder().string());
  }
  // Reads the configuration back, so that a benchmark cannot quietly run on one with missing
  // favourites.
  const auto stored =
      FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, preferences);
  if (!stored || stored->settings().favoriteApps().size() != favoriteCount) {
    throw std::runtime_error("the saved configuration does not load with 16 favourites");
  }
  // A long-running GNOME Files reads a file saved long ago: once settled, its identity
  // is trusted and an unchanged file is not decoded again.
  std::this_thread::sleep_for(FilePreferences::settlingTime + std::chrono::milliseconds(100));
}

// A desktop application as the app's favourites picker finds it, and the wrapper
// bundle the app writes for it (see app/app_bundles.h).
void BenchEnvironment::writeApplication(std::size_t index) {
  // The same identifier names the desktop file, the bundle folder, both plist entries and the
  // favourite, which ties them together. Index 0 gives App01 with the display name "Bench App 1".
  const std::string identifier = applicationIdentifier(index);
  const std::string name = "Bench App " + std::to_string(index + 1);
  writeFile(root_ / "data" / "applications" / (identifier + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + name +
                "\nExec=/bin/true %U\nIcon=utilities-terminal\n");

  const fs::path bundle = root_ / "data" / "orvane" / "Applications" / (identifier + ".app");
  makeFolders(bundle / "Contents");
  plist::Dictionary info;
  info.emplace_back("CFBundleIdentifier", plist::Value(identifier));
  info.emplace_back("CFBundleName", plist::Value(name));
  info.emplace_back("CFBundlePackageType", plist::Value("APPL"));
  info.emplace_back("OrvaneDesktopEntry", plist::Value(identifier));
  auto encoded = plist::encodeBinary(plist::Value(std::move(info)));
  // The result holds the encoded bytes on success; another alternative means that encoding failed.
  const auto* bytes = std::get_if<plist::Data>(&encoded);
  if (!bytes) throw std::runtime_error("cannot encode the Info.plist of " + identifier);
  // Binary plists may contain zero bytes, so the string is made from the iterator range, which
  // keeps them.
  writeFile(bundle / "Contents" / "Info.plist", std::string(bytes->begin(), bytes->end()));

  // Favourites are stored in the order of the calls, so index 0 comes first.
  favorites_.emplace_back(identifier, name, URL::fileURL(bundle.string(), true).value());
}

}  // namespace orvane::bench
