// `orvane favorites list | add ID|PATH | remove ID|NAME|PATH|POSITION |
// move ID|NAME|PATH|POSITION POSITION`.
#include <glib.h>

#include <charconv>
#include <variant>

#include "app/app_bundles.h"
#include "app/app_paths.h"
#include "app/commands/commands.h"
#include "app/configuration_lock.h"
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
  // Counted from 1, matching the positions that favoriteIndex and moveFavorite accept.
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
  // wanted is the list the caller built by hand and changed is what the settings made of the same
  // edit, so a difference shows what normalisation took out.
  const auto dropped = droppedFavorites(wanted, changed.favoriteApps());
  if (!dropped.empty()) {
    for (const auto& reason : dropped) context.fail(reason);
    context.note("nothing was changed");
    return false;
  }
  return saveConfiguration(context, changed, configuration.languageCode());
}

bool looksLikePath(std::string_view argument) {
  // A bare "Tool.app" is taken as a bundle in the current folder, while org.gnome.TextEditor, with
  // neither a slash nor that ending, is taken as an ID.
  return argument.find('/') != std::string_view::npos ||
         text::asciiLowercase(argument).ends_with(".app");
}

// A position from 1 written in decimal digits, or none.
std::optional<std::size_t> parsePosition(std::string_view text) {
  std::size_t position = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
  // The whole text has to be digits: "3x", "+3", " 3", an empty text and a number too large for
  // size_t all give none. "0" does parse, so callers check the range themselves.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return position;
}

// The folders in which desktop entries are looked up, in the order GIO searches them.
std::vector<std::filesystem::path> applicationFolders() {
  // Used only to tell the person where was searched; the lookup itself is done by
  // findDesktopApplication.
  std::vector<std::filesystem::path> folders{std::filesystem::path(g_get_user_data_dir()) /
                                             "applications"};
  // The array ends with a null pointer and belongs to GLib, so it is not freed here.
  for (const char* const* folder = g_get_system_data_dirs(); *folder; ++folder)
    folders.push_back(std::filesystem::path(*folder) / "applications");
  return folders;
}

// The favourite for an application bundle at a path.
std::optional<FinderFavoriteApp> favoriteForBundle(AppContext& context,
                                                   const std::string& argument) {
  // Made absolute so that the stored location does not depend on the folder the command was run
  // in. favoriteIndex puts a path selector through the same function before comparing.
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
    std::string folders;
    for (const auto& folder : applicationFolders())
      folders += (folders.empty() ? "" : ", ") + printable(folder.string());
    context.fail("no installed application has the desktop entry ID \"" + printable(argument) +
                 "\"; searched " + folders +
                 ". The ID is the entry's file name without .desktop, and the program it "
                 "starts must be installed; or give the path of an application bundle (.app)");
    return std::nullopt;
  }
  // The wrapper bundle's location is only worked out here. Nothing is written until addFavorite
  // knows that the list accepts the favourite.
  const auto url = URL::fileURL(wrapperBundlePath(*application).string(), true);
  if (!url) {
    context.fail("the folder for wrapper bundles, " + wrapperBundlesFolder().string() +
                 ", is not an absolute path; set XDG_DATA_HOME to an absolute path");
    return std::nullopt;
  }
  // The application goes along with the favourite because addFavorite needs it to write the
  // wrapper bundle.
  return std::pair(*application,
                   FinderFavoriteApp(application->identifier, application->name, *url));
}

void addFavorite(AppContext& context, const std::string& argument) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  // Set only when the argument was a desktop entry ID; further down this decides whether a wrapper
  // bundle has to be written.
  std::optional<DesktopApplication> application;
  std::optional<FinderFavoriteApp> favorite;
  if (looksLikePath(argument)) {
    favorite = favoriteForBundle(context, argument);
  } else if (auto found = favoriteForDesktopEntry(context, argument)) {
    application = found->first;
    favorite = found->second;
  }
  // The helper that found nothing has already reported why.
  if (!favorite) return;

  // Two versions of the new list are built: wanted simply has the favourite at its end, while
  // changed has gone through the settings. Whatever is in the first but not in the second was
  // dropped.
  auto wanted = configuration->settings().favoriteApps();
  wanted.push_back(*favorite);
  auto changed = configuration->settings();
  changed.appendFavorite(*favorite);
  // Checked before anything is written to disk, so a refusal at this point has nothing to undo.
  const auto dropped = droppedFavorites(wanted, changed.favoriteApps());
  if (!dropped.empty()) {
    for (const auto& reason : dropped) context.fail(reason);
    context.note("nothing was changed");
    return;
  }
  if (application) {
    // A favourite that ends up not stored takes its new wrapper bundle with it.
    const WrapperBundleUndo undo(wrapperBundlePath(*application));
    // Written before the configuration is saved, so that a stored favourite does not point at a
    // bundle that is not there. The undo object above must already exist: built after this call,
    // it would find the bundle present and record nothing.
    auto written = writeWrapperBundle(*application);
    if (const auto* problem = std::get_if<std::string>(&written)) {
      undo.undo();
      context.fail(*problem + "; nothing was changed");
      return;
    }
    // If saving fails, a bundle made just now is removed again, while one that was there before
    // stays, with its Info.plist rewritten.
    if (!saveConfiguration(context, changed, configuration->languageCode())) {
      undo.undo();
      return;
    }
  } else if (!saveConfiguration(context, changed, configuration->languageCode())) {
    return;
  }
  context.out << "Added " << printable(favorite->name()) << " ("
              << printable(favorite->bundleIdentifier()) << ") as favourite "
              << changed.favoriteApps().size() << ".\n";
}

