// orvane-nautilus-loader: loads a Nautilus extension module the way Nautilus 43 does
// (a GTypeModule whose load opens the library with G_MODULE_BIND_LAZY |
// G_MODULE_BIND_LOCAL, makes it resident and calls nautilus_module_initialize; then
// nautilus_module_list_types and one object of each listed type), asks its menu
// providers for the items of some files or of a folder's background, prints them, can
// activate one, and times the providers.
//
//   orvane-nautilus-loader MODULE [--background] [--activate TEXT] [--repeat N]
//                          [--watch SECONDS] [--quiet] [--settle-ms MS]
//                          [--preload LIBRARY] LOCATION…
//
// A LOCATION is a path or a URI. The items are printed one a line, "<label>\t<name>",
// with two spaces of indent per submenu level, then "\ticon=<icon>" when there is an
// icon and "\tinsensitive" when the item cannot be picked. With --repeat, the providers
// are asked N more times and two lines follow:
//   timing calls=N median_us=… p99_us=…
//   memory rss_before_kb=… rss_after_kb=…
// (nearest-rank percentiles of what one right-click costs in Nautilus: the calls to all
// providers and the release of the items they returned; the file infos and the selection
// list exist beforehand, as Nautilus has them, and the main context is run between
// requests, untimed, as Nautilus's main loop runs between right-clicks; then the
// process's resident memory before the N calls and after them).
// With --watch, the main loop runs for SECONDS (or until SIGTERM or SIGINT) after a line
// "watching"; each time a provider emits "items-updated" a line "items-updated" follows,
// then the items the providers offer when asked again, as Nautilus asks.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
#include <unistd.h>

extern "C" {
#include <nautilus-extension.h>
}

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/hosts/support/menu_loader.h"

namespace {

// ---- A file as Nautilus describes it to extensions ----------------------------------

// Like a NautilusFile, it holds its location, its parent and what it knows of the file,
// so that an extension asking for them costs what it costs inside Nautilus.
struct LoaderFileInfo {
  GObject parent_instance;
  char* uri;
  char* parentURI;  // "" when there is no parent, as Nautilus gives it
  char* name;
  char* mimeType;
  GFileType fileType;
  gboolean writable;
  GFile* location;
  GFile* parentLocation;     // null when there is no parent
  NautilusFileInfo* parent;  // made when first asked for
};

struct LoaderFileInfoClass {
  GObjectClass parent_class;
};

void loader_file_info_iface_init(NautilusFileInfoInterface* iface);

G_DEFINE_TYPE_WITH_CODE(LoaderFileInfo, loader_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, loader_file_info_iface_init))

LoaderFileInfo* self(NautilusFileInfo* info) { return reinterpret_cast<LoaderFileInfo*>(info); }

void loader_file_info_finalize(GObject* object) {
  auto* info = reinterpret_cast<LoaderFileInfo*>(object);
  g_free(info->uri);
  g_free(info->parentURI);
  g_free(info->name);
  g_free(info->mimeType);
  g_clear_object(&info->location);
  g_clear_object(&info->parentLocation);
  g_clear_object(&info->parent);
  G_OBJECT_CLASS(loader_file_info_parent_class)->finalize(object);
}

void loader_file_info_class_init(LoaderFileInfoClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = loader_file_info_finalize;
}

void loader_file_info_init(LoaderFileInfo*) {}

NautilusFileInfo* newFileInfo(const std::string& uri);

