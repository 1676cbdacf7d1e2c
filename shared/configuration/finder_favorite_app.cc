#include "shared/configuration/finder_favorite_app.h"

#include <type_traits>
#include <utility>

#include "platform/foundation/text.h"

namespace orvane {
namespace {

constexpr std::string_view bundleIdentifierKey = "bundleIdentifier";
constexpr std::string_view nameKey = "name";
constexpr std::string_view urlKey = "url";

}  // namespace

FinderFavoriteApp::FinderFavoriteApp(std::string bundleIdentifier, std::string name, URL url)
    : bundleIdentifier_(std::move(bundleIdentifier)),
      name_(std::move(name)),
      url_(std::move(url)) {}

bool operator==(const FinderFavoriteApp& a, const FinderFavoriteApp& b) {
  return text::equal(a.bundleIdentifier_, b.bundleIdentifier_) && text::equal(a.name_, b.name_) &&
         a.url_ == b.url_;
}

plist::Value FinderFavoriteApp::encode() const {
  return plist::Dictionary{
      {std::string(bundleIdentifierKey), bundleIdentifier_},
      {std::string(nameKey), name_},
      {std::string(urlKey), url_.absoluteString()},
  };
}

namespace {

// Both forms of decode: Tree is plist::Value (texts moved out) or const plist::Value.
template <typename Tree>
Decoded<FinderFavoriteApp> decodeFavorite(Tree& value) {
  if (auto error = decoding::expectDictionary(value)) return *std::move(error);

  auto bundleIdentifier = decoding::findRequiredString(value, bundleIdentifierKey);
  if (auto* error = std::get_if<DecodingError>(&bundleIdentifier)) return std::move(*error);
  auto name = decoding::findRequiredString(value, nameKey);
  if (auto* error = std::get_if<DecodingError>(&name)) return std::move(*error);
  auto urlText = decoding::findRequiredString(value, urlKey);
  if (auto* error = std::get_if<DecodingError>(&urlText)) return std::move(*error);

  // A tree handed over gives its text to the URL: one parse and no copy.
  std::optional<URL> url = std::is_const_v<Tree>
                               ? URL::parse(*std::get<0>(urlText))
                               : URL::parseTaking(decoding::takeString(*std::get<0>(urlText)));
  if (!url) return DecodingError{std::string(urlKey), "not a valid URL"};

  return FinderFavoriteApp(decoding::takeString(*std::get<0>(bundleIdentifier)),
                           decoding::takeString(*std::get<0>(name)), *std::move(url));
}

}  // namespace

Decoded<FinderFavoriteApp> FinderFavoriteApp::decode(const plist::Value& value) {
  return decodeFavorite(value);
}

Decoded<FinderFavoriteApp> FinderFavoriteApp::decode(plist::Value&& value) {
  return decodeFavorite(value);
}

}  // namespace orvane
