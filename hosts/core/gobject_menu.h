// The modules of the GTK 3 file-manager APIs (Nemo, Caja, Thunar), which share one
// shape: a menu item object with a name, a label and an icon, an "activate" signal, a
// "sensitive" property and a submenu; menu providers that are given the selected file
// infos or the folder; a module that registers its provider types with a type plugin
// and lists them. GObjectModule<Api> writes that work once, with the module's state;
// Api only names the API's functions:
//
//   struct Api {
//     using Item = NemoMenuItem; using Submenu = NemoMenu; using FileInfo = NemoFileInfo;
//     using Plugin = GTypeModule;                        // what the module is loaded as
//     static GType registerType(Plugin*, const char* name, const GTypeInfo*);
//     static void addInterface(Plugin*, GType type, GType interface, const GInterfaceInfo*);
//                                              // (these three: a TypePlugin's)
//     static GType providerInterface();                  // the menu provider's type
//     static void initInterface(gpointer interface, gpointer);  // sets its functions to
//                                                        // selectionItems, folderItems
//     static constexpr bool refreshes;                  // the API has "items-updated":
//     static void emitItemsUpdated(gpointer provider);   // emits it
//     static constexpr bool hasSeparators;  // the API has separator items
//     static Item* newItem(const char* name, const char* label, const char* icon);
//     static Item* newSeparator(const char* name);     // only with separators
//     static Submenu* newSubmenu();
//     static void append(Submenu*, Item*);              // takes a reference
//     static void setSubmenu(Item*, Submenu*);          // takes a reference
//     static bool isFileInfo(gpointer);
//     static gchar* uri(FileInfo*);                      // newly allocated, like
//     static gchar* parentURI(FileInfo*);                // these two
//     static bool isDirectory(FileInfo*);
//   };
//
// Everything runs on the file manager's main thread.
#pragma once

#include <glib-object.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "hosts/core/gobject_api.h"
#include "hosts/core/host.h"
#include "hosts/core/module.h"
#include "platform/appkit/menu.h"

namespace orvane::hosts {

template <typename Api>
class GObjectModule {
 public:
  using Item = typename Api::Item;
  using Submenu = typename Api::Submenu;
  using FileInfo = typename Api::FileInfo;
  using Plugin = typename Api::Plugin;

  // At load: registers the provider type with plugin as typeName, checks the library
  // for kept references and starts the host, which logs why when it cannot start (the
  // module then offers no items). entryPoint is a function of the module.
  static void initialize(Plugin* plugin, const char* typeName, const FileManager& fileManager,
                         const void* entryPoint) {
    static const GTypeInfo info = {
        sizeof(GObjectClass),
        nullptr,
        nullptr,
        [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = finalizeProvider; },
        nullptr,
        nullptr,
        sizeof(GObject),
        0,
        [](GTypeInstance* instance, gpointer) { providers_.add(instance); },
        nullptr};
    static const GInterfaceInfo provider = {Api::initInterface, nullptr, nullptr};
    parent_ = G_TYPE_OBJECT;
    types_[0] = Api::registerType(plugin, typeName, &info);
    Api::addInterface(plugin, types_[0], Api::providerInterface(), &provider);
    menusKeepTheirItems_ = menusKeepTheirItems<Api>();
    g_debug("%s's menus %s the items appended to them after they have gone%s",
            fileManager.name.c_str(), menusKeepTheirItems_ ? "keep" : "do not keep",
            menusKeepTheirItems_ ? ": submenus drop those references themselves" : "");
    std::function<void()> menusChanged;
    if constexpr (Api::refreshes) menusChanged = [] { providers_.tellAll(Api::emitItemsUpdated); };
    host_ =
        startModuleHost(fileManager, entryPoint, ORVANE_MODULE_APP_BUNDLE, std::move(menusChanged));
  }

  // At unload: the host goes; items the file manager still holds keep it alive.
  static void shutdown() { host_.reset(); }

  // The provider type, or none when initialize did not run (the module refused to load).
  static void listTypes(const GType** types, int* count) {
    *types = types_;
    *count = types_[0] != 0 ? 1 : 0;
  }

