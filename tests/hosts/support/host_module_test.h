// What the tests of the file managers' modules share: a sandbox folder of the test's own
// (configuration, data folders, PATH, runtime folder and files to point menus at), the
// configuration saved as the containing app saves it, a recording copy of this build's
// app bundle, and running a loader or the app in that sandbox's environment, with no
// display and no session bus.
#pragma once

#include <glib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "shared/configuration/finder_context_menu_store.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane::testing {

// One item line of a loader's output: its submenu depth, label and name.
struct LoaderEntry {
  int depth;
  std::string label;
  std::string name;
  friend bool operator==(const LoaderEntry&, const LoaderEntry&) = default;
};

struct LoaderRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
  std::vector<LoaderEntry> entries;
};

// The item lines of a loader's output ("label\tname…", indented by two spaces per
// submenu level; a separator is "---"); timing lines are passed over.
std::vector<LoaderEntry> parse(const std::string& out);

// The entries as "label" lines, indented by two spaces per submenu level.
std::vector<std::string> labels(const std::vector<LoaderEntry>& entries);
std::vector<std::string> labels(const std::string& out);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text, bool executable = false);

// Waits, for a generous while, for a file that a program started in the background
// writes; its text, or nothing when it never came.
std::optional<std::string> awaitFile(const std::filesystem::path& path);

// The app bundle this build makes.
std::filesystem::path builtAppBundle();

// The exit status of a finished child: its exit code, or 128 + the signal that ended it.
int exitStatus(int waitStatus);

class HostSandbox {
 public:
  HostSandbox() = default;
  HostSandbox(const HostSandbox&) = delete;
  HostSandbox& operator=(const HostSandbox&) = delete;
  virtual ~HostSandbox() = default;

  // Makes <tmp>/<prefix>-XXXXXX with files/Folder, files/a.txt, files/"b c.txt", bin/ and
  // a runtime folder that is the user's alone; a test fails when it cannot.
  void createSandbox(const std::string& prefix);
  void removeSandbox();

  // Saves a configuration as the containing app does.
  void save(bool enabled, const std::string& languageCode,
            std::vector<FinderFavoriteApp> favourites = {});
  // The token of the stored configuration.
  UUID storedToken();
  // A favourite whose bundle is an empty <root>/apps/<name>.app.
  FinderFavoriteApp favourite(const std::string& identifier, const std::string& name);

  // A copy of this build's app bundle (its Info.plist and extension) whose executable
  // records its arguments and its standard input in <root>/app-record.
  std::filesystem::path recordingApp(const std::string& name = "Recording.app");

  // The stored configuration's property list.
  std::filesystem::path preferenceFile() const;

  // The test's environment with the given variables added (an empty value is kept):
  // no display, no locale, no preloaded library, folders under the sandbox, and a
  // session bus address where no bus answers.
  gchar** environment(const std::map<std::string, std::string>& extra) const;

  // Runs argv to its end in the test's environment. With errorsToNull its standard error
  // goes to /dev/null: a daemon that forks keeps it open.
  LoaderRun run(std::vector<std::string> argv, const std::map<std::string, std::string>& extra,
                bool errorsToNull = false);
  // Runs the app of this build's bundle with the test's environment.
  LoaderRun app(const std::vector<std::string>& arguments);

  // Checks that the loader that ran activated an item that sent the recording app
  // "open -" and, on its standard input, the URL of the expected request under token.
  void expectAppWasSent(const LoaderRun& result, const UUID& token,
                        const FinderContextMenuRequest& expected);

  std::string path(const std::string& name) const { return (files_ / name).string(); }

 protected:
  // Variables of a host's own, set after the common ones and before a call's extras.
  virtual std::map<std::string, std::string> hostVariables() const { return {}; }

  std::filesystem::path root_;
  std::filesystem::path files_;
};

}  // namespace orvane::testing
