// `orvane menu`: the command-line Finder. It loads the extension bundle through
// extension main, plays the FinderSync controller (the folder the menu is for, the
// selected items), and shows the menu the extension builds, or picks one of its items.
// A pick waits for the app that carries it out and ends as the app did: it says
// "Picked" only when the item was carried out, and exits 1 otherwise. With --dry-run
// nothing acts: requests are described and the text to copy is printed.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <variant>

#include "app/app_paths.h"
#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/menu_printer.h"
#include "app/printable.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/pasteboard_command_line.h"
#include "platform/linux/problem_log.h"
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

// Reports the problems the services met; true when there were any.
bool reportProblems(AppContext& context, linux_platform::LinuxPlatform& host,
                    linux_platform::ProblemLog& clipboardProblems) {
  auto problems = clipboardProblems.take();
  for (auto& problem : host.takeProblems()) problems.push_back(std::move(problem));
  for (const auto& problem : problems) context.fail(withoutTokens(problem));
  return !problems.empty();
}

// The general pasteboard of the command-line Finder: the session's clipboard tool, or
// with --dry-run the exact text that would be copied, printed and nowhere copied.
// It notes whether the extension placed anything on it.
class MenuPasteboard : public Pasteboard {
 public:
  MenuPasteboard(linux_platform::ProblemLog& problems, std::ostream* dryRunOut)
      : clipboard_(problems), dryRunOut_(dryRunOut) {}

  std::int64_t clearContents() override {
    return dryRunOut_ ? ++changeCount_ : clipboard_.clearContents();
  }
  bool setString(std::string_view string, std::string_view type) override {
    used_ = true;
    if (!dryRunOut_) return clipboard_.setString(string, type);
    *dryRunOut_ << "copy to the clipboard:\n" << string << '\n';
    return true;
  }
  bool used() const { return used_; }

 private:
  linux_platform::CommandLinePasteboard clipboard_;
  std::ostream* dryRunOut_;
  std::int64_t changeCount_ = 0;
  bool used_ = false;
};

// Why picking an item did nothing at all, which the extension does not say: an
// extension that does not lie in an app bundle's Contents/PlugIns folder cannot find
// its containing app, so it sends no requests.
std::string whyNothingHappened(const std::filesystem::path& extension) {
  const std::filesystem::path plugIns = extension.parent_path();
  const std::filesystem::path contents = plugIns.parent_path();
  if (extension.extension() != ".appex" || plugIns.filename() != "PlugIns" ||
      contents.filename() != "Contents" || contents.parent_path().extension() != ".app") {
    return "the extension " + printable(extension.string()) +
           " does not lie in the Contents/PlugIns folder of an app bundle, so it cannot find "
           "its app and sends no requests (only Copy File Path works there)";
  }
  return "the extension did nothing with it; `orvane status` shows whether the menu is "
         "switched on";
}

// Tells what became of the picked item: "Picked …" only when it was carried out.
void reportPick(AppContext& context, const MenuItem& item, bool dryRun, bool acted,
                std::optional<int> appStatus, bool problems,
                const std::filesystem::path& extension) {
  const std::string picked = "[" + std::to_string(item.tag()) + "] " + printable(item.title());
  if (problems) return;
  if (!acted) {
    context.fail("nothing was carried out for " + picked + ": " + whyNothingHappened(extension));
    return;
  }
  if (appStatus && WIFSIGNALED(*appStatus)) {
    context.fail("the app ended by signal " + std::to_string(WTERMSIG(*appStatus)) +
                 " before it carried out " + picked);
    return;
  }
  if (appStatus && *appStatus != 0) {
    // The app has said why on standard error.
    context.exitCode = exitFailure;
    return;
  }
  if (!dryRun) context.out << "Picked " << picked << ".\n";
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
  // One menu and at most one pick, with no main loop: nothing to watch for.
  platformOptions.watchChanges = false;
  platformOptions.readOnlyPreferenceDomains = {
      std::string(FinderContextMenuStore::preferenceDomain)};
  // The folder holding this app's bundle, so that the workspace finds the app by its
  // bundle identifier as well.
  if (const auto executable = ownExecutable())
    platformOptions.applicationDirectories = {
        executable->parent_path().parent_path().parent_path().parent_path().string()};
  // What the pick did: the URL opened (or described) with the app, and how the app
  // ended, or the text placed on the pasteboard.
  bool opened = false;
  std::optional<int> appStatus;
  if (options.dryRun) {
    platformOptions.dryRunOpen = [&context, &opened](const std::string& description) {
      opened = true;
      context.out << withoutTokens(description) << '\n';
    };
  } else {
    platformOptions.appEnded = [&opened, &appStatus](int status) {
      opened = true;
      appStatus = status;
    };
  }
  linux_platform::ProblemLog clipboardProblems;
  MenuPasteboard pasteboard(clipboardProblems, options.dryRun ? &context.out : nullptr);
  platformOptions.pasteboard = &pasteboard;
  linux_platform::LinuxPlatform host(platformOptions);

  auto loaded = extensionURL ? linux_platform::loadExtension(*extensionURL, host.platform())
                             : std::variant<linux_platform::LoadedExtension, std::string>(
                                   std::string("its path is not absolute"));
  if (const auto* problem = std::get_if<std::string>(&loaded)) {
    context.fail("could not load the extension " + printable(extensionPath.string()) + ": " +
                 *problem);
    reportProblems(context, host, clipboardProblems);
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
        const bool problems = reportProblems(context, host, clipboardProblems);
        reportPick(context, item, options.dryRun, opened || pasteboard.used(), appStatus, problems,
                   extensionPath);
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
  reportProblems(context, host, clipboardProblems);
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
  command->add_option("--pick", options->pick,
                      "Pick the item with this title (any letter case, \"...\" for \"…\") or tag");
  command->add_flag("--dry-run", options->dryRun,
                    "Print the request URL and the app it would be opened with (token as …), "
                    "or the text Copy File Path would copy, instead of acting");
  command->add_flag("--json", options->json, "Print the menu as JSON");
  command->add_option("--extension", options->extension,
                      "Load this extension bundle (.appex) instead of the app's own");
  command->callback([&context, options] { runMenu(context, *options); });
}

}  // namespace orvane::app
