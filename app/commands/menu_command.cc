// `orvane menu`: the command-line Finder. It loads the extension bundle through
// extension main, plays the FinderSync controller (the folder the menu is for, the
// selected items), and shows the menu the extension builds, or picks one of its items.
#include <unistd.h>

#include <filesystem>
#include <variant>

#include "app/app_paths.h"
#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/menu_printer.h"
#include "app/printable.h"
#include "platform/linux/linux_platform.h"
#include "shared/configuration/finder_context_menu_store.h"

namespace orvane::app {

namespace {

struct MenuOptions {
  std::string kind;
  std::string target;
  std::vector<std::string> paths;
  std::string pick;
  std::string extension;
  bool dryRun = false;
  bool json = false;
};

// The file URL Finder would report for a path: a directory URL for a folder.
std::optional<URL> fileURLFor(const std::filesystem::path& path) {
  std::error_code error;
  return URL::fileURL(path.string(), std::filesystem::is_directory(path, error));
}

std::string whyNoMenu(MenuKind kind, AppContext& context) {
  if (kind > menuKindContextualMenuForSidebar)
    return "the extension offers no menu for the " + menuKindName(kind) + " kind";
  const auto configuration =
      FinderContextMenuStore::load(FinderContextMenuStore::preferenceDomain, context.preferences);
  if (configuration && !configuration->settings().isEnabled())
    return "the menu is switched off; `orvane enable` switches it on";
  return "the extension offered no menu";
}

void reportProblems(AppContext& context, linux_platform::LinuxPlatform& host) {
  for (const auto& problem : host.takeProblems()) context.fail(withoutTokens(problem));
}

void runMenu(AppContext& context, const MenuOptions& options) {
  if (!loadOrSetUp(context)) return;

  MenuKind kind =
      options.paths.empty() ? menuKindContextualMenuForContainer : menuKindContextualMenuForItems;
  if (!options.kind.empty()) kind = *menuKindNamed(options.kind);

  std::filesystem::path extensionPath;
  if (!options.extension.empty()) {
    extensionPath = absolutePath(options.extension);
  } else if (const auto bundled = bundledExtension()) {
    extensionPath = *bundled;
  }
  std::error_code error;
  if (extensionPath.empty() || !std::filesystem::is_directory(extensionPath, error)) {
    context.fail(
        "no extension bundle at " +
        (extensionPath.empty() ? std::string("Contents/PlugIns") : extensionPath.string()) +
        "; build it with scripts/build, or name one with --extension PATH");
    return;
  }
  const auto extensionURL = URL::fileURL(extensionPath.string(), true);

  const std::filesystem::path target = absolutePath(
      options.target.empty() ? std::filesystem::path(".") : std::filesystem::path(options.target));
  std::vector<std::string> selection;
  std::vector<URL> selectionURLs;
  for (const auto& path : options.paths) {
    selection.push_back(absolutePath(path).string());
    if (auto url = fileURLFor(selection.back())) selectionURLs.push_back(*url);
  }

  linux_platform::Options platformOptions;
  platformOptions.readOnlyPreferenceDomains = {
      std::string(FinderContextMenuStore::preferenceDomain)};
  // The folder holding this app's bundle, so that the workspace finds the app by its
  // bundle identifier as well.
  if (const auto executable = ownExecutable())
    platformOptions.applicationDirectories = {
        executable->parent_path().parent_path().parent_path().parent_path().string()};
  if (options.dryRun)
    platformOptions.dryRunOpen = [&context](const std::string& description) {
      context.out << withoutTokens(description) << '\n';
    };
  linux_platform::LinuxPlatform host(platformOptions);

  auto loaded = extensionURL ? linux_platform::loadExtension(*extensionURL, host.platform())
                             : std::variant<linux_platform::LoadedExtension, std::string>(
                                   std::string("its path is not absolute"));
  if (const auto* problem = std::get_if<std::string>(&loaded)) {
    context.fail("could not load the extension " + printable(extensionPath.string()) + ": " +
                 *problem);
    reportProblems(context, host);
    return;
  }
  auto& extension = std::get<linux_platform::LoadedExtension>(loaded);

  host.controller().setTargetedURL(fileURLFor(target));
  host.controller().setSelectedItemURLs(options.paths.empty() ? std::nullopt
                                                              : std::optional(selectionURLs));

  const auto menu = extension.instance().menu(kind);
  if (!options.pick.empty()) {
    if (!menu) {
      context.fail("there is nothing to pick: " + whyNoMenu(kind, context));
    } else {
      auto found = findMenuItem(*menu, options.pick);
      if (const auto* problem = std::get_if<std::string>(&found)) {
        context.fail(*problem);
      } else {
        MenuItem& item = *std::get<MenuItem*>(found);
        item.deliverAction();
        if (!options.dryRun)
          context.out << "Picked [" << item.tag() << "] " << printable(item.title()) << ".\n";
      }
    }
  } else if (options.json) {
    context.out << menuJSON(menu.get(), kind, target.string(), selection) << '\n';
    if (!menu) context.note(whyNoMenu(kind, context));
  } else if (menu) {
    printMenuTree(*menu, context.out);
  } else {
    context.note(whyNoMenu(kind, context) + "; no menu to show");
  }
  reportProblems(context, host);
}

}  // namespace

void addMenuCommand(CLI::App& app, AppContext& context) {
  auto* command = app.add_subcommand(
      "menu", "Show the extension's menu for a folder or for selected items, or pick an item");
  auto options = std::make_shared<MenuOptions>();
  command
      ->add_option("--kind", options->kind,
                   "The menu kind: items (with PATHs) or container (without) by default")
      ->check(CLI::IsMember({"items", "container", "sidebar", "toolbar"}));
  command->add_option("--target", options->target,
                      "The folder the menu is for (default: the current folder)");
  command->add_option("PATH", options->paths, "The selected items");
  command->add_option("--pick", options->pick, "Pick the item with this title or tag");
  command->add_flag("--dry-run", options->dryRun,
                    "Print the request URL and the app it would be opened with (token as …) "
                    "instead of opening it");
  command->add_flag("--json", options->json, "Print the menu as JSON");
  command->add_option("--extension", options->extension,
                      "Load this extension bundle (.appex) instead of the app's own");
  command->callback([&context, options] { runMenu(context, *options); });
}

}  // namespace orvane::app
