// The module's entry points and its menu provider, OrvaneMenuProvider: Nautilus asks it
// for the items of a selection's menu (Finder's items menu, kind 0) and of a folder's
// background menu (the container menu, kind 1), and it answers with the extension's
// menu turned into NautilusMenuItems. Nautilus keeps the items it was given until the
// view or the selection changes; the provider emits "items-updated" whenever the host
// reports that the configuration changed, so that Nautilus asks again.
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>

// The entry points are declared outside the header's C block.
extern "C" {
#include <nautilus-extension.h>
}

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hosts/nautilus/gtk_pasteboard.h"
#include "hosts/nautilus/nautilus_host.h"

namespace {

using orvane::Image;
using orvane::Menu;
using orvane::MenuItem;
using orvane::URL;
using orvane::nautilus::NautilusHost;

// The host while the module is loaded. Menu items keep it alive as well, so an item
// that Nautilus still holds never reaches an extension that has gone.
std::shared_ptr<NautilusHost> host;

// The menu providers Nautilus made (one in practice), for "items-updated".
std::vector<GObject*> providers;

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
  std::shared_ptr<NautilusHost> host;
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

// The URL Finder would report for a location: a file URL built from the local path
// (a folder's ending in "/"), anything else (a file URI naming another machine too)
// exactly as Nautilus names it.
std::optional<URL> locationURL(const char* uri, bool isDirectory) {
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  if (g_str_has_prefix(uri, "file:")) {
    gchar* hostname = nullptr;
    gchar* path = g_filename_from_uri(uri, &hostname, nullptr);
    const bool local = path && (hostname == nullptr || g_strcmp0(hostname, "localhost") == 0);
    std::optional<URL> url;
    if (local) url = URL::fileURL(path, isDirectory);
    g_free(path);
    g_free(hostname);
    if (local) return url;
  }
  return URL::parse(uri);
}

std::optional<URL> fileInfoURL(NautilusFileInfo* info) {
  gchar* uri = nautilus_file_info_get_uri(info);
  auto url = locationURL(uri, nautilus_file_info_is_directory(info));
  g_free(uri);
  return url;
}

// The unique name of the entry for an item: from its tag, or for an item without one
// (a submenu's holder), from a number of its own. Nautilus names the item's action
// after it.
class EntryName {
 public:
  explicit EntryName(const MenuItem& item) {
    static std::atomic<unsigned long> holders{0};
    constexpr std::string_view tagPrefix = "Orvane::tag-";
    constexpr std::string_view holderPrefix = "Orvane::menu-";
    const std::string_view prefix = item.tag() != 0 ? tagPrefix : holderPrefix;
    char* end = std::copy(prefix.begin(), prefix.end(), text_);
    end = item.tag() != 0 ? std::to_chars(end, text_ + sizeof text_ - 1, item.tag()).ptr
                          : std::to_chars(end, text_ + sizeof text_ - 1, ++holders).ptr;
    *end = '\0';
  }
  const char* c_str() const { return text_; }

