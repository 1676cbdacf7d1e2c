// ConfigurationWatch: tells GNOME Files' side of the module when the shared preference
// file has changed, so that menus Nautilus keeps are asked for again.
//
// The containing app saves by writing a temporary file and renaming it over the old
// one, so the watch is a GFileMonitor on the file's folder, not on the file. The folder
// need not exist yet: GIO then looks for it every few seconds, and its appearance
// counts as a change, since the file may have come with it. Events of other files in
// the folder (the app's own settings, temporary files) are ignored. A burst of events
// (a save, a folder made with the file in it) is reported once, shortly after it.
//
// Made, run and destroyed on the thread of the GLib main loop (Nautilus's main
// thread): the monitor delivers its events in the main context that was the thread's
// default when the watch was made.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orvane::nautilus {

class ConfigurationWatch {
 public:
  // Watches `file`; changed runs on the main loop after each burst of changes. The
  // text says why the folder cannot be watched.
  static std::variant<std::unique_ptr<ConfigurationWatch>, std::string> start(
      const std::filesystem::path& file, std::function<void()> changed);

  ~ConfigurationWatch();
  ConfigurationWatch(const ConfigurationWatch&) = delete;
  ConfigurationWatch& operator=(const ConfigurationWatch&) = delete;

 private:
  ConfigurationWatch(std::string fileName, std::function<void()> changed);
  // One event of the monitor about `file` (and, for a rename, `other`).
  void event(void* file, void* other, int kind);
  static void onChanged(void* monitor, void* file, void* other, int kind, void* self);
  static int onSettled(void* self);

  std::string fileName_;
  std::function<void()> changed_;
  void* folder_ = nullptr;   // GFile
  void* monitor_ = nullptr;  // GFileMonitor
  unsigned long handler_ = 0;
  unsigned int settle_ = 0;  // the pending report's timeout source, 0 when none
};

}  // namespace orvane::nautilus
