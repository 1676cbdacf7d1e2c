// GNOME's own hidden-files setting, the "show-hidden" key of
// org.gtk.gtk4.Settings.FileChooser, which GNOME Files follows.
#pragma once

#include <optional>

namespace orvane::app {

// Sets the key through GSettings when its schema is installed. True when set, false
// when the write failed, none when the schema (or the key) is not installed.
std::optional<bool> setGnomeShowHidden(bool visible);

}  // namespace orvane::app
