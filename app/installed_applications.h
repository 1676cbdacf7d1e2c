// The installed desktop applications that the settings window offers as favourites,
// and the icons it shows for favourites, through GIO. Icons are given in their
// g_icon_to_string form, which g_icon_new_for_string turns back into the icon.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

struct InstalledApplication {
  std::string identifier;  // the desktop entry ID without ".desktop"
  std::string name;
  std::string description;
  std::string icon;
};

// The applications a desktop shows in its application grid (GIO's should-show), whose
// program is installed, sorted by name as the user's locale sorts.
std::vector<InstalledApplication> installedApplications();

// True when every word of query (split at blanks) is found in the application's name,
// identifier or description, ignoring letter case. An empty query matches everything.
bool matchesSearch(const InstalledApplication& application, std::string_view query);

// The icon of the favourite at bundle: a wrapper bundle's desktop application icon,
// else the icon GIO gives the folder; a generic application icon when neither is known.
std::string favoriteIcon(const std::string& bundle);

}  // namespace orvane::app
