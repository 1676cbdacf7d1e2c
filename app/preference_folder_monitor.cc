/*
 * Turns the file events of a folder into one callback per burst. onEvent drops events about other
 * files and restarts a timer, and onQuiet reports once the timer runs out. pending_ is the timer's
 * source ID, 0 when none is waiting. The signal and the timer both hold a plain pointer to this
 * object, so the destructor must end both.
 */
#include "app/preference_folder_monitor.h"

#include <gio/gio.h>

namespace orvane::app {

namespace {

// How long a burst of events may last before the change is reported.
constexpr unsigned quietMilliseconds = 50;

// An event that is not a rename has no second file, so null counts as no match.
bool named(GFile* file, const std::set<std::string>& names) {
  if (!file) return false;
  char* base = g_file_get_basename(file);
  const bool found = base && names.contains(base);
  g_free(base);
  return found;
}

}  // namespace

PreferenceFolderMonitor::PreferenceFolderMonitor(const std::filesystem::path& folder,
                                                 std::set<std::string> fileNames,
                                                 std::function<void()> changed)
    : fileNames_(std::move(fileNames)), changed_(std::move(changed)) {
  std::error_code error;
  // A missing folder leaves monitor_ null for good: a folder made later needs a new
  // PreferenceFolderMonitor.
  if (!std::filesystem::is_directory(folder, error)) return;
  GFile* directory = g_file_new_for_path(folder.c_str());
  GFileMonitor* monitor =
      g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(directory);
  if (!monitor) return;
  monitor_ = monitor;
  g_signal_connect(monitor, "changed", G_CALLBACK(onEvent), this);
}

PreferenceFolderMonitor::~PreferenceFolderMonitor() {
  if (pending_) g_source_remove(pending_);
  if (monitor_) {
    auto* monitor = static_cast<GFileMonitor*>(monitor_);
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
}

void PreferenceFolderMonitor::onEvent(void*, void* file, void* otherFile, int, void* self) {
  auto* monitor = static_cast<PreferenceFolderMonitor*>(self);
  // A save renames a temporary file over the preference file: the name may be either.
  if (!named(static_cast<GFile*>(file), monitor->fileNames_) &&
      !named(static_cast<GFile*>(otherFile), monitor->fileNames_))
    return;
  // Each event restarts the wait: events at 0, 30 and 60 ms give one report at about 110 ms.
  if (monitor->pending_) g_source_remove(monitor->pending_);
  monitor->pending_ = g_timeout_add(quietMilliseconds, onQuiet, monitor);
}

int PreferenceFolderMonitor::onQuiet(void* self) {
  auto* monitor = static_cast<PreferenceFolderMonitor*>(self);
  // The source ends with this call, so its ID is cleared before a later event or the destructor
  // could remove it again.
  monitor->pending_ = 0;
  monitor->changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace orvane::app
