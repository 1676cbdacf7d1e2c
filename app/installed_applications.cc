/*
 * Lists the applications GIO knows, matches them against search words and finds the icon of a
 * bundle. What leaves these functions is a std::string copy, so GLib's objects are released before
 * each function returns and callers free nothing.
 */
#include "app/installed_applications.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <variant>

#include "app/app_bundles.h"
#include "app/desktop_applications.h"

namespace orvane::app {

namespace {

constexpr std::string_view genericApplicationIcon = "application-x-executable";

// GLib's strings must go back through g_free, so a GString releases its text on every return path.
struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
using GString = std::unique_ptr<char, GFree>;

// icon stays the caller's. The generic name stands in both for no icon and for one that has no
// text form.
std::string iconText(GIcon* icon) {
  if (!icon) return std::string(genericApplicationIcon);
  GString text(g_icon_to_string(icon));
  return text ? std::string(text.get()) : std::string(genericApplicationIcon);
}

// Case folding goes beyond lower case: "Straße" and "STRASSE" both become "strasse", so either
// finds the other.
std::string folded(std::string_view text) {
  GString fold(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
  return fold ? std::string(fold.get()) : std::string(text);
}

}  // namespace

std::vector<InstalledApplication> installedApplications() {
  std::vector<InstalledApplication> applications;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    GAppInfo* info = G_APP_INFO(item->data);
    const char* id = g_app_info_get_id(info);
    // The identifier is made from the ID, so an entry without one cannot be listed.
    if (!id || !g_app_info_should_show(info)) continue;
    // g_app_info_get_all also lists entries whose program is missing.
    const char* executable = g_app_info_get_executable(info);
    if (!executable) continue;
    GString found(g_find_program_in_path(executable));
    if (!found) continue;
    InstalledApplication application;
    application.identifier = desktopIdentifier(id);
    if (const char* name = g_app_info_get_display_name(info)) application.name = name;
    if (const char* description = g_app_info_get_description(info))
      application.description = description;
    application.icon = iconText(g_app_info_get_icon(info));
    applications.push_back(std::move(application));
  }
  // The strings read from each info belong to it, so the list is freed only after they have been
  // copied.
  g_list_free_full(all, g_object_unref);
  std::sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
    // Names that collate as equal are ordered by identifier, which keeps the order the same
    // whatever order GIO lists them in.
    const int order = g_utf8_collate(a.name.c_str(), b.name.c_str());
    return order != 0 ? order < 0 : a.identifier < b.identifier;
  });
  return applications;
}

bool matchesSearch(const InstalledApplication& application, std::string_view query) {
  // The line feeds keep a word from matching across two fields: with the name "Text" and the
  // identifier "editor", "textedi" finds nothing.
  const std::string haystack = folded(application.name) + '\n' + folded(application.identifier) +
                               '\n' + folded(application.description);
  const std::string needles = folded(query);
  std::size_t start = 0;
  while (start < needles.size()) {
    const auto end = needles.find_first_of(" \t", start);
    // At the last word end is npos, which as a length means the rest. Two blanks in a row give an
    // empty word, which is skipped.
    const auto word = needles.substr(start, end == std::string::npos ? end : end - start);
    if (!word.empty() && haystack.find(word) == std::string::npos) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

std::string favoriteIcon(const std::string& bundle) {
  const auto read = readApplicationBundle(bundle);
  if (const auto* info = std::get_if<BundleInfo>(&read); info && info->desktopEntry)
    return desktopApplicationIcon(*info->desktopEntry)
        .value_or(std::string(genericApplicationIcon));
  GFile* file = g_file_new_for_path(bundle.c_str());
  GFileInfo* fileInfo = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON,
                                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (!fileInfo) return std::string(genericApplicationIcon);
  // The icon belongs to fileInfo, so its text is taken before fileInfo is released.
  std::string icon = iconText(g_file_info_get_icon(fileInfo));
  g_object_unref(fileInfo);
  return icon;
}

}  // namespace orvane::app
