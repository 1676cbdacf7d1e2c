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
#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/hosts/support/menu_loader.h"

namespace {

// ---- The API of the file manager ------------------------------------------------------

#if defined(ORVANE_LOADER_NEMO)
constexpr const char* programName = "nemo-loader";
constexpr std::array<const char*, 3> entryPoints = {
    "nemo_module_initialize", "nemo_module_shutdown", "nemo_module_list_types"};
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
const orvane::testing::MenuApi menuApi = {
    [](gpointer menu) { return nemo_menu_get_items(static_cast<Menu*>(menu)); },
    nemo_menu_item_list_free,
    [](gpointer item) { nemo_menu_item_activate(static_cast<MenuItem*>(item)); }};
constexpr bool announcesUpdates = true;
#elif defined(ORVANE_LOADER_CAJA)
constexpr const char* programName = "caja-loader";
constexpr std::array<const char*, 3> entryPoints = {
    "caja_module_initialize", "caja_module_shutdown", "caja_module_list_types"};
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
const orvane::testing::MenuApi menuApi = {
    [](gpointer menu) { return caja_menu_get_items(static_cast<Menu*>(menu)); },
    caja_menu_item_list_free,
    [](gpointer item) { caja_menu_item_activate(static_cast<MenuItem*>(item)); }};
constexpr bool announcesUpdates = true;
#else
constexpr const char* programName = "thunar-loader";
constexpr std::array<const char*, 3> entryPoints = {
    "thunar_extension_initialize", "thunar_extension_shutdown", "thunar_extension_list_types"};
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
const orvane::testing::MenuApi menuApi = {
    [](gpointer menu) { return thunarx_menu_get_items(static_cast<Menu*>(menu)); },
    thunarx_menu_item_list_free,
    [](gpointer item) { thunarx_menu_item_activate(static_cast<MenuItem*>(item)); }};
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
      orvane::testing::openExtensionLibrary(module->path, entryPoints,
                                            {reinterpret_cast<gpointer*>(&module->initialize),
                                             reinterpret_cast<gpointer*>(&module->shutdown),
                                             reinterpret_cast<gpointer*>(&module->listTypes)},
                                            programName);
  if (!module->library) return FALSE;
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

// The items returned, their submenus' too, that have not been finalized yet.
long liveItems = 0;

void track(GList* items) {
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    ++liveItems;
    g_object_weak_ref(
        G_OBJECT(entry->data), [](gpointer, GObject*) { --liveItems; }, nullptr);
    Menu* menu = nullptr;
    g_object_get(entry->data, "menu", &menu, nullptr);
    if (menu) {
      GList* children = menuApi.menuItems(menu);
      track(children);
      if (children) menuApi.freeItems(children);
      g_object_unref(menu);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Loads a file manager's extension module as the file manager does and shows its "
      "menu items."};
  orvane::testing::LoaderOptions options;
  orvane::testing::addLoaderOptions(app, options, "ask the providers this many more times", false,
                                    "the file manager");
  CLI11_PARSE(app, argc, argv);
  if (const int status = orvane::testing::prepareLoader(options, programName)) return status;
  const std::string& modulePath = options.modulePath;
  const int repeat = options.repeat;

  auto* module = static_cast<LoaderModule*>(g_object_new(loader_module_get_type(), nullptr));
  module->path = g_strdup(std::filesystem::absolute(modulePath).c_str());
  if (!g_type_module_use(G_TYPE_MODULE(module))) {
    std::cerr << programName << ": " << modulePath << " is not an extension module\n";
    return 1;
  }

  Request request;
  request.background = options.background;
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
  for (const std::string& location : options.locations) {
    request.files.push_back(newFileInfo(location));
    request.selection = g_list_append(request.selection, request.files.back());
  }

  int status = 0;
  GList* items = request.items();
  orvane::testing::printItems(items, 0, menuApi);
  std::cout.flush();

  if (!options.activateText.empty()) {
    status = orvane::testing::activateItem(items, options.activateText, options.settleMilliseconds,
                                           menuApi, programName);
  }
  if (items) menuApi.freeItems(items);

  for (int i = 0; i < repeat; ++i) {
    // Between right-clicks the file manager's main loop runs what the module left for it.
    orvane::testing::runPending();
    if (GList* again = request.items()) {
      track(again);
      menuApi.freeItems(again);
    }
  }
  if (repeat > 0) std::cout << "repeated " << repeat << "\n";

  if (options.watchSeconds > 0) {
    orvane::testing::watchProviders(
        request.providers, [&request] { return request.items(); }, options.watchSeconds,
        announcesUpdates, false, menuApi);
  }

  g_list_free(request.selection);
  for (FileInfo* file : request.files) g_object_unref(file);
  for (GObject* object : objects) g_object_unref(object);
  module->shutdown();
  if (repeat > 0) {
    orvane::testing::runPending();
    std::cout << "live items " << liveItems << "\n";
  }
  return status;
}
