// orvane-nemo-loader, orvane-caja-loader, orvane-thunar-loader: one program, built once
// for each GTK 3 file manager's extension API. It loads an extension module the way
// that file manager does (a type module whose load opens the library with
// G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL, makes it resident and calls the module's
// initialize entry point; Thunar's is given as a ThunarxProviderPlugin), makes one
// object of each listed type, asks the menu providers for the items of some files or of
// a folder's background, prints them and can activate one.
//
//   orvane-<api>-loader MODULE [--background] [--activate TEXT] [--repeat N]
//                       [--watch SECONDS] [--settle-ms MS] [--preload LIBRARY] LOCATION…
//
// Items are printed one a line, "<label>\t<name>", with two spaces of indent per
// submenu level, then "\ticon=<icon>" when there is one and "\tinsensitive" when the
// item cannot be picked; a separator is "---\t<name>". With --watch the main loop runs
// for SECONDS; each "items-updated" a provider emits prints "items-updated" and the
// items then offered. With --repeat the providers are asked N more times, each time
// releasing what they returned, and "repeated N" is printed; at the end, with
// "live items N" counts the menu items of all those requests still alive.
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>

extern "C" {
#if defined(ORVANE_LOADER_NEMO)
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
#elif defined(ORVANE_LOADER_CAJA)
#include <caja/libcaja-extension/caja-extension-types.h>
#include <caja/libcaja-extension/caja-file-info.h>
#include <caja/libcaja-extension/caja-menu-provider.h>
#include <caja/libcaja-extension/caja-menu.h>
#elif defined(ORVANE_LOADER_THUNAR)
#include <thunarx/thunarx.h>
#else
#error "choose the file manager: ORVANE_LOADER_NEMO, ORVANE_LOADER_CAJA or ORVANE_LOADER_THUNAR"
#endif
}

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// ---- The API of the file manager ------------------------------------------------------

#if defined(ORVANE_LOADER_NEMO)
constexpr const char* programName = "nemo-loader";
constexpr const char* entryPoints[] = {"nemo_module_initialize", "nemo_module_shutdown",
                                       "nemo_module_list_types"};
using FileInfo = NemoFileInfo;
using FileInfoIface = NemoFileInfoInterface;
using MenuItem = NemoMenuItem;
using Menu = NemoMenu;
GType fileInfoType() { return NEMO_TYPE_FILE_INFO; }
GType providerType() { return NEMO_TYPE_MENU_PROVIDER; }
GList* fileItems(GObject* provider, GList* files) {
  return nemo_menu_provider_get_file_items(NEMO_MENU_PROVIDER(provider), nullptr, files);
}
GList* folderItems(GObject* provider, FileInfo* folder) {
  return nemo_menu_provider_get_background_items(NEMO_MENU_PROVIDER(provider), nullptr, folder);
}
GList* menuItems(Menu* menu) { return nemo_menu_get_items(menu); }
void freeItems(GList* items) { nemo_menu_item_list_free(items); }
void activate(MenuItem* item) { nemo_menu_item_activate(item); }
constexpr bool announcesUpdates = true;
#elif defined(ORVANE_LOADER_CAJA)
constexpr const char* programName = "caja-loader";
constexpr const char* entryPoints[] = {"caja_module_initialize", "caja_module_shutdown",
                                       "caja_module_list_types"};
using FileInfo = CajaFileInfo;
using FileInfoIface = CajaFileInfoIface;
using MenuItem = CajaMenuItem;
using Menu = CajaMenu;
GType fileInfoType() { return CAJA_TYPE_FILE_INFO; }
GType providerType() { return CAJA_TYPE_MENU_PROVIDER; }
GList* fileItems(GObject* provider, GList* files) {
  return caja_menu_provider_get_file_items(CAJA_MENU_PROVIDER(provider), nullptr, files);
}
GList* folderItems(GObject* provider, FileInfo* folder) {
  return caja_menu_provider_get_background_items(CAJA_MENU_PROVIDER(provider), nullptr, folder);
}
GList* menuItems(Menu* menu) { return caja_menu_get_items(menu); }
void freeItems(GList* items) { caja_menu_item_list_free(items); }
void activate(MenuItem* item) { caja_menu_item_activate(item); }
constexpr bool announcesUpdates = true;
#else
constexpr const char* programName = "thunar-loader";
constexpr const char* entryPoints[] = {"thunar_extension_initialize", "thunar_extension_shutdown",
                                       "thunar_extension_list_types"};
