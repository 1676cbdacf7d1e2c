/*
 * Defines the loaders' command line, opens an extension module and walks the menu items it offers
 * through GObject properties and the MenuApi functions, so the same code serves different item
 * classes. prepareLoader belongs before openExtensionLibrary, since preloaded symbols have to be
 * in the global scope when the module is loaded. printItems and find recurse through submenuOf,
 * and each level releases the list and the menu reference it obtained. Items go to standard output
 * and complaints to standard error.
 */
#include "tests/hosts/support/menu_loader.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <signal.h>

#include <iostream>

namespace orvane::testing {

void addLoaderOptions(CLI::App& app, LoaderOptions& options, const std::string& repeatHelp,
                      bool offerQuiet, const std::string& preloadHelp) {
  app.add_option("module", options.modulePath, "the extension module (.so)")->required();
  app.add_option("locations", options.locations,
                 "files (or, with --background, one folder): paths or URIs");
  app.add_flag("--background", options.background,
               "ask for the background menu of the one folder given");
  app.add_option("--activate", options.activateText,
                 "activate the item with this name, or else this label");
  // The check applies to a value that is given, so the default 0 can only mean that the option was
  // absent. The same holds for --watch.
  app.add_option("--repeat", options.repeat, repeatHelp)->check(CLI::PositiveNumber);
  app.add_option("--watch", options.watchSeconds,
                 "run the main loop this long, printing each items-updated and the items then "
                 "offered")
      ->check(CLI::PositiveNumber);
  if (offerQuiet) app.add_flag("--quiet", options.quiet, "do not print the items");
  app.add_option("--settle-ms", options.settleMilliseconds,
                 "how long to run the main loop after an activation")
      ->check(CLI::NonNegativeNumber);
  app.add_option(
      "--preload", options.preloads,
      "libraries to load into the process's global scope first (as " + preloadHelp + " holds GTK)");
}

int prepareLoader(const LoaderOptions& options, const char* programName) {
  for (const std::string& library : options.preloads) {
    // The handle is not kept, so the library stays loaded for the life of the process. RTLD_NOW
    // makes an unresolved symbol fail here, with a message, and not in the middle of a later call.
    if (!dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      std::cerr << programName << ": cannot preload " << library << ": " << dlerror() << "\n";
      return 1;
    }
  }
  // A wrong command line gives 2, a library that cannot be loaded 1.
  if (options.background && options.locations.size() != 1) {
    std::cerr << programName << ": --background takes exactly one folder\n";
    return 2;
  }
  return 0;
}

GModule* openExtensionLibrary(const char* path, const std::array<const char*, 3>& entryPoints,
                              const std::array<gpointer*, 3>& symbols, const char* programName) {
  GModule* library = g_module_open(path, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!library) {
    std::cerr << programName << ": " << g_module_error() << "\n";
    return nullptr;
  }
  for (std::size_t i = 0; i < entryPoints.size(); ++i) {
    if (!g_module_symbol(library, entryPoints[i], symbols[i])) {
      std::cerr << programName << ": " << g_module_error() << "\n";
      // Symbols found before the missing one now point into a closed library, so a caller must not
      // use any of them after nullptr.
      g_module_close(library);
      return nullptr;
    }
  }
  // From here on g_module_close no longer unmaps the library, so pointers into its code stay valid
  // until the process ends.
  g_module_make_resident(library);
  return library;
}

std::string stringProperty(gpointer item, const char* property) {
  gchar* value = nullptr;
  // g_object_get hands out a copy, freed below. A null string becomes "", so callers cannot tell
  // unset from empty.
  g_object_get(item, property, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

bool booleanProperty(gpointer item, const char* property, bool otherwise) {
  // g_object_get would only warn about an unknown property and leave value at FALSE, which is
  // wrong where the default is true, as for "sensitive".
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(item), property)) return otherwise;
  gboolean value = FALSE;
  g_object_get(item, property, &value, nullptr);
  return value;
}

namespace {

gpointer submenuOf(gpointer item) {
  gpointer menu = nullptr;
  g_object_get(item, "menu", &menu, nullptr);
  return menu;  // a new reference, or nullptr
}

// The first item, depth first, whose property is text.
gpointer find(GList* items, const std::string& text, const char* property, const MenuApi& api) {
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    // An item is compared before its submenu is entered, so a parent wins over its own children.
    if (stringProperty(entry->data, property) == text) return entry->data;
    if (gpointer menu = submenuOf(entry->data)) {
      GList* children = api.menuItems(menu);
      gpointer found = find(children, text, property, api);
      if (children) api.freeItems(children);  // the submenu keeps them alive
      g_object_unref(menu);
      if (found) return found;
    }
  }
  return nullptr;
}

}  // namespace

