// The Caja module's entry points and its menu provider, OrvaneCajaMenuProvider: Caja
// asks it for the items of a selection's menu (Finder's items menu) and of a folder's
// background menu (the container menu); the host core answers with the extension's
// menu as CajaMenuItems (Caja has no separator items). Caja keeps items until the view
// or the selection changes, so the provider emits "items-updated" whenever the
// configuration changes.
#include <glib-object.h>
#include <gmodule.h>

extern "C" {
#include <caja/libcaja-extension/caja-extension-types.h>
#include <caja/libcaja-extension/caja-file-info.h>
#include <caja/libcaja-extension/caja-menu-provider.h>
#include <caja/libcaja-extension/caja-menu.h>
}

#include "hosts/core/gobject_menu.h"

namespace {

struct CajaApi;
using Module = orvane::hosts::GObjectModule<CajaApi>;

struct CajaApi : orvane::hosts::TypeModulePlugin {
  using Item = CajaMenuItem;
  using Submenu = CajaMenu;
  using FileInfo = CajaFileInfo;
  static GType providerInterface() { return CAJA_TYPE_MENU_PROVIDER; }
  static void initInterface(gpointer interface, gpointer) {
    auto* provider = static_cast<CajaMenuProviderIface*>(interface);
    provider->get_file_items = [](CajaMenuProvider*, GtkWidget*, GList* files) {
      return Module::selectionItems(files);
    };
    provider->get_background_items = [](CajaMenuProvider*, GtkWidget*, CajaFileInfo* folder) {
      return Module::folderItems(folder);
    };
  }
  static constexpr bool refreshes = true;
  static void emitItemsUpdated(gpointer provider) {
    caja_menu_provider_emit_items_updated_signal(CAJA_MENU_PROVIDER(provider));
  }

  static constexpr bool hasSeparators = false;
  static Item* newItem(const char* name, const char* label, const char* icon) {
    return caja_menu_item_new(name, label, "", icon);
  }
  static Submenu* newSubmenu() { return caja_menu_new(); }
  static void append(Submenu* menu, Item* item) { caja_menu_append_item(menu, item); }
  static void setSubmenu(Item* item, Submenu* menu) { caja_menu_item_set_submenu(item, menu); }
  static bool isFileInfo(gpointer object) { return CAJA_IS_FILE_INFO(object); }
  static gchar* uri(FileInfo* info) { return caja_file_info_get_uri(info); }
  static gchar* parentURI(FileInfo* info) { return caja_file_info_get_parent_uri(info); }
  static bool isDirectory(FileInfo* info) { return caja_file_info_is_directory(info); }
};

}  // namespace

extern "C" {

G_MODULE_EXPORT void caja_module_initialize(GTypeModule* module) {
  Module::initialize(module, "OrvaneCajaMenuProvider", {"Caja", "--caja", "caja -q"},
                     reinterpret_cast<const void*>(&caja_module_initialize));
}

G_MODULE_EXPORT void caja_module_shutdown(void) { Module::shutdown(); }

G_MODULE_EXPORT void caja_module_list_types(const GType** types, int* num_types) {
  Module::listTypes(types, num_types);
}

}  // extern "C"