void loader_file_info_iface_init(NautilusFileInfoInterface* iface) {
  iface->is_gone = [](NautilusFileInfo*) -> gboolean { return FALSE; };
  iface->get_name = [](NautilusFileInfo* info) { return g_strdup(self(info)->name); };
  iface->get_uri = [](NautilusFileInfo* info) { return g_strdup(self(info)->uri); };
  iface->get_parent_uri = [](NautilusFileInfo* info) { return g_strdup(self(info)->parentURI); };
  iface->get_uri_scheme = [](NautilusFileInfo* info) {
    return g_uri_parse_scheme(self(info)->uri);
  };
  iface->get_mime_type = [](NautilusFileInfo* info) { return g_strdup(self(info)->mimeType); };
  iface->is_mime_type = [](NautilusFileInfo* info, const char* mimeType) -> gboolean {
    return g_content_type_is_a(self(info)->mimeType, mimeType);
  };
  iface->is_directory = [](NautilusFileInfo* info) -> gboolean {
    return self(info)->fileType == G_FILE_TYPE_DIRECTORY;
  };
  iface->add_emblem = [](NautilusFileInfo*, const char*) {};
  iface->get_string_attribute = [](NautilusFileInfo*, const char*) -> char* { return nullptr; };
  iface->add_string_attribute = [](NautilusFileInfo*, const char*, const char*) {};
  iface->invalidate_extension_info = [](NautilusFileInfo*) {};
  iface->get_activation_uri = [](NautilusFileInfo* info) { return g_strdup(self(info)->uri); };
  iface->get_file_type = [](NautilusFileInfo* info) { return self(info)->fileType; };
  iface->get_location = [](NautilusFileInfo* info) {
    return G_FILE(g_object_ref(self(info)->location));
  };
  iface->get_parent_location = [](NautilusFileInfo* info) -> GFile* {
    GFile* parent = self(info)->parentLocation;
    return parent ? G_FILE(g_object_ref(parent)) : nullptr;
  };
  iface->get_parent_info = [](NautilusFileInfo* info) -> NautilusFileInfo* {
    LoaderFileInfo* file = self(info);
    if (!*file->parentURI) return nullptr;
    if (!file->parent) file->parent = newFileInfo(file->parentURI);
    return NAUTILUS_FILE_INFO(g_object_ref(file->parent));
  };
  iface->get_mount = [](NautilusFileInfo*) -> GMount* { return nullptr; };
  iface->can_write = [](NautilusFileInfo* info) -> gboolean { return self(info)->writable; };
}

// The file info for a URI: type, name and MIME type from GIO where it can tell (a
// location it cannot reach is a regular file, or a folder when its URI ends in "/").
NautilusFileInfo* newFileInfo(const std::string& uri) {
  auto* info = static_cast<LoaderFileInfo*>(g_object_new(loader_file_info_get_type(), nullptr));
  GFile* file = g_file_new_for_uri(uri.c_str());
  info->location = file;
  info->uri = g_strdup(uri.c_str());
  info->parentLocation = g_file_get_parent(file);
  info->parentURI = info->parentLocation ? g_file_get_uri(info->parentLocation) : g_strdup("");
  info->name = g_file_get_basename(file);
  gchar* path = g_file_get_path(file);
  info->writable = path && access(path, W_OK) == 0;
  g_free(path);
  GFileInfo* details = g_file_query_info(
      file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (details) {
    info->fileType = g_file_info_get_file_type(details);
    const char* type = g_file_info_get_content_type(details);
    info->mimeType = g_strdup(type ? type : "application/octet-stream");
    g_object_unref(details);
  } else {
    const bool folder = !uri.empty() && uri.back() == '/';
    info->fileType = folder ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
    info->mimeType = g_strdup(folder ? "inode/directory" : "application/octet-stream");
  }
  return NAUTILUS_FILE_INFO(info);
}

// A command-line location as a URI: URIs stay as written, paths become file URIs.
std::string locationURI(const std::string& argument) {
  gchar* scheme = g_uri_parse_scheme(argument.c_str());
  if (scheme) {
    g_free(scheme);
    return argument;
  }
  GFile* file = g_file_new_for_commandline_arg(argument.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string result = uri;
  g_free(uri);
  g_object_unref(file);
  return result;
}

// ---- The module, loaded as Nautilus loads it ----------------------------------------

struct LoaderModule {
  GTypeModule parent_instance;
  GModule* library;
  char* path;
  void (*initialize)(GTypeModule*);
  void (*shutdown)();
  void (*listTypes)(const GType**, int*);
};

struct LoaderModuleClass {
  GTypeModuleClass parent_class;
};

G_DEFINE_TYPE(LoaderModule, loader_module, G_TYPE_TYPE_MODULE)

gboolean loader_module_load(GTypeModule* typeModule) {
  auto* module = reinterpret_cast<LoaderModule*>(typeModule);
  module->library = orvane::testing::openExtensionLibrary(
      module->path,
      {"nautilus_module_initialize", "nautilus_module_shutdown", "nautilus_module_list_types"},
      {reinterpret_cast<gpointer*>(&module->initialize),
       reinterpret_cast<gpointer*>(&module->shutdown),
       reinterpret_cast<gpointer*>(&module->listTypes)},
      "nautilus-loader");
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
  G_TYPE_MODULE_CLASS(klass)->load = loader_module_load;
  G_TYPE_MODULE_CLASS(klass)->unload = loader_module_unload;
}

void loader_module_init(LoaderModule*) {}

// ---- Menus ----------------------------------------------------------------------------

// What Nautilus holds when it asks for a menu: the providers, and the selection's file
// infos in a list (or the folder's file info).
struct Request {
  std::vector<GObject*> providers;
  std::vector<NautilusFileInfo*> files;
  GList* selection = nullptr;  // of files, not owning them
  bool background = false;

  // Every provider's items, in provider order, as Nautilus gathers them.
  GList* items() const {
    GList* all = nullptr;
    for (GObject* provider : providers) {
      GList* items =
          background
              ? nautilus_menu_provider_get_background_items(NAUTILUS_MENU_PROVIDER(provider),
                                                            files.empty() ? nullptr : files[0])
              : nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), selection);
      all = g_list_concat(all, items);
    }
    return all;
  }
};