using FileInfo = ThunarxFileInfo;
using FileInfoIface = ThunarxFileInfoIface;
using MenuItem = ThunarxMenuItem;
using Menu = ThunarxMenu;
GType fileInfoType() { return THUNARX_TYPE_FILE_INFO; }
GType providerType() { return THUNARX_TYPE_MENU_PROVIDER; }
// Thunar passes its window, which the loader, without a display, has not: the provider's
// functions are called as thunarx's wrappers call them once they have checked it.
GList* fileItems(GObject* provider, GList* files) {
  return THUNARX_MENU_PROVIDER_GET_IFACE(provider)->get_file_menu_items(
      THUNARX_MENU_PROVIDER(provider), nullptr, files);
}
GList* folderItems(GObject* provider, FileInfo* folder) {
  return THUNARX_MENU_PROVIDER_GET_IFACE(provider)->get_folder_menu_items(
      THUNARX_MENU_PROVIDER(provider), nullptr, folder);
}
GList* menuItems(Menu* menu) { return thunarx_menu_get_items(menu); }
void freeItems(GList* items) { thunarx_menu_item_list_free(items); }
void activate(MenuItem* item) { thunarx_menu_item_activate(item); }
constexpr bool announcesUpdates = false;
#endif

// ---- A file as the file manager describes it to extensions ------------------------------

struct LoaderFileInfo {
  GObject parent_instance;
  char* uri;
  char* parentURI;  // "" when there is no parent
  gboolean directory;
};

struct LoaderFileInfoClass {
  GObjectClass parent_class;
};

void loader_file_info_iface_init(FileInfoIface* iface);

G_DEFINE_TYPE_WITH_CODE(LoaderFileInfo, loader_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(fileInfoType(), loader_file_info_iface_init))

LoaderFileInfo* self(FileInfo* info) { return reinterpret_cast<LoaderFileInfo*>(info); }

void loader_file_info_finalize(GObject* object) {
  auto* info = reinterpret_cast<LoaderFileInfo*>(object);
  g_free(info->uri);
  g_free(info->parentURI);
  G_OBJECT_CLASS(loader_file_info_parent_class)->finalize(object);
}

void loader_file_info_class_init(LoaderFileInfoClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = loader_file_info_finalize;
}
void loader_file_info_init(LoaderFileInfo*) {}

void loader_file_info_iface_init(FileInfoIface* iface) {
  iface->get_uri = [](FileInfo* info) -> char* { return g_strdup(self(info)->uri); };
  iface->get_parent_uri = [](FileInfo* info) -> char* { return g_strdup(self(info)->parentURI); };
  iface->is_directory = [](FileInfo* info) -> gboolean { return self(info)->directory; };
}

// A file info for a path or a URI: URIs stay as written, paths become file URIs.
FileInfo* newFileInfo(const std::string& argument) {
  gchar* scheme = g_uri_parse_scheme(argument.c_str());
  GFile* file = scheme ? g_file_new_for_uri(argument.c_str())
                       : g_file_new_for_commandline_arg(argument.c_str());
  g_free(scheme);
  auto* info = static_cast<LoaderFileInfo*>(g_object_new(loader_file_info_get_type(), nullptr));
  info->uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  info->parentURI = parent ? g_file_get_uri(parent) : g_strdup("");
  if (parent) g_object_unref(parent);
  info->directory =
      g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
  g_object_unref(file);
  return reinterpret_cast<FileInfo*>(info);
}

// ---- The module, loaded as the file manager loads it ------------------------------------

struct LoaderModule {
  GTypeModule parent_instance;
  GModule* library;
  char* path;
  void (*initialize)(gpointer);
  void (*shutdown)();
  void (*listTypes)(const GType**, int*);
};

struct LoaderModuleClass {
  GTypeModuleClass parent_class;
};

#if defined(ORVANE_LOADER_THUNAR)
// Thunar hands its extensions a ThunarxProviderPlugin, a type module with this face.
void loader_module_plugin_init(ThunarxProviderPluginIface* iface) {
  iface->get_resident = [](const ThunarxProviderPlugin*) -> gboolean { return TRUE; };
  iface->set_resident = [](ThunarxProviderPlugin*, gboolean) {};
  iface->register_type = [](ThunarxProviderPlugin* plugin, GType parent, const gchar* name,
                            const GTypeInfo* info, GTypeFlags flags) {
    return g_type_module_register_type(G_TYPE_MODULE(plugin), parent, name, info, flags);
  };
  iface->add_interface = [](ThunarxProviderPlugin* plugin, GType type, GType interface,
                            const GInterfaceInfo* info) {
    g_type_module_add_interface(G_TYPE_MODULE(plugin), type, interface, info);
  };
  iface->register_enum = [](ThunarxProviderPlugin* plugin, const gchar* name,
                            const GEnumValue* values) {
    return g_type_module_register_enum(G_TYPE_MODULE(plugin), name, values);
  };
  iface->register_flags = [](ThunarxProviderPlugin* plugin, const gchar* name,
                             const GFlagsValue* values) {
    return g_type_module_register_flags(G_TYPE_MODULE(plugin), name, values);
  };
}
G_DEFINE_TYPE_WITH_CODE(LoaderModule, loader_module, G_TYPE_TYPE_MODULE,
                        G_IMPLEMENT_INTERFACE(THUNARX_TYPE_PROVIDER_PLUGIN,
                                              loader_module_plugin_init))
