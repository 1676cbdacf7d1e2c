// FinderFavoriteApp: one favourite application, offered in the favourites submenu.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/binary_property_list_view.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "shared/configuration/decoding_error.h"

namespace orvane {

class FinderFavoriteApp {
 public:
  // Stores the values unchanged; nothing is checked here.
  FinderFavoriteApp(std::string bundleIdentifier, std::string name, URL url);
  // The same, with the texts made where they are kept, from strings of a binary
  // property list.
  FinderFavoriteApp(const plist::BinaryString& bundleIdentifier, const plist::BinaryString& name,
                    URL&& url);

  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  // The identifier, moved out of a favourite that is going away; the name and URL stay
  // where they are.
  std::string takeBundleIdentifier() && { return std::move(bundleIdentifier_); }
  const std::string& name() const { return name_; }
  const URL& url() const { return url_; }
  // The identity: the bundle identifier.
  const std::string& id() const { return bundleIdentifier_; }

  // All three fields equal (texts up to canonical equivalence).
  friend bool operator==(const FinderFavoriteApp& a, const FinderFavoriteApp& b);

  // A dictionary with "bundleIdentifier", "name" and "url" (the URL's absolute text).
  plist::Value encode() const;
  // Requires all three keys, as strings; "url" must parse as a URL.
  static Decoded<FinderFavoriteApp> decode(const plist::Value& value);
  // The same, moving the texts out of value instead of copying them; value is left
  // valid but unspecified.
  static Decoded<FinderFavoriteApp> decode(plist::Value&& value);
  // The same, read in place from a binary property list.
  static Decoded<FinderFavoriteApp> decode(const plist::BinaryNode& value);

  // What decoding a favourite of a binary property list learns for the next one of
  // the same file: where its keys lie.
  using BinaryKeys = std::array<plist::BinaryKeyPlace, 3>;
  // The same, for one element of a list after another, added to the end of apps:
  // keys starts out as made and is carried from each element of one file to the next.
  // None, or the error that decode gives (apps then unchanged).
  static std::optional<DecodingError> decodeAppending(const plist::BinaryNode& value,
                                                      BinaryKeys& keys,
                                                      std::vector<FinderFavoriteApp>& apps);

 private:
  std::string bundleIdentifier_;
  std::string name_;
  URL url_;
};

}  // namespace orvane