const orvane::testing::MenuApi menuApi = {
    [](gpointer menu) { return nautilus_menu_get_items(NAUTILUS_MENU(menu)); },
    nautilus_menu_item_list_free,
    [](gpointer item) { nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(item)); }};

// The process's resident memory in KiB, from /proc/self/statm (0 when unknown).
long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The nearest-rank percentile of a sorted, non-empty list.
double percentile(const std::vector<double>& sorted, double fraction) {
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads a Nautilus extension module as Nautilus does and shows its menu items."};
  orvane::testing::LoaderOptions options;
  orvane::testing::addLoaderOptions(app, options, "time the providers over this many calls", true,
                                    "Nautilus");
  CLI11_PARSE(app, argc, argv);
  if (const int status = orvane::testing::prepareLoader(options, "nautilus-loader")) {
    return status;
  }
  const std::string& modulePath = options.modulePath;
  const int repeat = options.repeat;

  auto* module = static_cast<LoaderModule*>(g_object_new(loader_module_get_type(), nullptr));
  module->path = g_strdup(std::filesystem::absolute(modulePath).c_str());
  if (!g_type_module_use(G_TYPE_MODULE(module))) {
    std::cerr << "nautilus-loader: " << modulePath << " is not a Nautilus extension module\n";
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
    if (G_TYPE_CHECK_INSTANCE_TYPE(object, NAUTILUS_TYPE_MENU_PROVIDER)) {
      request.providers.push_back(object);
    }
  }
  if (request.providers.empty())
    std::cerr << "nautilus-loader: the module offers no menu provider\n";
  for (const std::string& location : options.locations) {
    request.files.push_back(newFileInfo(locationURI(location)));
    request.selection = g_list_append(request.selection, request.files.back());
  }

  int status = 0;
  GList* items = request.items();
  if (!options.quiet) orvane::testing::printItems(items, 0, menuApi);
  std::cout.flush();

  if (!options.activateText.empty()) {
    status = orvane::testing::activateItem(items, options.activateText, options.settleMilliseconds,
                                           menuApi, "nautilus-loader");
  }
  if (items) nautilus_menu_item_list_free(items);

  if (repeat > 0) {
    const long residentBefore = residentKilobytes();
    std::vector<double> microseconds;
    microseconds.reserve(static_cast<std::size_t>(repeat));
    for (int i = 0; i < repeat; ++i) {
      // Between right-clicks Nautilus's main loop runs what the module left for it.
      orvane::testing::runPending();
      // Nautilus turns the items into its menu's actions, then frees the list.
      const auto start = std::chrono::steady_clock::now();
      GList* timed = request.items();
      if (timed) nautilus_menu_item_list_free(timed);
      const auto end = std::chrono::steady_clock::now();
      microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    const long residentAfter = residentKilobytes();
    std::printf("timing calls=%d median_us=%.3f p99_us=%.3f\n", repeat,
                percentile(microseconds, 0.5), percentile(microseconds, 0.99));
    std::printf("memory rss_before_kb=%ld rss_after_kb=%ld\n", residentBefore, residentAfter);
    std::fflush(stdout);
  }

  if (options.watchSeconds > 0) {
    orvane::testing::watchProviders(
        request.providers, [&request] { return request.items(); }, options.watchSeconds, true,
        options.quiet, menuApi);
  }

  g_list_free(request.selection);
  for (NautilusFileInfo* file : request.files) g_object_unref(file);
  for (GObject* object : objects) g_object_unref(object);
  module->shutdown();
  // Like Nautilus, the loader keeps the module: its types stay registered.
  return status;
}
