#include "shared/configuration/finder_context_menu_settings.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/foundation/text.h"
#include "shared/paths/finder_context_menu_paths.h"

namespace orvane {
namespace {

constexpr std::string_view isEnabledKey = "isEnabled";
constexpr std::string_view favoriteAppsKey = "favoriteApps";

// Checks 2 to 5 of normalisation: everything about one entry but its uniqueness.
bool isUsable(const FinderFavoriteApp& app) {
  return !app.bundleIdentifier().empty() && !app.name().empty() &&
         FinderContextMenuPaths::isLocalFile(app.url()) &&
         text::asciiLowercase(app.url().pathExtension()) == "app";
}

}  // namespace

const FinderContextMenuSettings& FinderContextMenuSettings::defaults() {
  // A function-local static is initialised exactly once, also under concurrent first use.
  static const FinderContextMenuSettings value(false);
  return value;
}

FinderContextMenuSettings::FinderContextMenuSettings(bool isEnabled,
                                                     std::vector<FinderFavoriteApp> favoriteApps)
    : isEnabled_(isEnabled), favoriteApps_(normalizedFavorites(std::move(favoriteApps))) {}

std::vector<FinderFavoriteApp> FinderContextMenuSettings::normalizedFavorites(
    std::vector<FinderFavoriteApp> apps) {
  std::vector<FinderFavoriteApp> result;
  result.reserve(std::min(apps.size(), maximumFavorites));
  // Canonical keys, so that identifiers equal up to canonical equivalence collide.
  std::unordered_set<std::string> accepted;
  accepted.reserve(std::min(apps.size(), maximumFavorites));
  for (FinderFavoriteApp& app : apps) {
    if (result.size() == maximumFavorites) break;
    // An unusable entry records nothing, so it never shuts out a later valid duplicate.
    if (!isUsable(app)) continue;
    if (!accepted.insert(text::canonicalKey(app.bundleIdentifier())).second) continue;
    result.push_back(std::move(app));
  }
  return result;
}

void FinderContextMenuSettings::setFavoriteApps(std::vector<FinderFavoriteApp> favoriteApps) {
  favoriteApps_ = normalizedFavorites(std::move(favoriteApps));
}

void FinderContextMenuSettings::appendFavorite(FinderFavoriteApp app) {
  std::vector<FinderFavoriteApp> apps = favoriteApps_;
  apps.push_back(std::move(app));
  setFavoriteApps(std::move(apps));
}

void FinderContextMenuSettings::insertFavorite(FinderFavoriteApp app, std::size_t index) {
  std::vector<FinderFavoriteApp> apps = favoriteApps_;
  apps.insert(apps.begin() + static_cast<std::ptrdiff_t>(std::min(index, apps.size())),
              std::move(app));
  setFavoriteApps(std::move(apps));
}

void FinderContextMenuSettings::removeFavorite(std::size_t index) {
  if (index >= favoriteApps_.size()) return;
  std::vector<FinderFavoriteApp> apps = favoriteApps_;
  apps.erase(apps.begin() + static_cast<std::ptrdiff_t>(index));
  setFavoriteApps(std::move(apps));
}

void FinderContextMenuSettings::replaceFavorite(std::size_t index, FinderFavoriteApp app) {
  if (index >= favoriteApps_.size()) return;
  std::vector<FinderFavoriteApp> apps = favoriteApps_;
  apps[index] = std::move(app);
  setFavoriteApps(std::move(apps));
}

void FinderContextMenuSettings::moveFavorite(std::size_t from, std::size_t to) {
  if (from >= favoriteApps_.size()) return;
  std::vector<FinderFavoriteApp> apps = favoriteApps_;
  FinderFavoriteApp app = std::move(apps[from]);
  apps.erase(apps.begin() + static_cast<std::ptrdiff_t>(from));
  apps.insert(apps.begin() + static_cast<std::ptrdiff_t>(std::min(to, apps.size())),
              std::move(app));
  setFavoriteApps(std::move(apps));
}

bool operator==(const FinderContextMenuSettings& a, const FinderContextMenuSettings& b) {
  return a.isEnabled_ == b.isEnabled_ && a.favoriteApps_ == b.favoriteApps_;
}

plist::Value FinderContextMenuSettings::encode() const {
  plist::Array apps;
  apps.reserve(favoriteApps_.size());
  for (const FinderFavoriteApp& app : favoriteApps_) apps.push_back(app.encode());
  return plist::Dictionary{
      {std::string(isEnabledKey), isEnabled_},
      {std::string(favoriteAppsKey), std::move(apps)},
  };
}

Decoded<FinderContextMenuSettings> FinderContextMenuSettings::decode(const plist::Value& value) {
  if (auto error = decoding::expectDictionary(value)) return *error;

  bool isEnabled = false;
  if (const plist::Value* stored = value.find(isEnabledKey)) {
    const bool* flag = stored->boolean();
    if (!flag) return DecodingError::wrongKind("a Boolean", *stored).underKey(isEnabledKey);
    isEnabled = *flag;
  }

  std::vector<FinderFavoriteApp> apps;
  if (const plist::Value* stored = value.find(favoriteAppsKey)) {
    const plist::Array* elements = stored->array();
    if (!elements) return DecodingError::wrongKind("an array", *stored).underKey(favoriteAppsKey);
    // Every element is decoded, also past the ones that normalisation keeps: a broken
    // element fails the whole record rather than being skipped.
    apps.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
      auto app = FinderFavoriteApp::decode((*elements)[i]);
      if (auto* error = std::get_if<DecodingError>(&app)) {
        return error->atIndex(i).underKey(favoriteAppsKey);
      }
      apps.push_back(std::move(std::get<FinderFavoriteApp>(app)));
    }
  }

  return FinderContextMenuSettings(isEnabled, std::move(apps));
}

}  // namespace orvane
