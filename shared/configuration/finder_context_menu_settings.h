// FinderContextMenuSettings: whether the menu is offered, and the favourites list,
// which is always normalised: at most maximumFavorites entries, each with a non-empty
// identifier and name and a local ".app" URL, no identifier twice. Every change of the
// list ends with its normalised form stored.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/foundation/binary_property_list_view.h"
#include "platform/foundation/property_list.h"
#include "shared/configuration/decoding_error.h"
#include "shared/configuration/finder_favorite_app.h"

namespace orvane {

class FinderContextMenuSettings {
 public:
  static constexpr std::size_t maximumFavorites = 16;
  // isEnabled false and no favourites; built once, on first use, thread-safe.
  static const FinderContextMenuSettings& defaults();

  explicit FinderContextMenuSettings(bool isEnabled,
                                     std::vector<FinderFavoriteApp> favoriteApps = {});

  bool isEnabled() const { return isEnabled_; }
  void setEnabled(bool isEnabled) { isEnabled_ = isEnabled; }

  const std::vector<FinderFavoriteApp>& favoriteApps() const { return favoriteApps_; }
  // The normalised list, moved out of settings that are going away.
  std::vector<FinderFavoriteApp> takeFavoriteApps() && { return std::move(favoriteApps_); }
  // Changes of the list; each stores the normalised form of the changed list, so an
  // entry that is unusable, a later duplicate or a 17th is dropped. Positions past the
  // end are clamped for insert and for the target of a move; an out-of-range remove,
  // replace or move source does nothing. moveFavorite takes the entry out at `from`
  // and puts it back so that it stands at `to` of the resulting list.
  void setFavoriteApps(std::vector<FinderFavoriteApp> favoriteApps);
  void appendFavorite(FinderFavoriteApp app);
  void insertFavorite(FinderFavoriteApp app, std::size_t index);
  void removeFavorite(std::size_t index);
  void replaceFavorite(std::size_t index, FinderFavoriteApp app);
  void moveFavorite(std::size_t from, std::size_t to);

  friend bool operator==(const FinderContextMenuSettings& a, const FinderContextMenuSettings& b);

  // A dictionary with "isEnabled" then "favoriteApps" (always written).
  plist::Value encode() const;
  // Absent keys give false and an empty list; a favourite that fails fails the whole.
  static Decoded<FinderContextMenuSettings> decode(const plist::Value& value);
  // The same, moving the texts out of value instead of copying them; value is left
  // valid but unspecified.
  static Decoded<FinderContextMenuSettings> decode(plist::Value&& value);
  // The same, read in place from a binary property list.
  static Decoded<FinderContextMenuSettings> decode(const plist::BinaryNode& value);

 private:
  static std::vector<FinderFavoriteApp> normalizedFavorites(std::vector<FinderFavoriteApp> apps);

  bool isEnabled_;
  std::vector<FinderFavoriteApp> favoriteApps_;
};

}  // namespace orvane
