// The Nemo module's entry points and its menu provider, OrvaneNemoMenuProvider: Nemo
// asks it for the items of a selection's menu (Finder's items menu) and of a folder's
// background menu (the container menu); the host core answers with the extension's
// menu as NemoMenuItems. Nemo keeps items until the view or the selection changes, so
// the provider emits "items-updated" whenever the configuration changes.
#include <glib-object.h>
#include <gmodule.h>

extern "C" {
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
}

#include "hosts/core/gobject_menu.h"

namespace {

struct NemoApi;
using Module = orvane::hosts::GObjectModule<NemoApi>;

struct NemoApi : orvane::hosts::TypeModulePlugin {
  using Item = NemoMenuItem;
  using Submenu = NemoMenu;
  using FileInfo = NemoFileInfo;
  static GType providerInterface() { return NEMO_TYPE_MENU_PROVIDER; }
  static void initInterface(gpointer interface, gpointer) {
    auto* provider = static_cast<NemoMenuProviderIface*>(interface);
    provider->get_file_items = [](NemoMenuProvider*, GtkWidget*, GList* files) {
      return Module::selectionItems(files);
    };
    provider->get_background_items = [](NemoMenuProvider*, GtkWidget*, NemoFileInfo* folder) {
      return Module::folderItems(folder);
    };
  }
  static constexpr bool refreshes = true;
  static void emitItemsUpdated(gpointer provider) {
    nemo_menu_provider_emit_items_updated_signal(NEMO_MENU_PROVIDER(provider));
  }

  static constexpr bool hasSeparators = true;
  static Item* newItem(const char* name, const char* label, const char* icon) {
    return nemo_menu_item_new(name, label, "", icon);
  }
  static Item* newSeparator(const char* name) { return nemo_menu_item_new_separator(name); }
  static Submenu* newSubmenu() { return nemo_menu_new(); }
  static void append(Submenu* menu, Item* item) { nemo_menu_append_item(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { nemo_menu_item_set_submenu(item, menu); }
  static bool isFileInfo(gpointer object) { return NEMO_IS_FILE_INFO(object); }
  static gchar* uri(FileInfo* info) { return nemo_file_info_get_uri(info); }
  static gchar* parentURI(FileInfo* info) { return nemo_file_info_get_parent_uri(info); }
  static bool isDirectory(FileInfo* info) { return nemo_file_info_is_directory(info); }
};

}  // namespace

extern "C" {

G_MODULE_EXPORT void nemo_module_initialize(GTypeModule* module) {
  Module::initialize(module, "OrvaneNemoMenuProvider", {"Nemo", "--nemo", "nemo -q"},
                     reinterpret_cast<const void*>(&nemo_module_initialize));
}

G_MODULE_EXPORT void nemo_module_shutdown(void) { Module::shutdown(); }

G_MODULE_EXPORT void nemo_module_list_types(const GType** types, int* num_types) {
  Module::listTypes(types, num_types);
}

}  // extern "C"