  // The items for the menu of a selection of file infos, or none.
  static GList* selectionItems(GList* files) {
    const std::shared_ptr<Host> host = host_;
    if (!host || files == nullptr) return nullptr;
    try {
      auto selection = selectionOf<Api>(files);
      if (!selection) return nullptr;
      return items(host,
                   host->itemsMenu(std::move(selection->target), std::move(selection->items)));
    } catch (const std::exception& error) {
      g_warning("the menu for the selection could not be built: %s", error.what());
      return nullptr;
    }
  }

  // The items for the background menu of a folder, or none.
  static GList* folderItems(FileInfo* folder) {
    const std::shared_ptr<Host> host = host_;
    if (!host || folder == nullptr) return nullptr;
    try {
      return items(host, host->backgroundMenu(fileInfoURL<Api>(folder)));
    } catch (const std::exception& error) {
      g_warning("the menu for the folder could not be built: %s", error.what());
      return nullptr;
    }
  }

 private:
  static void finalizeProvider(GObject* object) {
    providers_.remove(object);
    G_OBJECT_CLASS(g_type_class_peek(parent_))->finalize(object);
  }

  // What an item delivers when activated: the host, kept alive for as long as the file
  // manager holds the item, and the extension's item, whose target is the host's
  // extension.
  struct Pick {
    std::shared_ptr<Host> host;
    std::shared_ptr<MenuItem> item;
  };

  static bool shown(const std::shared_ptr<MenuItem>& item) {
    return item && (Api::hasSeparators || !item->isSeparatorItem());
  }

  static void activated(Item*, gpointer data) {
    auto* pick = static_cast<Pick*>(data);
    try {
      pick->host->pick(*pick->item);
    } catch (const std::exception& error) {
      g_warning("the menu item \"%s\" failed: %s", pick->item->title().c_str(), error.what());
    }
  }

  static void dropKeptItems(gpointer list) {
    g_list_free_full(static_cast<GList*>(list), g_object_unref);
  }

  // The entry for item, with its submenu's entries below it.
  static Item* newEntry(const std::shared_ptr<Host>& host, const std::shared_ptr<MenuItem>& item) {
    const EntryName name(*item);
    if (item->isSeparatorItem()) {
      if constexpr (Api::hasSeparators) return Api::newSeparator(name.c_str());
    }
    Item* entry = Api::newItem(name.c_str(), item->title().c_str(), entryIcon(*item));
    if (const std::shared_ptr<Menu>& submenu = item->submenu()) {
      Submenu* nested = Api::newSubmenu();
      GList* kept = nullptr;
      for (const std::shared_ptr<MenuItem>& child : submenu->items()) {
        if (!shown(child)) continue;
        Item* childEntry = newEntry(host, child);
        Api::append(nested, childEntry);
        // A library that never drops the menu's reference has it dropped with the
        // menu's data, which GObject frees after the menu's finalize.
        if (menusKeepTheirItems_) kept = g_list_prepend(kept, childEntry);
        g_object_unref(childEntry);
      }
      if (kept) g_object_set_data_full(G_OBJECT(nested), "orvane-kept-items", kept, dropKeptItems);
      Api::setSubmenu(entry, nested);
      g_object_unref(nested);
    } else if (item->action()) {
      g_signal_connect_data(
          entry, "activate", G_CALLBACK(activated), new Pick{host, item},
          [](gpointer data, GClosure*) { delete static_cast<Pick*>(data); }, GConnectFlags{});
    } else {
      g_object_set(entry, "sensitive", FALSE, nullptr);
    }
    return entry;
  }

  static GList* items(const std::shared_ptr<Host>& host, const std::shared_ptr<Menu>& menu) {
    if (!menu) return nullptr;
    GList* entries = nullptr;
    for (const std::shared_ptr<MenuItem>& item : menu->items()) {
      if (shown(item)) entries = g_list_prepend(entries, newEntry(host, item));
    }
    return g_list_reverse(entries);
  }

  static inline std::shared_ptr<Host> host_;
  static inline Providers providers_;
  static inline bool menusKeepTheirItems_ = false;
  static inline GType parent_ = 0;
  static inline GType types_[1] = {};
};

}  // namespace orvane::hosts
