// What the loaders of the GTK file managers' extension modules share: their command
// line, printing a provider's menu items, activating one by name or label, and watching
// for "items-updated". Each loader brings its file manager's API: the type module, its
// file infos, and the few functions of its menu API given in MenuApi.
//
// Items are printed one a line, "<label>\t<name>", with two spaces of indent per
// submenu level, then "\ticon=<icon>" when there is one and "\tinsensitive" when the
// item cannot be picked; a separator is "---\t<name>".
#pragma once

#include <glib-object.h>
#include <gmodule.h>

#include <CLI/CLI.hpp>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace orvane::testing {

// A file manager's menu API: a submenu's items (a list the caller frees), freeing a list
// of items, and activating one.
struct MenuApi {
  GList* (*menuItems)(gpointer menu);
  void (*freeItems)(GList* items);
  void (*activate)(gpointer item);
};

struct LoaderOptions {
  std::string modulePath;
  std::vector<std::string> locations;
  bool background = false;
  std::string activateText;
  int repeat = 0;
  int watchSeconds = 0;
  bool quiet = false;
  int settleMilliseconds = 100;
  std::vector<std::string> preloads;
};

// Adds the loaders' options to app. repeatHelp says what --repeat does; with
// offerQuiet, --quiet too; preloadHelp names what the file manager holds.
void addLoaderOptions(CLI::App& app, LoaderOptions& options, const std::string& repeatHelp,
                      bool offerQuiet, const std::string& preloadHelp);

// Loads the --preload libraries into the global scope and checks that --background has
// one folder: 0 when the loader can go on, else its exit status, having said why.
int prepareLoader(const LoaderOptions& options, const char* programName);

// Opens an extension module's library as the file managers do (lazy binding, its symbols
// kept local), finds its entry points (initialize, shutdown, list types) into symbols and
// makes it resident; nullptr, having said why, when it cannot.
GModule* openExtensionLibrary(const char* path, const std::array<const char*, 3>& entryPoints,
                              const std::array<gpointer*, 3>& symbols, const char* programName);

std::string stringProperty(gpointer item, const char* property);
// A boolean property, or otherwise when the item has none of that name.
bool booleanProperty(gpointer item, const char* property, bool otherwise);

void printItems(GList* items, int depth, const MenuApi& api);

// Activates the first item, depth first, with the name text, or else with the label
// text, and runs the main loop for settleMilliseconds; 0, or 1 when there is none.
int activateItem(GList* items, const std::string& text, int settleMilliseconds, const MenuApi& api,
                 const char* programName);

// Runs what is pending on the main context, as the file manager's main loop does
// between right-clicks.
void runPending();
// Runs the main loop for a while (as the file manager runs it all along), then what is
// pending.
void runMainLoop(int milliseconds);

// Runs the main loop for seconds, or until SIGTERM or SIGINT, after a line "watching".
// With connect, each "items-updated" a provider emits prints "items-updated" and, unless
// quiet, the items that items() then offers.
void watchProviders(const std::vector<GObject*>& providers, const std::function<GList*()>& items,
                    int seconds, bool connect, bool quiet, const MenuApi& api);

}  // namespace orvane::testing
