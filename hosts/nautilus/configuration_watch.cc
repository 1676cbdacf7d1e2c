/*
 * Turns the events of a folder monitor into single calls of a callback. start opens the monitor
 * and connects onChanged, event keeps what concerns the watched name or the folder itself and arms
 * a one-shot timer, and onSettled makes the call when it fires. settle_ links the last two: while
 * it is nonzero, further events are absorbed.
 */
#include "hosts/nautilus/configuration_watch.h"

#include <gio/gio.h>

#include <utility>

namespace orvane::nautilus {

namespace {

// How long a burst of events may last before it is reported: a save's events arrive
// within a millisecond or two, a folder made by hand with the file in it a little later.
constexpr guint settleMilliseconds = 100;

bool named(GFile* file, const std::string& name) {
  if (file == nullptr) return false;
  gchar* base = g_file_get_basename(file);
  const bool same = base != nullptr && name == base;
  g_free(base);
  return same;
}

}  // namespace

std::variant<std::unique_ptr<ConfigurationWatch>, std::string> ConfigurationWatch::start(
    const std::filesystem::path& file, std::function<void()> changed) {
  if (!file.is_absolute() || !file.has_filename()) {
    return "the configuration file " + file.string() + " is not an absolute path";
  }
  std::unique_ptr<ConfigurationWatch> watch(
      new ConfigurationWatch(file.filename().string(), std::move(changed)));
  GFile* folder = g_file_new_for_path(file.parent_path().c_str());
  // Stored before the monitor is tried, so that the destructor releases the folder on the error
  // return too.
  watch->folder_ = folder;
  GError* error = nullptr;
  GFileMonitor* monitor =
      g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  if (monitor == nullptr) {
    std::string why = "the folder " + file.parent_path().string() + " cannot be watched (" +
                      (error ? error->message : "no reason given") + ")";
    g_clear_error(&error);
    return why;
  }
  watch->monitor_ = monitor;
  // The handler gets a bare pointer to the watch. Moving the unique_ptr leaves the object where it
  // is, and the destructor disconnects the handler before the object goes.
  watch->handler_ =
      g_signal_connect(monitor, "changed", G_CALLBACK(ConfigurationWatch::onChanged), watch.get());
  return watch;
}

ConfigurationWatch::ConfigurationWatch(std::string fileName, std::function<void()> changed)
    : fileName_(std::move(fileName)), changed_(std::move(changed)) {}

ConfigurationWatch::~ConfigurationWatch() {
  if (settle_ != 0) g_source_remove(settle_);
  if (monitor_ != nullptr) {
    g_signal_handler_disconnect(monitor_, handler_);
    g_file_monitor_cancel(G_FILE_MONITOR(monitor_));
    g_object_unref(monitor_);
  }
  if (folder_ != nullptr) g_object_unref(folder_);
}

void ConfigurationWatch::onChanged(void*, void* file, void* other, int kind, void* self) {
  static_cast<ConfigurationWatch*>(self)->event(file, other, kind);
}

void ConfigurationWatch::event(void* file, void* other, int kind) {
  switch (static_cast<GFileMonitorEvent>(kind)) {
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      break;
    default:
      // Writes in progress (CHANGED ends with CHANGES_DONE_HINT), attributes, unmounts.
      return;
  }
  auto* subject = static_cast<GFile*>(file);
  auto* renamedTo = static_cast<GFile*>(other);
  // The folder itself appearing or going: the file comes and goes with it.
  const bool folder = subject != nullptr && g_file_equal(subject, G_FILE(folder_));
  // When a temporary file is renamed over the watched one, only the second file carries the
  // watched name, so both are tested.
  if (!folder && !named(subject, fileName_) && !named(renamedTo, fileName_)) return;
  // Later events do not restart the timer: events at 0 and 60 ms give one call at about 100 ms,
  // and an unbroken stream cannot postpone it forever.
  if (settle_ == 0) {
    settle_ = g_timeout_add(settleMilliseconds, onSettled, this);
  }
}

int ConfigurationWatch::onSettled(void* self) {
  auto* watch = static_cast<ConfigurationWatch*>(self);
  // Cleared before the callback, so that an event arriving from then on arms a new timer and the
  // destructor does not remove a source that is already ending.
  watch->settle_ = 0;
  if (watch->changed_) watch->changed_();
  return G_SOURCE_REMOVE;
}

}  // namespace orvane::nautilus
