/*
 * Turns a request that has already been parsed into an action on the desktop. carryOut first asks
 * refusal whether the stored configuration allows the request, then picks one helper by the
 * request's kind and returns that helper's Status. The helpers write a line to context.out when
 * they succeed and put the reason in the Status when they fail, so the caller prints only
 * failures. Names, paths and identifiers that come from the request or from a bundle pass through
 * printable before they are put into a message.
 */
#include "app/request_handler.h"

#include <variant>

#include "app/app_bundles.h"
#include "app/app_paths.h"
#include "app/desktop_applications.h"
#include "app/gnome_settings.h"
#include "app/printable.h"
#include "app/process_launcher.h"
#include "app/terminal_launcher.h"
#include "app/window_program.h"
#include "platform/foundation/text.h"
#include "shared/paths/finder_context_menu_paths.h"
#include "shared/requests/finder_hidden_files_preference.h"

namespace orvane::app {

namespace {

// Joins several lambdas into one object whose call operators overload each other, so std::visit
// picks the lambda by the type of the alternative. The visits below have no catch-all lambda, so a
// new kind of request does not compile until both describeRequest and carryOut handle it.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Deduces the base types from the lambdas given, whose types have no names that could be written
// out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The stored favourite with that bundle identifier (up to canonical equivalence), if any.
const FinderFavoriteApp* storedFavorite(const std::string& identifier,
                                        const FinderContextMenuConfiguration& configuration) {
  // The first match wins. The result points at the stored entry and is no copy, so configuration
  // must outlive every use of it.
  for (const auto& app : configuration.settings().favoriteApps())
    if (text::equal(app.bundleIdentifier(), identifier)) return &app;
  return nullptr;
}

// A favourite that is not a desktop entry: its stored application bundle, started
// through the desktop entry its wrapper names or its own executable.
Status launchBundle(const FinderFavoriteApp& app) {
  const std::filesystem::path bundle = app.url().path();
  // The answer is either a sentence saying what is wrong with the bundle or its BundleInfo, so
  // std::get below cannot throw once the sentence is ruled out.
  auto read = readApplicationBundle(bundle);
  if (const auto* problem = std::get_if<std::string>(&read))
    return Status::failure("cannot launch " + printable(app.name()) + ": " + *problem);
  const auto& info = std::get<BundleInfo>(read);
  // A desktop entry takes precedence: the bundle's own executable is not considered when both are
  // named, nor when launching the entry fails.
  if (info.desktopEntry) return launchDesktopApplication(*info.desktopEntry);
  // Only a bare file name is accepted, so a value such as "../../tool" cannot climb out of
  // Contents/MacOS. An absolute one would be worse, since path's operator/ drops everything before
  // it: "MacOS" / "/bin/ls" is "/bin/ls". Names with a slash end in the failure below.
  if (info.executable && info.executable->find('/') == std::string::npos) {
    const auto executable = bundle / "Contents" / "MacOS" / *info.executable;
    // The full path serves as both the file to run and argv[0]. The last field is the starting
    // folder, which a bundle leaves unset.
    return startDetached(ProgramLaunch{executable.string(), {executable.string()}, std::nullopt});
  }
  return Status::failure("cannot launch " + printable(app.name()) + ": the bundle " +
                         printable(bundle.string()) +
                         " names neither a desktop entry nor an executable");
}

Status launchFavorite(const FinderFavoriteApp& favorite, AppContext& context) {
  const std::string& identifier = favorite.bundleIdentifier();
  // An installed desktop application with this identifier goes before the stored bundle, which is
  // read only when none is found. If the installed one fails to start, its failure is returned and
  // the bundle is not tried.
  if (const auto application = findDesktopApplication(identifier)) {
    auto status = launchDesktopApplication(identifier);
    if (status.ok()) context.out << "Started " << printable(application->name) << ".\n";
    return status;
  }
  auto status = launchBundle(favorite);
  if (status.ok()) context.out << "Started " << printable(favorite.name()) << ".\n";
  return status;
}

Status openTerminal(const URL& directoryURL, AppContext& context) {
  const std::string directory = directoryURL.path();
  // The folder is checked before a terminal is looked for, so a missing folder is reported as such
  // even when no terminal is installed.
  if (!FinderContextMenuPaths::existingDirectory(directoryURL))
    return Status::failure("cannot open a terminal in " + printable(directory) +
                           ": no such folder");
  auto launch = terminalLaunch(TerminalPreference::configured(context.preferences), directory);
  if (const auto* problem = std::get_if<std::string>(&launch)) return Status::failure(*problem);
  const auto& program = std::get<ProgramLaunch>(launch);
  auto status = startDetached(program);
  // argv.front() is the terminal's bare name, not its path, because terminalLaunch fills it that
  // way: "Opened konsole in /home/ann."
  if (status.ok())
    context.out << "Opened " << program.argv.front() << " in " << printable(directory) << ".\n";
  return status;
}

Status showHiddenFiles(bool visible, AppContext& context) {
  if (!FinderHiddenFilesPreference::setVisible(
          visible, FinderHiddenFilesPreference::preferenceDomain, context.preferences))
    return Status::failure("could not save the hidden-files preference in " +
                           preferenceFile(FinderHiddenFilesPreference::preferenceDomain).string() +
                           "; check that the folder is writable and the disk not full");
  // The Finder preference is saved first, so it holds whatever becomes of GNOME's.
  const auto gnome = setGnomeShowHidden(visible);
  // An empty gnome is not an error; it only leaves GNOME Files out of the success message. When
  // the GNOME change fails, the Finder preference is not rolled back, which is why the message
  // begins by saying that it was saved.
  if (gnome && !gnome->ok())
    return Status::failure(
        "saved the hidden-files preference, but GNOME's show-hidden setting could not be "
        "changed (" +
        gnome->message() +
        "), so GNOME Files does not follow. GNOME keeps its settings with dconf, through the "
        "session bus: run this from your desktop session");
  context.out << (visible ? "Hidden files are now shown" : "Hidden files are now hidden")
              << (gnome ? " (GNOME Files follows)." : ".") << '\n';
  return Status::success();
}

Status goToFolder(AppContext& context) {
  // The window opens the folder itself, through the session's file manager.
  const auto answer = goToFolderInWindow();
  // The answer has three outcomes: a sentence for a failure, FolderOpened with the path, or
  // anything else for no folder chosen. Choosing nothing counts as success, so the command does
  // not report an error for it.
  if (const auto* problem = std::get_if<std::string>(&answer)) return Status::failure(*problem);
  if (const auto* opened = std::get_if<FolderOpened>(&answer)) {
    context.out << "Opened " << printable(opened->path) << ".\n";
  } else {
    context.out << "No folder was chosen.\n";
  }
  return Status::success();
}

}  // namespace

std::string describeRequest(const FinderContextMenuRequest& request) {
  return std::visit(
      Overloaded{
          [](const FinderContextMenuRequest::LaunchFavorite& favorite) {
            return "launch the favourite " + printable(favorite.bundleIdentifier);
          },
          [](const FinderContextMenuRequest::OpenTerminal& terminal) {
            return "open a terminal in " + printable(terminal.directory.path());
          },
          [](const FinderContextMenuRequest::ShowHiddenFiles& hidden) {
            // The explicit std::string is needed because std::visit requires the same return type
            // from every lambda; a bare literal would return const char* and not compile.
            return std::string(hidden.visible ? "show hidden files" : "hide hidden files");
          },
          [](const FinderContextMenuRequest::GoToFolder&) {
            return std::string("ask for a folder and open it");
          },
      },
      request.value());
}

std::optional<std::string> refusal(const FinderContextMenuRequest& request,
                                   const FinderContextMenuConfiguration& configuration) {
  // A request carries the token, but it is the stored list, not the request, that
  // says which applications the menu may start.
  const auto* favorite = std::get_if<FinderContextMenuRequest::LaunchFavorite>(&request.value());
  // Kinds other than LaunchFavorite make favorite null and pass at once, since the configuration
  // has no say over them here.
  if (!favorite || storedFavorite(favorite->bundleIdentifier, configuration)) return std::nullopt;
  return "refused the request: \"" + printable(favorite->bundleIdentifier) +
         "\" is not one of your favourites, and only favourites are started (`orvane "
         "favorites` lists them). Nothing was run.";
}

Status carryOut(const FinderContextMenuRequest& request,
                const FinderContextMenuConfiguration& configuration, AppContext& context) {
  // This must come before the visit: the LaunchFavorite branch dereferences storedFavorite's
  // result without a check, which holds only because refusal has just searched the same
  // configuration for the same identifier.
  if (auto why = refusal(request, configuration)) return Status::failure(std::move(*why));
  return std::visit(
      Overloaded{
          [&](const FinderContextMenuRequest::LaunchFavorite& favorite) {
            // refusal() has made sure that it is stored.
            return launchFavorite(*storedFavorite(favorite.bundleIdentifier, configuration),
                                  context);
          },
          [&](const FinderContextMenuRequest::OpenTerminal& terminal) {
            return openTerminal(terminal.directory, context);
          },
          [&](const FinderContextMenuRequest::ShowHiddenFiles& hidden) {
            return showHiddenFiles(hidden.visible, context);
          },
          [&](const FinderContextMenuRequest::GoToFolder&) { return goToFolder(context); },
      },
      request.value());
}

}  // namespace orvane::app