// The index of the favourite that selector names: its identifier, its position from 1,
// the bundle path it was added with, or its name (when no other favourite has it).
std::optional<std::size_t> favoriteIndex(AppContext& context,
                                         const FinderContextMenuSettings& settings,
                                         const std::string& selector) {
  // The readings are tried in a fixed order, identifier, position, path and then name, and the
  // first match wins. With three favourites, "2" means the second one even if another is named
  // "2".
  const auto& apps = settings.favoriteApps();
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (text::equal(apps[i].bundleIdentifier(), selector)) return i;
  const auto position = parsePosition(selector);
  // A number out of range is not refused yet, because it may be a name: with three favourites,
  // "2048" can still find an application called 2048.
  if (position && *position >= 1 && *position <= apps.size()) return *position - 1;
  if (looksLikePath(selector)) {
    // The selector is resolved against the current folder, so a relative path finds the favourite
    // when run from the right place.
    const std::string path = absolutePath(selector).string();
    for (std::size_t i = 0; i < apps.size(); ++i)
      if (apps[i].url().path() == path) return i;
  }
  // Names need not be unique, so all matches are collected, and two or more are refused with their
  // positions instead of picking one.
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (text::equal(apps[i].name(), selector)) named.push_back(i);
  if (named.size() == 1) return named.front();
  if (named.size() > 1) {
    std::string which;
    for (const auto i : named)
      which += (which.empty() ? "" : ", ") + std::to_string(i + 1) + " (" +
               printable(apps[i].bundleIdentifier()) + ")";
    context.fail("several favourites are named \"" + printable(selector) + "\": positions " +
                 which + "; name one by its identifier or position");
    return std::nullopt;
  }
  if (apps.empty()) {
    context.fail("there are no favourites yet; add one with `orvane favorites add`");
    return std::nullopt;
  }
  // Reached only when the number matched no name either. The selector consists of digits alone
  // here, so it is printed as it is.
  if (position) {
    context.fail("there is no favourite at position " + selector + "; positions go from 1 to " +
                 std::to_string(apps.size()) + " (see `orvane favorites list`)");
    return std::nullopt;
  }
  context.fail("\"" + printable(selector) +
               "\" is not a favourite (not an identifier, name, bundle path or position of "
               "one); `orvane favorites list` shows them");
  return std::nullopt;
}

void removeFavorite(AppContext& context, const std::string& selector) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  const auto index = favoriteIndex(context, configuration->settings(), selector);
  if (!index) return;
  // A copy, since the bundle's path and the names are still needed after the list has changed.
  const auto removed = configuration->settings().favoriteApps()[*index];
  auto changed = configuration->settings();
  changed.removeFavorite(*index);
  // The expected list is made by erasing the entry directly, so that saveFavorites notices if the
  // settings lost any other favourite along the way.
  auto wanted = configuration->settings().favoriteApps();
  wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(*index));
  // Saving comes before the bundle is deleted: if it fails, the favourite is still stored and
  // still needs its wrapper bundle.
  if (!saveFavorites(context, *configuration, wanted, changed)) return;
  // This deletes only the app's own wrapper bundles; an application bundle added by path stays
  // where it is. A failure is just a note, as the favourite itself is already gone from the
  // configuration, and the exit code stays as it was.
  if (!removeWrapperBundle(removed.url().path()))
    context.note("could not remove the wrapper bundle " + printable(removed.url().path()));
  context.out << "Removed " << printable(removed.name()) << " ("
              << printable(removed.bundleIdentifier()) << ").\n";
}