#else
G_DEFINE_TYPE(LoaderModule, loader_module, G_TYPE_TYPE_MODULE)
#endif

gboolean loader_module_load(GTypeModule* typeModule) {
  auto* module = reinterpret_cast<LoaderModule*>(typeModule);
  module->library =
      g_module_open(module->path, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!module->library) {
    std::cerr << programName << ": " << g_module_error() << "\n";
    return FALSE;
  }
  if (!g_module_symbol(module->library, entryPoints[0],
                       reinterpret_cast<gpointer*>(&module->initialize)) ||
      !g_module_symbol(module->library, entryPoints[1],
                       reinterpret_cast<gpointer*>(&module->shutdown)) ||
      !g_module_symbol(module->library, entryPoints[2],
                       reinterpret_cast<gpointer*>(&module->listTypes))) {
    std::cerr << programName << ": " << g_module_error() << "\n";
    g_module_close(module->library);
    module->library = nullptr;
    return FALSE;
  }
  g_module_make_resident(module->library);
  module->initialize(typeModule);
  return TRUE;
}

void loader_module_unload(GTypeModule*) {}

void loader_module_finalize(GObject* object) {
  g_free(reinterpret_cast<LoaderModule*>(object)->path);
  G_OBJECT_CLASS(loader_module_parent_class)->finalize(object);
}

void loader_module_class_init(LoaderModuleClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = loader_module_finalize;
#if defined(ORVANE_LOADER_THUNAR)
  // The plugin's "resident" property: the loader keeps every module loaded anyway.
  G_OBJECT_CLASS(klass)->get_property = [](GObject*, guint, GValue* value, GParamSpec*) {
    g_value_set_boolean(value, TRUE);
  };
  G_OBJECT_CLASS(klass)->set_property = [](GObject*, guint, const GValue*, GParamSpec*) {};
  g_object_class_override_property(G_OBJECT_CLASS(klass), 1, "resident");
#endif
  G_TYPE_MODULE_CLASS(klass)->load = loader_module_load;
  G_TYPE_MODULE_CLASS(klass)->unload = loader_module_unload;
}

void loader_module_init(LoaderModule*) {}

// ---- Menus ----------------------------------------------------------------------------

struct Request {
  std::vector<GObject*> providers;
  std::vector<FileInfo*> files;
  GList* selection = nullptr;  // of files, not owning them
  bool background = false;

  GList* items() const {
    GList* all = nullptr;
    for (GObject* provider : providers) {
      all = g_list_concat(
          all, background ? folderItems(provider, files[0]) : fileItems(provider, selection));
    }
    return all;
  }
};

std::string stringProperty(gpointer item, const char* property) {
  gchar* value = nullptr;
  g_object_get(item, property, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

bool booleanProperty(gpointer item, const char* property, bool otherwise) {
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(item), property)) return otherwise;
  gboolean value = FALSE;
  g_object_get(item, property, &value, nullptr);
  return value;
}

Menu* submenuOf(gpointer item) {
  Menu* menu = nullptr;
  g_object_get(item, "menu", &menu, nullptr);
  return menu;  // a new reference, or nullptr
}

void print(GList* items, int depth) {
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    if (booleanProperty(entry->data, "separator", false)) {
      std::cout << indent << "---\t" << stringProperty(entry->data, "name") << '\n';
      continue;
    }
    std::cout << indent << stringProperty(entry->data, "label") << '\t'
              << stringProperty(entry->data, "name");
    if (const std::string icon = stringProperty(entry->data, "icon"); !icon.empty()) {
      std::cout << "\ticon=" << icon;
    }
    if (!booleanProperty(entry->data, "sensitive", true)) std::cout << "\tinsensitive";
    std::cout << '\n';
    if (Menu* menu = submenuOf(entry->data)) {
      GList* children = menuItems(menu);
      print(children, depth + 1);
      if (children) freeItems(children);
      g_object_unref(menu);
    }
  }
}

// The first item, depth first, whose property is text.
MenuItem* find(GList* items, const std::string& text, const char* property) {
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    if (stringProperty(entry->data, property) == text) return static_cast<MenuItem*>(entry->data);
    if (Menu* menu = submenuOf(entry->data)) {
      GList* children = menuItems(menu);
      MenuItem* found = find(children, text, property);
      if (children) freeItems(children);  // the submenu keeps them alive
      g_object_unref(menu);
      if (found) return found;
    }
  }
  return nullptr;
}

// The items returned, their submenus' too, that have not been finalized yet.
long liveItems = 0;

