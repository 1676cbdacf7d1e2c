#include "shared/configuration/finder_favorite_app.h"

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

Decoded<FinderFavoriteApp> FinderFavoriteApp::decode(const plist::Value& value) {
  if (auto error = decoding::expectDictionary(value)) return *error;

  auto bundleIdentifier = decoding::requiredString(value, bundleIdentifierKey);
  if (auto* error = std::get_if<DecodingError>(&bundleIdentifier)) return *error;
  auto name = decoding::requiredString(value, nameKey);
  if (auto* error = std::get_if<DecodingError>(&name)) return *error;
  auto urlText = decoding::requiredString(value, urlKey);
  if (auto* error = std::get_if<DecodingError>(&urlText)) return *error;

  std::optional<URL> url = URL::parse(std::get<std::string>(urlText));
  if (!url) return DecodingError{std::string(urlKey), "not a valid URL"};

  return FinderFavoriteApp(std::move(std::get<std::string>(bundleIdentifier)),
                           std::move(std::get<std::string>(name)), std::move(*url));
}

}  // namespace orvane