 private:
  // The longer prefix, a sign and the digits of the largest 64-bit value, and the NUL.
  char text_[13 + 1 + 20 + 1];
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

// Whether the library keeps a reference to the items of a menu after the menu has
// gone: one item is appended to a menu, then both are released.
bool probeMenusKeepTheirItems() {
  NautilusMenu* menu = nautilus_menu_new();
  NautilusMenuItem* item = nautilus_menu_item_new("Orvane::probe", "", nullptr, nullptr);
  gpointer alive = item;
  g_object_add_weak_pointer(G_OBJECT(item), &alive);
  nautilus_menu_append_item(menu, item);
  g_object_unref(item);
  g_object_unref(menu);
  if (alive == nullptr) return false;
  g_object_remove_weak_pointer(G_OBJECT(item), &alive);
  g_object_unref(item);  // the reference the menu kept
  return true;
}

// The key of a submenu's list of the items whose kept references it drops when it goes.
constexpr const char* keptItemsKey = "orvane-kept-items";

void dropKeptItems(gpointer list) { g_list_free_full(static_cast<GList*>(list), g_object_unref); }

// The Nautilus entry for item, with its submenu's entries below it.
OrvaneMenuItem* newEntry(const std::shared_ptr<MenuItem>& item) {
  const EntryName name(*item);
  const std::shared_ptr<Image>& image = item->image();
  const char* icon = image && !image->source().empty() ? image->source().c_str() : nullptr;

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
    std::vector<URL> selection;
    selection.reserve(g_list_length(files));
    for (GList* file = files; file != nullptr; file = file->next) {
      if (!NAUTILUS_IS_FILE_INFO(file->data)) continue;
      if (auto url = fileInfoURL(NAUTILUS_FILE_INFO(file->data))) {
        selection.push_back(std::move(*url));
      }
    }
    // Finder's target is the window's folder: the folder that holds the selection.
    std::optional<URL> target;
    if (NAUTILUS_IS_FILE_INFO(files->data)) {
      gchar* parent = nautilus_file_info_get_parent_uri(NAUTILUS_FILE_INFO(files->data));
      target = locationURL(parent, true);
      g_free(parent);
    }
    if (selection.empty() && !target) return nullptr;
    return answer(host->itemsMenu(std::move(target), std::move(selection)));
  } catch (const std::exception& error) {
    g_warning("the menu for the selection could not be built: %s", error.what());
    return nullptr;
  }
}

GList* getBackgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder) {
  if (!host || folder == nullptr) return nullptr;
  try {
    return answer(host->backgroundMenu(fileInfoURL(folder)));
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

static void orvane_menu_provider_init(OrvaneMenuProvider* self) {
  providers.push_back(G_OBJECT(self));
}

static void orvane_menu_provider_finalize(GObject* object) {
  std::erase(providers, object);
  G_OBJECT_CLASS(orvane_menu_provider_parent_class)->finalize(object);
}

static void orvane_menu_provider_class_init(OrvaneMenuProviderClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = orvane_menu_provider_finalize;
}
static void orvane_menu_provider_class_finalize(OrvaneMenuProviderClass*) {}

// Asks Nautilus to ask every provider for its items again.
static void menusChanged() {
  // Held while the signals run: a handler may release a provider.
  std::vector<GObject*> current;
  current.reserve(providers.size());
  for (GObject* provider : providers) current.push_back(G_OBJECT(g_object_ref(provider)));
  for (GObject* provider : current) {
    nautilus_menu_provider_emit_items_updated_signal(NAUTILUS_MENU_PROVIDER(provider));
    g_object_unref(provider);
  }
}

static GType providerTypes[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  orvane_menu_item_register_type(module);
  orvane_menu_provider_register_type(module);
  providerTypes[0] = orvane_menu_provider_get_type();
  menusKeepTheirItems = probeMenusKeepTheirItems();

  Dl_info self{};
  std::string modulePath;
  if (dladdr(reinterpret_cast<void*>(&nautilus_module_initialize), &self) && self.dli_fname) {
    modulePath = self.dli_fname;
  }
  const auto bundle = orvane::nautilus::appBundleLocation(modulePath, ORVANE_NAUTILUS_APP_BUNDLE);
  try {
    auto started = NautilusHost::start(bundle, orvane::nautilus::GtkPasteboard::forCurrentProcess(),
                                       menusChanged);
    if (auto* why = std::get_if<std::string>(&started)) {
      g_warning("Orvane adds no menu items: %s.", why->c_str());
      return;
    }
    host = std::get<std::shared_ptr<NautilusHost>>(std::move(started));
  } catch (const std::exception& error) {
    g_warning("Orvane adds no menu items: the extension failed to start (%s).", error.what());
  }
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) { host.reset(); }

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
  *types = providerTypes;
  *num_types = G_N_ELEMENTS(providerTypes);
}

}  // extern "C"
