// FinderContextMenuRequest: a request from the extension to the containing app, and
// its URL form "orvane-finder://action/<path>?token=<UUID>[&id=…|&directory=…]".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class FinderContextMenuRequest {
 public:
  struct LaunchFavorite {
    // Two identifiers change places without a third.
    friend void swap(LaunchFavorite& a, LaunchFavorite& b) noexcept {
      a.bundleIdentifier.swap(b.bundleIdentifier);
    }
    std::string bundleIdentifier;
  };
  struct OpenTerminal {
    URL directory;
  };
  struct ShowHiddenFiles {
    bool visible;
  };
  struct GoToFolder {};
  using Case = std::variant<LaunchFavorite, OpenTerminal, ShowHiddenFiles, GoToFolder>;

  static constexpr std::string_view scheme = "orvane-finder";

  // The cases; payloads are stored unchanged, unchecked.
  static FinderContextMenuRequest launchFavorite(std::string bundleIdentifier);
  static FinderContextMenuRequest openTerminal(URL directory);
  static FinderContextMenuRequest showHiddenFiles(bool visible);
  static FinderContextMenuRequest goToFolder();

  const Case& value() const { return value_; }
  // Exchanges the two requests' cases and payloads.
  friend void swap(FinderContextMenuRequest& a, FinderContextMenuRequest& b) noexcept {
    a.value_.swap(b.value_);
  }

  // The request URL carrying token; none when an openTerminal directory is not a
  // local file URL or the components form no URL.
  std::optional<URL> url(const UUID& token) const;

  // Reads a request URL that must carry token; none for any URL that breaks a rule.
  // Never fails otherwise, and runs in time linear in the URL's length.
  static std::optional<FinderContextMenuRequest> fromURL(const URL& url, const UUID& token);

  // Same case and equal payloads (identifiers up to canonical equivalence, directories
  // by URL equality).
  friend bool operator==(const FinderContextMenuRequest& a, const FinderContextMenuRequest& b);

 private:
  // Builds the case in place.
  template <typename Kind, typename... Payload>
  explicit FinderContextMenuRequest(std::in_place_type_t<Kind> kind, Payload&&... payload)
      : value_(kind, Kind{std::forward<Payload>(payload)...}) {}
  Case value_;
};

}  // namespace orvane
