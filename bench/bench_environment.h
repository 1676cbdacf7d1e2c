// BenchEnvironment: the temporary home that every benchmark of the run shares, laid
// out as a user's machine with Orvane set up:
//
//   <root>/config/orvane/preferences/   the preference files (XDG_CONFIG_HOME=<root>/config)
//   <root>/data/applications/           16 desktop entries whose Exec is an installed program
//   <root>/data/orvane/Applications/    the app's wrapper bundle of each (XDG_DATA_HOME)
//   <root>/data-dirs/                   an empty XDG_DATA_DIRS, so the system's own
//                                       applications stay out of the figures
//   <root>/Files/Folder/                the folder whose background menu is asked for
//   <root>/Files/Selection/             the files selected for the items menus
//
// The shared configuration is saved there by the real file store, switched on, in
// English, with the 16 favourites. The environment variables must be set before GLib
// reads them, so the environment is made first thing in main.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "shared/configuration/finder_favorite_app.h"

namespace orvane::bench {

class BenchEnvironment {
 public:
  static constexpr std::size_t favoriteCount = 16;
  static constexpr std::size_t largestSelection = 10000;

  // Makes the folders and files and points HOME and the XDG variables at them. Throws
  // std::runtime_error saying what could not be made.
  static BenchEnvironment& make();
  // The environment made by make().
  static BenchEnvironment& shared();
  // Removes the temporary home.
  void remove();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path preferencesFolder() const;
  // The shared domain's file, as the store writes it.
  std::filesystem::path domainFile() const;
  std::filesystem::path folder() const { return root_ / "Files" / "Folder"; }
  const std::vector<FinderFavoriteApp>& favorites() const { return favorites_; }
  // The first n selected files (n ≤ largestSelection), as file URLs.
  std::vector<URL> selection(std::size_t n) const;

 private:
  BenchEnvironment() = default;
  void build();
  void writeApplication(std::size_t index);

  std::filesystem::path root_;
  std::vector<FinderFavoriteApp> favorites_;
  std::vector<URL> selection_;
};

}  // namespace orvane::bench
