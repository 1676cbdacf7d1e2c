// PreferenceFolderMonitor: tells when a preference file of the app changes on disk,
// whoever changed it (an `orvane` command, another window, the window itself), through
// a GFileMonitor on the preference folder. Changes are reported on the main context
// that was the thread's default when the monitor was made, once for a burst of file
// events (a save is a write, a rename and a lock), while that context runs.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace orvane::app {

class PreferenceFolderMonitor {
 public:
  // Watches folder for changes of the files named in fileNames; changed is called
  // after each burst of changes to them.
  PreferenceFolderMonitor(const std::filesystem::path& folder, std::set<std::string> fileNames,
                          std::function<void()> changed);
  ~PreferenceFolderMonitor();
  PreferenceFolderMonitor(const PreferenceFolderMonitor&) = delete;
  PreferenceFolderMonitor& operator=(const PreferenceFolderMonitor&) = delete;

  // False when the folder cannot be watched: it does not exist (yet), or its file
  // system offers no monitor.
  bool watching() const { return monitor_ != nullptr; }

 private:
  static void onEvent(void* monitor, void* file, void* otherFile, int event, void* self);
  static int onQuiet(void* self);

  std::set<std::string> fileNames_;
  std::function<void()> changed_;
  void* monitor_ = nullptr;
  unsigned pending_ = 0;
};

}  // namespace orvane::app
