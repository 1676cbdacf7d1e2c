// `orvane favorites list | add ID|PATH | remove ID|POSITION | move ID|POSITION POSITION`.
#include <charconv>
#include <variant>

#include "app/app_bundles.h"
#include "app/app_paths.h"
#include "app/commands/commands.h"
#include "app/configuration_setup.h"
#include "app/desktop_applications.h"
#include "app/printable.h"
#include "platform/foundation/text.h"

namespace orvane::app {

namespace {

void printFavorites(AppContext& context, const FinderContextMenuSettings& settings) {
  if (settings.favoriteApps().empty()) {
    context.out << "No favourites. Add one with `orvane favorites add ID` (a desktop entry ID "
                   "such as org.gnome.TextEditor) or `orvane favorites add PATH.app`.\n";
    return;
  }
  std::size_t position = 1;
  for (const auto& app : settings.favoriteApps())
    context.out << position++ << ". " << printable(app.name()) << " ("
                << printable(app.bundleIdentifier()) << ") " << printable(app.url().path()) << '\n';
}

// Stores the changed list, unless normalisation dropped any of `wanted`: then every
// drop is reported and nothing is saved.
bool saveFavorites(AppContext& context, const FinderContextMenuConfiguration& configuration,
                   const std::vector<FinderFavoriteApp>& wanted,
                   const FinderContextMenuSettings& changed) {
  const auto dropped = droppedFavorites(wanted, changed.favoriteApps());
  if (!dropped.empty()) {
    for (const auto& reason : dropped) context.fail(reason);
    context.note("nothing was changed");
    return false;
  }
  return saveConfiguration(context, changed, configuration.languageCode());
}

bool looksLikePath(std::string_view argument) {
  return argument.find('/') != std::string_view::npos ||
         text::asciiLowercase(argument).ends_with(".app");
}

// The favourite for an application bundle at a path.
std::optional<FinderFavoriteApp> favoriteForBundle(AppContext& context,
                                                   const std::string& argument) {
  const auto bundle = absolutePath(argument);
  auto read = readApplicationBundle(bundle);
  if (const auto* problem = std::get_if<std::string>(&read)) {
    context.fail(printable(*problem));
    return std::nullopt;
  }
  const auto& info = std::get<BundleInfo>(read);
  const auto url = URL::fileURL(bundle.string(), true);
  if (!url) {
    context.fail(printable(bundle.string()) + " is not an absolute path");
    return std::nullopt;
  }
  return FinderFavoriteApp(info.identifier, info.name, *url);
}

// The desktop application for an ID, and the favourite of its wrapper bundle.
std::optional<std::pair<DesktopApplication, FinderFavoriteApp>> favoriteForDesktopEntry(
    AppContext& context, const std::string& argument) {
  const auto application = findDesktopApplication(argument);
  if (!application) {
    context.fail("no installed application has the desktop entry ID \"" + printable(argument) +
                 "\"; desktop entries live in ~/.local/share/applications and "
                 "/usr/share/applications (the ID is the file name without .desktop)");
    return std::nullopt;
  }
  const auto url = URL::fileURL(wrapperBundlePath(*application).string(), true);
  if (!url) {
    context.fail("the folder for wrapper bundles, " + wrapperBundlesFolder().string() +
                 ", is not an absolute path; set XDG_DATA_HOME to an absolute path");
    return std::nullopt;
  }
  return std::pair(*application,
                   FinderFavoriteApp(application->identifier, application->name, *url));
}

void addFavorite(AppContext& context, const std::string& argument) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  std::optional<DesktopApplication> application;
  std::optional<FinderFavoriteApp> favorite;
  if (looksLikePath(argument)) {
    favorite = favoriteForBundle(context, argument);
  } else if (auto found = favoriteForDesktopEntry(context, argument)) {
    application = found->first;
    favorite = found->second;
  }
  if (!favorite) return;

