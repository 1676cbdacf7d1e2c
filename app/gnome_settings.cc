#include "app/gnome_settings.h"

#include <gio/gio.h>

namespace orvane::app {

namespace {
constexpr const char* schemaId = "org.gtk.gtk4.Settings.FileChooser";
constexpr const char* showHiddenKey = "show-hidden";
}  // namespace

std::optional<bool> setGnomeShowHidden(bool visible) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (!schema) return std::nullopt;
  const bool hasKey = g_settings_schema_has_key(schema, showHiddenKey);
  if (!hasKey) {
    g_settings_schema_unref(schema);
    return std::nullopt;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  const bool written = g_settings_set_boolean(settings, showHiddenKey, visible);
  g_settings_sync();
  g_object_unref(settings);
  return written;
}

}  // namespace orvane::app