void printItems(GList* items, int depth, const MenuApi& api) {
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
    if (gpointer menu = submenuOf(entry->data)) {
      GList* children = api.menuItems(menu);
      printItems(children, depth + 1, api);
      if (children) api.freeItems(children);
      g_object_unref(menu);
    }
  }
}

int activateItem(GList* items, const std::string& text, int settleMilliseconds, const MenuApi& api,
                 const char* programName) {
  gpointer chosen = find(items, text, "name", api);
  // The whole tree is searched by name before any label is tried: a name deep in a submenu beats a
  // matching label at the top.
  if (!chosen) chosen = find(items, text, "label", api);
  if (!chosen) {
    std::cerr << programName << ": no item is named or labelled \"" << text << "\"\n";
    return 1;
  }
  api.activate(chosen);
  runMainLoop(settleMilliseconds);
  return 0;
}

void runPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void runMainLoop(int milliseconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The timer has fired and removed itself by the time g_main_loop_run returns, so nothing holds
  // loop when it is released.
  g_timeout_add(
      static_cast<guint>(milliseconds),
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  runPending();
}

void watchProviders(const std::vector<GObject*>& providers, const std::function<GList*()>& items,
                    int seconds, bool connect, bool quiet, const MenuApi& api) {
  struct Watch {
    const std::function<GList*()>* items;
    const MenuApi* api;
    bool quiet;
    GMainLoop* loop;
  } state{&items, &api, quiet, g_main_loop_new(nullptr, FALSE)};
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK needs for its
  // cast.
  auto updated = +[](GObject*, gpointer data) {
    const auto* state = static_cast<const Watch*>(data);
    std::cout << "items-updated\n";
    GList* offered = (*state->items)();
    if (!state->quiet) printItems(offered, 0, *state->api);
    if (offered) state->api->freeItems(offered);
    // Flushed at each update so that a test reading through a pipe sees the block while the loader
    // still runs.
    std::cout.flush();
  };
  std::vector<gulong> handlers;
  if (connect) {
    for (GObject* provider : providers) {
      handlers.push_back(g_signal_connect(provider, "items-updated", G_CALLBACK(updated), &state));
    }
  }
  auto quit = +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  };
  const guint timeout = g_timeout_add_seconds(static_cast<guint>(seconds), quit, state.loop);
  const guint terminate = g_unix_signal_add(SIGTERM, quit, state.loop);
  const guint interrupt = g_unix_signal_add(SIGINT, quit, state.loop);
  // Printed only once the handlers and signal sources are in place, so whoever waits for this line
  // can then cause an update or send SIGTERM without a race.
  std::cout << "watching\n";
  std::cout.flush();
  g_main_loop_run(state.loop);
  // The source that ended the loop has already removed itself. Looking each one up first avoids
  // the warning that removing an unknown id would give.
  for (guint source : {timeout, terminate, interrupt}) {
    if (GSource* pending = g_main_context_find_source_by_id(nullptr, source)) {
      g_source_destroy(pending);
    }
  }
  // handlers is empty without connect; otherwise it runs parallel to providers, index for index.
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    g_signal_handler_disconnect(providers[i], handlers[i]);
  }
  g_main_loop_unref(state.loop);
  runPending();
}

}  // namespace orvane::testing