void track(GList* items) {
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    ++liveItems;
    g_object_weak_ref(
        G_OBJECT(entry->data), [](gpointer, GObject*) { --liveItems; }, nullptr);
    if (Menu* menu = submenuOf(entry->data)) {
      GList* children = menuItems(menu);
      track(children);
      if (children) freeItems(children);
      g_object_unref(menu);
    }
  }
}

void runMainLoop(int milliseconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      static_cast<guint>(milliseconds),
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Loads a file manager's extension module as the file manager does and shows its "
      "menu items."};
  std::string modulePath;
  std::vector<std::string> locations;
  bool background = false;
  std::string activateText;
  int watchSeconds = 0;
  int repeat = 0;
  int settleMilliseconds = 100;
  std::vector<std::string> preloads;
  app.add_option("module", modulePath, "the extension module (.so)")->required();
  app.add_option("locations", locations,
                 "files (or, with --background, one folder): paths or URIs");
  app.add_flag("--background", background, "ask for the background menu of the one folder given");
  app.add_option("--activate", activateText,
                 "activate the item with this name, or else this label");
  app.add_option("--repeat", repeat, "ask the providers this many more times")
      ->check(CLI::PositiveNumber);
  app.add_option("--watch", watchSeconds,
                 "run the main loop this long, printing each items-updated and the items then "
                 "offered")
      ->check(CLI::PositiveNumber);
  app.add_option("--settle-ms", settleMilliseconds,
                 "how long to run the main loop after an activation")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--preload", preloads,
                 "libraries to load into the process's global scope first (as the file manager "
                 "holds GTK)");
  CLI11_PARSE(app, argc, argv);

  for (const std::string& library : preloads) {
    if (!dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      std::cerr << programName << ": cannot preload " << library << ": " << dlerror() << "\n";
      return 1;
    }
  }
  if (background && locations.size() != 1) {
    std::cerr << programName << ": --background takes exactly one folder\n";
    return 2;
  }

  auto* module = static_cast<LoaderModule*>(g_object_new(loader_module_get_type(), nullptr));
  module->path = g_strdup(std::filesystem::absolute(modulePath).c_str());
  if (!g_type_module_use(G_TYPE_MODULE(module))) {
    std::cerr << programName << ": " << modulePath << " is not an extension module\n";
    return 1;
  }

  Request request;
  request.background = background;
  const GType* types = nullptr;
  int typeCount = 0;
  module->listTypes(&types, &typeCount);
  std::vector<GObject*> objects;
  for (int i = 0; i < typeCount && types[i] != 0; ++i) {
    auto* object = static_cast<GObject*>(g_object_new(types[i], nullptr));
    objects.push_back(object);
    if (G_TYPE_CHECK_INSTANCE_TYPE(object, providerType())) request.providers.push_back(object);
  }
  if (request.providers.empty())
    std::cerr << programName << ": the module offers no menu provider\n";
  for (const std::string& location : locations) {
    request.files.push_back(newFileInfo(location));
    request.selection = g_list_append(request.selection, request.files.back());
  }

  int status = 0;
  GList* items = request.items();
  print(items, 0);
  std::cout.flush();

  if (!activateText.empty()) {
    MenuItem* chosen = find(items, activateText, "name");
    if (!chosen) chosen = find(items, activateText, "label");
    if (chosen) {
      activate(chosen);
      runMainLoop(settleMilliseconds);
    } else {
      std::cerr << programName << ": no item is named or labelled \"" << activateText << "\"\n";
      status = 1;
    }
  }
  if (items) freeItems(items);

  for (int i = 0; i < repeat; ++i) {
    // Between right-clicks the file manager's main loop runs what the module left for it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (GList* again = request.items()) {
      track(again);
      freeItems(again);
    }
  }
  if (repeat > 0) std::cout << "repeated " << repeat << "\n";

  if (watchSeconds > 0) {
    std::vector<gulong> handlers;
    if constexpr (announcesUpdates) {
      auto updated = +[](GObject*, gpointer data) {
        std::cout << "items-updated\n";
        GList* offered = static_cast<const Request*>(data)->items();
        print(offered, 0);
        if (offered) freeItems(offered);
        std::cout.flush();
      };
      for (GObject* provider : request.providers) {
        handlers.push_back(
            g_signal_connect(provider, "items-updated", G_CALLBACK(updated), &request));
      }
    }
    std::cout << "watching\n";
    std::cout.flush();
    runMainLoop(watchSeconds * 1000);
    for (std::size_t i = 0; i < handlers.size(); ++i) {
      g_signal_handler_disconnect(request.providers[i], handlers[i]);
    }
  }

  g_list_free(request.selection);
  for (FileInfo* file : request.files) g_object_unref(file);
  for (GObject* object : objects) g_object_unref(object);
  module->shutdown();
  if (repeat > 0) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::cout << "live items " << liveItems << "\n";
  }
  return status;
}
