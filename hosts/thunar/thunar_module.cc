// The Thunar module's entry points and its menu provider, OrvaneThunarMenuProvider:
// Thunar asks it for the items of a selection's menu (Finder's items menu) and of a
// folder's menu (the container menu) each time it shows one; the host core answers
// with the extension's menu as ThunarxMenuItems (thunarx has no separator items).
// Thunar builds its menus afresh for every right-click, so a changed configuration
// shows without being announced (thunarx has no "items-updated").
#include <glib-object.h>
#include <gmodule.h>

extern "C" {
#include <thunarx/thunarx.h>
}

#include "hosts/core/gobject_menu.h"

namespace {

struct ThunarApi;
using Module = orvane::hosts::GObjectModule<ThunarApi>;

struct ThunarApi
    : orvane::hosts::TypePlugin<ThunarxProviderPlugin, thunarx_provider_plugin_register_type,
                                thunarx_provider_plugin_add_interface> {
  using Item = ThunarxMenuItem;
  using Submenu = ThunarxMenu;
  using FileInfo = ThunarxFileInfo;
  static GType providerInterface() { return THUNARX_TYPE_MENU_PROVIDER; }
  static void initInterface(gpointer interface, gpointer) {
    auto* provider = static_cast<ThunarxMenuProviderIface*>(interface);
    provider->get_file_menu_items = [](ThunarxMenuProvider*, GtkWidget*, GList* files) {
      return Module::selectionItems(files);
    };
    provider->get_folder_menu_items = [](ThunarxMenuProvider*, GtkWidget*,
                                         ThunarxFileInfo* folder) {
      return Module::folderItems(folder);
    };
  }
  static constexpr bool refreshes = false;
  static void emitItemsUpdated(gpointer) {}

  static constexpr bool hasSeparators = false;
  static Item* newItem(const char* name, const char* label, const char* icon) {
    return thunarx_menu_item_new(name, label, "", icon);
  }
  static Submenu* newSubmenu() { return thunarx_menu_new(); }
  static void append(Submenu* menu, Item* item) { thunarx_menu_append_item(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { thunarx_menu_item_set_menu(item, menu); }
  static bool isFileInfo(gpointer object) { return THUNARX_IS_FILE_INFO(object); }
  static gchar* uri(FileInfo* info) { return thunarx_file_info_get_uri(info); }
  static gchar* parentURI(FileInfo* info) { return thunarx_file_info_get_parent_uri(info); }
  static bool isDirectory(FileInfo* info) { return thunarx_file_info_is_directory(info); }
};

}  // namespace

extern "C" {

G_MODULE_EXPORT void thunar_extension_initialize(ThunarxProviderPlugin* plugin) {
  // A Thunar built against an older thunarx than this module needs is told so.
  if (const gchar* mismatch = thunarx_check_version(THUNARX_MAJOR_VERSION, THUNARX_MINOR_VERSION,
                                                    THUNARX_MICRO_VERSION)) {
    g_warning("Orvane adds no menu items: the thunarx library does not match (%s).", mismatch);
    return;
  }
  // Types registered from the module must stay: Thunar may unload an extension.
  thunarx_provider_plugin_set_resident(plugin, TRUE);
  Module::initialize(plugin, "OrvaneThunarMenuProvider", {"Thunar", "--thunar", "thunar -q"},
                     reinterpret_cast<const void*>(&thunar_extension_initialize));
}

G_MODULE_EXPORT void thunar_extension_shutdown(void) { Module::shutdown(); }

G_MODULE_EXPORT void thunar_extension_list_types(const GType** types, gint* n_types) {
  Module::listTypes(types, n_types);
}

}  // extern "C"
