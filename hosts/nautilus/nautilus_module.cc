// The module's entry points and its menu provider, OrvaneMenuProvider: Nautilus asks it
// for the items of a selection's menu (Finder's items menu, kind 0) and of a folder's
// background menu (the container menu, kind 1), and it answers with the extension's
// menu turned into NautilusMenuItems. Nautilus keeps the items it was given until the
// view or the selection changes; the provider emits "items-updated" whenever the host
// reports that the configuration changed, so that Nautilus asks again.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>

// The entry points are declared outside the header's C block.
extern "C" {
#include <nautilus-extension.h>
}

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "hosts/core/gobject_api.h"
#include "hosts/core/host.h"
#include "hosts/core/module.h"

namespace {

using orvane::Menu;
using orvane::MenuItem;
using Host = orvane::hosts::Host;

// The host while the module is loaded. Menu items keep it alive as well, so an item
// that Nautilus still holds never reaches an extension that has gone.
std::shared_ptr<Host> host;

// The menu providers Nautilus made (one in practice), for "items-updated".
orvane::hosts::Providers providers;

// libnautilus-extension 43 takes a reference to every item appended to a NautilusMenu
// and never drops it (nautilus_menu_finalize frees only the list), so every submenu
// item, with the pick it carries, would outlive its menu. True when the loaded library
// does so: the module then drops those references itself when the submenu goes.
bool menusKeepTheirItems = false;

}  // namespace

// OrvaneMenuItem: a NautilusMenuItem that carries the extension's item it stands for,
// and delivers the pick when Nautilus activates it.
extern "C" {

// What an item needs to deliver its pick: the host (kept alive for as long as Nautilus
// holds the item) and the extension's item, whose target is the host's extension.
// Empty for a submenu's holder and for an item that cannot be picked.
struct OrvanePick {
  std::shared_ptr<Host> host;
  std::shared_ptr<MenuItem> item;
};

struct OrvaneMenuItem {
  NautilusMenuItem parent_instance;
  OrvanePick pick;  // made in init, destroyed in finalize
};

struct OrvaneMenuItemClass {
  NautilusMenuItemClass parent_class;
};

G_DEFINE_DYNAMIC_TYPE(OrvaneMenuItem, orvane_menu_item, NAUTILUS_TYPE_MENU_ITEM)

static void orvane_menu_item_activate(NautilusMenuItem* entry) {
  OrvanePick& pick = reinterpret_cast<OrvaneMenuItem*>(entry)->pick;
  if (!pick.item || !pick.host) return;
  try {
    pick.host->pick(*pick.item);
  } catch (const std::exception& error) {
    g_warning("the menu item \"%s\" failed: %s", pick.item->title().c_str(), error.what());
  }
}

static void orvane_menu_item_finalize(GObject* object) {
  std::destroy_at(&reinterpret_cast<OrvaneMenuItem*>(object)->pick);
  G_OBJECT_CLASS(orvane_menu_item_parent_class)->finalize(object);
}

static void orvane_menu_item_init(OrvaneMenuItem* self) { new (&self->pick) OrvanePick(); }
static void orvane_menu_item_class_init(OrvaneMenuItemClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = orvane_menu_item_finalize;
  NAUTILUS_MENU_ITEM_CLASS(klass)->activate = orvane_menu_item_activate;
}
static void orvane_menu_item_class_finalize(OrvaneMenuItemClass*) {}

}  // extern "C"

