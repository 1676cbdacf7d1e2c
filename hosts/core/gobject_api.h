// What the GObject file-manager APIs (libnautilus-extension, libnemo-extension,
// libcaja-extension, thunarx) have in common, written once over an Api that names the
// API's own functions (see gobject_menu.h for the whole list):
//   file infos: isFileInfo(gpointer), uri(FileInfo*), parentURI(FileInfo*) (both newly
//   allocated), isDirectory(FileInfo*);
//   menus: newItem(name, label, icon), newSubmenu(), append(Submenu*, Item*).
#pragma once

#include <glib-object.h>

#include <optional>
#include <utility>
#include <vector>

#include "hosts/core/module.h"
#include "platform/foundation/url.h"

namespace orvane::hosts {

// The URL Finder would report for a file info.
template <typename Api>
std::optional<URL> fileInfoURL(typename Api::FileInfo* info) {
  gchar* uri = Api::uri(info);
  auto url = locationURL(uri, Api::isDirectory(info));
  g_free(uri);
  return url;
}

// A selection as Finder reports it: the items, and the target, the window's folder (the
// folder that holds the first item).
struct Selection {
  std::optional<URL> target;
  std::vector<URL> items;
};

// The selection of a list of file infos, or none when neither items nor target are known.
template <typename Api>
std::optional<Selection> selectionOf(GList* files) {
  if (files == nullptr) return std::nullopt;
  Selection selection;
  selection.items.reserve(g_list_length(files));
  // A selection's file infos are mostly of one class: once an instance of a type has
  // passed the interface check, the next of that type passes without it.
  GType accepted = G_TYPE_INVALID;
  for (GList* file = files; file != nullptr; file = file->next) {
    if (file->data == nullptr) continue;
    const GType type = G_TYPE_FROM_INSTANCE(file->data);
    if (type != accepted) {
      if (!Api::isFileInfo(file->data)) continue;
      accepted = type;
    }
    if (auto url = fileInfoURL<Api>(static_cast<typename Api::FileInfo*>(file->data))) {
      selection.items.push_back(std::move(*url));
    }
  }
  if (Api::isFileInfo(files->data)) {
    gchar* parent = Api::parentURI(static_cast<typename Api::FileInfo*>(files->data));
    selection.target = locationURL(parent, true);
    g_free(parent);
  }
  if (selection.items.empty() && !selection.target) return std::nullopt;
  return selection;
}

// Whether the library keeps a reference to the items of a menu after the menu has gone
// (as libnautilus-extension 43 does: nautilus_menu_finalize frees only its list): one
// item is appended to a menu, then both are released. Asked once, at load; the answer
// decides whether submenus drop the references their items keep, so that a fixed
// library is never under-referenced.
template <typename Api>
bool menusKeepTheirItems() {
  auto* menu = Api::newSubmenu();
  auto* item = Api::newItem("Orvane::probe", "", nullptr);
  gpointer alive = item;
  g_object_add_weak_pointer(G_OBJECT(item), &alive);
  Api::append(menu, item);
  g_object_unref(item);
  g_object_unref(menu);
  if (alive == nullptr) return false;
  g_object_remove_weak_pointer(G_OBJECT(item), &alive);
  g_object_unref(item);  // the reference the menu kept
  return true;
}

// The type plugin a module registers its types with: P, with its functions to register
// a type and to add an interface to one.
template <typename P, auto registerTypeWith, auto addInterfaceWith>
struct TypePlugin {
  using Plugin = P;
  static GType registerType(Plugin* plugin, const char* name, const GTypeInfo* info) {
    return registerTypeWith(plugin, G_TYPE_OBJECT, name, info, GTypeFlags{});
  }
  static void addInterface(Plugin* plugin, GType type, GType interface,
                           const GInterfaceInfo* info) {
    addInterfaceWith(plugin, type, interface, info);
  }
};

// The plugin of the APIs whose modules are loaded as a GTypeModule (Nemo, Caja).
using TypeModulePlugin =
    TypePlugin<GTypeModule, g_type_module_register_type, g_type_module_add_interface>;

}  // namespace orvane::hosts
