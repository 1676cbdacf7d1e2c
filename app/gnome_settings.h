// GNOME's own hidden-files setting, the "show-hidden" key of
// org.gtk.gtk4.Settings.FileChooser, which GNOME Files follows.
#pragma once

#include <optional>

#include "app/status.h"

namespace orvane::app {

// Sets the key through GSettings, waits until the settings storage (dconf) has saved
// it, and reads it back. None when there is no GNOME setting to change: the schema or
// the key is not installed, or GSettings has no storage here (its in-memory backend,
// which nothing else reads). A failure says why the key is not what was asked (dconf
// itself warns on standard error when it cannot save).
std::optional<Status> setGnomeShowHidden(bool visible);

}  // namespace orvane::app