namespace {

using orvane::hosts::EntryName;

// The file infos and menus of libnautilus-extension, for the host core.
struct NautilusApi {
  using FileInfo = NautilusFileInfo;
  static bool isFileInfo(gpointer object) { return NAUTILUS_IS_FILE_INFO(object); }
  static gchar* uri(FileInfo* info) { return nautilus_file_info_get_uri(info); }
  static gchar* parentURI(FileInfo* info) { return nautilus_file_info_get_parent_uri(info); }
  static bool isDirectory(FileInfo* info) { return nautilus_file_info_is_directory(info); }
  static NautilusMenuItem* newItem(const char* name, const char* label, const char* icon) {
    return nautilus_menu_item_new(name, label, nullptr, icon);
  }
  static NautilusMenu* newSubmenu() { return nautilus_menu_new(); }
  static void append(NautilusMenu* menu, NautilusMenuItem* item) {
    nautilus_menu_append_item(menu, item);
  }
};

// Nautilus 43 has no separator item.
bool shown(const std::shared_ptr<MenuItem>& item) { return item && !item->isSeparatorItem(); }

// A new entry with its name and label, and the further properties given as name, value
// pairs. Only what differs from an entry's defaults (no icon, sensitive, no submenu) is
// given, and all of it as the object is made: every property set costs GObject a lookup
// by name and a notification.
template <typename... Properties>
OrvaneMenuItem* newObject(const EntryName& name, const std::string& label,
                          Properties... properties) {
  return static_cast<OrvaneMenuItem*>(g_object_new(orvane_menu_item_get_type(), "name",
                                                   name.c_str(), "label", label.c_str(),
                                                   properties..., nullptr));
}

// The key of a submenu's list of the items whose kept references it drops when it goes.
constexpr const char* keptItemsKey = "orvane-kept-items";

void dropKeptItems(gpointer list) { g_list_free_full(static_cast<GList*>(list), g_object_unref); }

// The Nautilus entry for item, with its submenu's entries below it.
OrvaneMenuItem* newEntry(const std::shared_ptr<MenuItem>& item) {
  const EntryName name(*item);
  const char* icon = orvane::hosts::entryIcon(*item);

  NautilusMenu* nested = nullptr;
  if (const std::shared_ptr<Menu>& submenu = item->submenu()) {
    nested = nautilus_menu_new();
    GList* kept = nullptr;
    for (const std::shared_ptr<MenuItem>& child : submenu->items()) {
      if (!shown(child)) continue;
      OrvaneMenuItem* entry = newEntry(child);
      nautilus_menu_append_item(nested, NAUTILUS_MENU_ITEM(entry));
      // The menu's reference keeps the entry alive; a library that never drops it has
      // it dropped with the menu's data, which GObject frees after the menu's finalize.
      if (menusKeepTheirItems) kept = g_list_prepend(kept, entry);
      g_object_unref(entry);
    }
    if (kept) g_object_set_data_full(G_OBJECT(nested), keptItemsKey, kept, dropKeptItems);
  }

  OrvaneMenuItem* entry;
  if (nested) {
    entry = icon ? newObject(name, item->title(), "icon", icon, "menu", nested)
                 : newObject(name, item->title(), "menu", nested);
    g_object_unref(nested);
  } else if (item->action()) {
    entry = icon ? newObject(name, item->title(), "icon", icon) : newObject(name, item->title());
    entry->pick.host = host;
    entry->pick.item = item;
  } else {
    entry = icon ? newObject(name, item->title(), "icon", icon, "sensitive", FALSE)
                 : newObject(name, item->title(), "sensitive", FALSE);
  }
  return entry;
}

GList* nautilusItems(const Menu& menu) {
  GList* items = nullptr;
  for (const std::shared_ptr<MenuItem>& item : menu.items()) {
    if (shown(item)) items = g_list_prepend(items, newEntry(item));
  }
  return g_list_reverse(items);
}

GList* answer(const std::shared_ptr<Menu>& menu) { return menu ? nautilusItems(*menu) : nullptr; }

GList* getFileItems(NautilusMenuProvider*, GList* files) {
  if (!host || files == nullptr) return nullptr;
  try {
    auto selection = orvane::hosts::selectionOf<NautilusApi>(files);
    if (!selection) return nullptr;
    return answer(host->itemsMenu(std::move(selection->target), std::move(selection->items)));
  } catch (const std::exception& error) {
    g_warning("the menu for the selection could not be built: %s", error.what());
    return nullptr;
  }
}

GList* getBackgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder) {
  if (!host || folder == nullptr) return nullptr;
  try {
    return answer(host->backgroundMenu(orvane::hosts::fileInfoURL<NautilusApi>(folder)));
  } catch (const std::exception& error) {
    g_warning("the menu for the folder could not be built: %s", error.what());
    return nullptr;
  }
}

}  // namespace

extern "C" {

struct OrvaneMenuProvider {
  GObject parent_instance;
};

struct OrvaneMenuProviderClass {
  GObjectClass parent_class;
};

static void orvane_menu_provider_menu_provider_init(NautilusMenuProviderInterface* iface) {
  iface->get_file_items = getFileItems;
  iface->get_background_items = getBackgroundItems;
}

G_DEFINE_DYNAMIC_TYPE_EXTENDED(
    OrvaneMenuProvider, orvane_menu_provider, G_TYPE_OBJECT, 0,
    G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                  orvane_menu_provider_menu_provider_init))

static void orvane_menu_provider_init(OrvaneMenuProvider* self) { providers.add(self); }

static void orvane_menu_provider_finalize(GObject* object) {
  providers.remove(object);
  G_OBJECT_CLASS(orvane_menu_provider_parent_class)->finalize(object);
}

static void orvane_menu_provider_class_init(OrvaneMenuProviderClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = orvane_menu_provider_finalize;
}
static void orvane_menu_provider_class_finalize(OrvaneMenuProviderClass*) {}

// Asks Nautilus to ask every provider for its items again.
static void menusChanged() {
  providers.tellAll([](void* provider) {
    nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(provider));
  });
}

static GType providerTypes[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  orvane_menu_item_register_type(module);
  orvane_menu_provider_register_type(module);
  providerTypes[0] = orvane_menu_provider_get_type();
  menusKeepTheirItems = orvane::hosts::menusKeepTheirItems<NautilusApi>();

  host = orvane::hosts::startModuleHost({"GNOME Files", "--nautilus", "nautilus -q"},
                                        reinterpret_cast<const void*>(&nautilus_module_initialize),
                                        ORVANE_MODULE_APP_BUNDLE, menusChanged);
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) { host.reset(); }

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
  *types = providerTypes;
  *num_types = G_N_ELEMENTS(providerTypes);
}

}  // extern "C"