  auto wanted = configuration->settings().favoriteApps();
  wanted.push_back(*favorite);
  auto changed = configuration->settings();
  changed.appendFavorite(*favorite);
  const auto dropped = droppedFavorites(wanted, changed.favoriteApps());
  if (!dropped.empty()) {
    for (const auto& reason : dropped) context.fail(reason);
    context.note("nothing was changed");
    return;
  }
  if (application) {
    auto written = writeWrapperBundle(*application);
    if (const auto* problem = std::get_if<std::string>(&written)) {
      context.fail(*problem);
      return;
    }
  }
  if (!saveConfiguration(context, changed, configuration->languageCode())) return;
  context.out << "Added " << printable(favorite->name()) << " ("
              << printable(favorite->bundleIdentifier()) << ") as favourite "
              << changed.favoriteApps().size() << ".\n";
}

// The index of the favourite named by an identifier, or by a position from 1.
std::optional<std::size_t> favoriteIndex(AppContext& context,
                                         const FinderContextMenuSettings& settings,
                                         const std::string& selector) {
  const auto& apps = settings.favoriteApps();
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (text::equal(apps[i].bundleIdentifier(), selector)) return i;
  std::size_t position = 0;
  const auto [end, error] =
      std::from_chars(selector.data(), selector.data() + selector.size(), position);
  if (error == std::errc() && end == selector.data() + selector.size()) {
    if (position >= 1 && position <= apps.size()) return position - 1;
    context.fail("there is no favourite at position " + selector + "; positions go from 1 to " +
                 std::to_string(apps.size()) + " (see `orvane favorites list`)");
    return std::nullopt;
  }
  context.fail("\"" + printable(selector) +
               "\" is not a favourite; `orvane favorites list` shows them");
  return std::nullopt;
}

void removeFavorite(AppContext& context, const std::string& selector) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  const auto index = favoriteIndex(context, configuration->settings(), selector);
  if (!index) return;
  const auto removed = configuration->settings().favoriteApps()[*index];
  auto changed = configuration->settings();
  changed.removeFavorite(*index);
  auto wanted = configuration->settings().favoriteApps();
  wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(*index));
  if (!saveFavorites(context, *configuration, wanted, changed)) return;
  if (!removeWrapperBundle(removed.url().path()))
    context.note("could not remove the wrapper bundle " + printable(removed.url().path()));
  context.out << "Removed " << printable(removed.name()) << " ("
              << printable(removed.bundleIdentifier()) << ").\n";
}

void moveFavorite(AppContext& context, const std::string& selector, std::size_t position) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  const auto index = favoriteIndex(context, configuration->settings(), selector);
  if (!index) return;
  const auto count = configuration->settings().favoriteApps().size();
  if (position < 1 || position > count) {
    context.fail("the new position must be between 1 and " + std::to_string(count), exitUsage);
    return;
  }
  auto wanted = configuration->settings().favoriteApps();
  const auto moved = wanted[*index];
  wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(*index));
  wanted.insert(wanted.begin() + static_cast<std::ptrdiff_t>(position - 1), moved);
  auto changed = configuration->settings();
  changed.moveFavorite(*index, position - 1);
  if (changed.favoriteApps() != wanted) {
    context.fail("the favourites could not be reordered as asked; nothing was changed");
    return;
  }
  if (!saveFavorites(context, *configuration, wanted, changed)) return;
  context.out << "Moved " << printable(moved.name()) << " to position " << position << ".\n";
}

}  // namespace

void addFavoritesCommand(CLI::App& app, AppContext& context) {
  auto* favorites = app.add_subcommand(
      "favorites", "List, add, remove or reorder the favourite apps of the menu (at most 16)");
  favorites->require_subcommand(0, 1);

  auto* list = favorites->add_subcommand("list", "List the favourites in menu order");
  list->callback([&context] {
    if (const auto configuration = loadOrSetUp(context))
      printFavorites(context, configuration->settings());
  });

  auto argument = std::make_shared<std::string>();
  auto* add = favorites->add_subcommand(
      "add",
      "Add a favourite: a desktop entry ID (org.gnome.TextEditor) or the path of an "
      "application bundle (.app)");
  add->add_option("ID|PATH", *argument, "Desktop entry ID or application bundle path")->required();
  add->callback([&context, argument] { addFavorite(context, *argument); });

  auto* remove = favorites->add_subcommand("remove", "Remove a favourite");
  remove->add_option("ID|POSITION", *argument, "Its identifier, or its position from 1")
      ->required();
  remove->callback([&context, argument] { removeFavorite(context, *argument); });

  auto position = std::make_shared<std::size_t>(0);
  auto* move = favorites->add_subcommand("move", "Move a favourite to another position");
  move->add_option("ID|POSITION", *argument, "Its identifier, or its position from 1")->required();
  move->add_option("NEW_POSITION", *position, "Where it goes, from 1")->required();
  move->callback([&context, argument, position] { moveFavorite(context, *argument, *position); });

  favorites->callback([&context, favorites] {
    if (favorites->get_subcommands().empty()) {
      if (const auto configuration = loadOrSetUp(context))
        printFavorites(context, configuration->settings());
    }
  });
}

}  // namespace orvane::app