void moveFavorite(AppContext& context, const std::string& selector,
                  const std::string& positionText) {
  const auto configuration = loadOrSetUp(context);
  if (!configuration) return;
  const auto index = favoriteIndex(context, configuration->settings(), selector);
  if (!index) return;
  const auto count = configuration->settings().favoriteApps().size();
  const auto position = parsePosition(positionText);
  // With no favourites this is not reached, because favoriteIndex has already failed; count is
  // therefore at least 1.
  if (!position || *position < 1 || *position > count) {
    context.fail("the new position must be a number between 1 and " + std::to_string(count) +
                 ", not \"" + printable(positionText) + "\"; nothing was changed");
    return;
  }
  auto wanted = configuration->settings().favoriteApps();
  // Copied before the erase, which would invalidate a reference into the vector.
  const auto moved = wanted[*index];
  wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(*index));
  // The position refers to the finished list. Moving the first of A B C D to position 3 leaves B C
  // D after the erase, and inserting at index 2 gives B C A D. Position 4 inserts at index 3, the
  // end of the shortened list, which is still valid.
  wanted.insert(wanted.begin() + static_cast<std::ptrdiff_t>(*position - 1), moved);
  auto changed = configuration->settings();
  changed.moveFavorite(*index, *position - 1);
  // Compares the order as well as the contents, so the result is saved only when the settings
  // arrived at the same arrangement as the direct erase and insert.
  if (changed.favoriteApps() != wanted) {
    context.fail("the favourites could not be reordered as asked; nothing was changed");
    return;
  }
  if (!saveFavorites(context, *configuration, wanted, changed)) return;
  context.out << "Moved " << printable(moved.name()) << " to position " << *position << ".\n";
}

}  // namespace

void addFavoritesCommand(CLI::App& app, AppContext& context) {
  auto* favorites = app.add_subcommand(
      "favorites", "List, add, remove or reorder the favourite apps of the menu (at most 16)");
  // Zero subcommands are allowed so that plain `orvane favorites` works; the callback at the end
  // then prints the list.
  favorites->require_subcommand(0, 1);

  auto* list = favorites->add_subcommand("list", "List the favourites in menu order");
  list->callback([&context] {
    if (const auto configuration = loadOrSetUp(context))
      printFavorites(context, configuration->settings());
  });

  // Each change loads, changes and saves under the configuration lock, so that changes
  // made at once are applied one after another.
  auto argument = std::make_shared<std::string>();
  auto* add = favorites->add_subcommand(
      "add",
      "Add a favourite: a desktop entry ID (org.gnome.TextEditor) or the path of an "
      "application bundle (.app)");
  // The string is shared by add, remove and move, which works because at most one of them can be
  // given. The callbacks hold it by shared_ptr since they run during parsing, after this function
  // has returned; context is held by reference and must outlive the parse.
  add->add_option("ID|PATH", *argument, "Desktop entry ID or application bundle path")->required();
  add->callback([&context, argument] {
    withConfigurationLock(context, [&] { addFavorite(context, *argument); });
  });

  auto* remove = favorites->add_subcommand("remove", "Remove a favourite");
  remove
      ->add_option("ID|NAME|PATH|POSITION", *argument,
                   "Its identifier, its name, the bundle path it was added with, or its "
                   "position from 1")
      ->required();
  remove->callback([&context, argument] {
    withConfigurationLock(context, [&] { removeFavorite(context, *argument); });
  });

  // The new position is read here rather than by the parser, so that a position that
  // is not a number is refused like one out of range.
  auto position = std::make_shared<std::string>();
  auto* move = favorites->add_subcommand("move", "Move a favourite to another position");
  move->add_option("ID|NAME|PATH|POSITION", *argument,
                   "Its identifier, its name, the bundle path it was added with, or its "
                   "position from 1")
      ->required();
  // Positional options are filled in the order they are added, so in `move TextEditor 1` the
  // selector comes first and the new position second.
  move->add_option("NEW_POSITION", *position, "Where it goes, from 1")->required();
  move->callback([&context, argument, position] {
    withConfigurationLock(context, [&] { moveFavorite(context, *argument, *position); });
  });

  favorites->callback([&context, favorites] {
    // CLI11 also runs this callback when a subcommand was given; without the check, the list would
    // be printed in addition to that subcommand's own output.
    if (favorites->get_subcommands().empty()) {
      if (const auto configuration = loadOrSetUp(context))
        printFavorites(context, configuration->settings());
    }
  });
}

}  // namespace orvane::app
