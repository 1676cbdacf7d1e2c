#include "app/gnome_settings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <string_view>

namespace orvane::app {

namespace {

constexpr const char* schemaId = "org.gtk.gtk4.Settings.FileChooser";
constexpr const char* showHiddenKey = "show-hidden";

// Whether GSettings keeps what it is given where others (GNOME Files) read it.
bool hasSharedStorage() {
  GSettingsBackend* backend = g_settings_backend_get_default();
  const std::string_view kind = G_OBJECT_TYPE_NAME(backend);
  const bool shared = kind != "GMemorySettingsBackend" && kind != "GNullSettingsBackend";
  g_object_unref(backend);
  return shared;
}

}  // namespace

std::optional<Status> setGnomeShowHidden(bool visible) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (!schema) return std::nullopt;
  if (!g_settings_schema_has_key(schema, showHiddenKey) || !hasSharedStorage()) {
    g_settings_schema_unref(schema);
    return std::nullopt;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  const bool writable = g_settings_is_writable(settings, showHiddenKey);
  const bool written = writable && g_settings_set_boolean(settings, showHiddenKey, visible);
  // The storage saves asynchronously (dconf through its service on the session bus)
  // and takes a write back when saving fails: only the value read after the sync
  // says whether it was saved.
  g_settings_sync();
  const bool saved = written && g_settings_get_boolean(settings, showHiddenKey) == visible;
  g_object_unref(settings);
  if (saved) return Status::success();
  if (!writable) return Status::failure("the key is locked by the system's settings");
  return Status::failure("the settings storage did not keep the new value");
}

}  // namespace orvane::app
