#include "shared/configuration/finder_favorite_app.h"

#include <array>
#include <optional>
#include <string_view>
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

FinderFavoriteApp::FinderFavoriteApp(const plist::BinaryString& bundleIdentifier,
                                     const plist::BinaryString& name, URL&& url)
    : bundleIdentifier_(bundleIdentifier.text()), name_(name.text()), url_(std::move(url)) {}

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

// The URL a stored text names, parsed once: from the text in place, or from a text
// that is the URL's own (moved out of a tree, or decoded from UTF-16).
std::optional<URL> parseURL(const std::string* text) { return URL::parse(*text); }
std::optional<URL> parseURL(std::string* text) { return URL::parseTaking(std::move(*text)); }
std::optional<URL> parseURL(const plist::BinaryString& text) {
  if (const std::optional<std::string_view> bytes = text.view()) return URL::parse(*bytes);
  return URL::parseTaking(text.text());
}

// Every form of decode: Tree is plist::Value (texts moved out), const plist::Value or
// const plist::BinaryNode. The favourite's fields go to made(bundleIdentifier, name,
// url), as the texts found (see decoding::findRequiredString) and the URL; the outcome
// is none, or the error.
template <typename Tree, typename Made>
std::optional<DecodingError> decodeFavorite(Tree& value, FinderFavoriteApp::BinaryKeys* binaryKeys,
                                            Made&& made) {
  if (auto error = decoding::expectDictionary(value)) return error;

  // In the order in which a missing or wrong one is reported.
  constexpr std::array<std::string_view, 3> keys{bundleIdentifierKey, nameKey, urlKey};
  using Text = std::remove_reference_t<decltype(std::get<0>(
      decoding::findRequiredString(value, bundleIdentifierKey)))>;
  std::array<Text, 3> texts{};
  const auto find = [&]() -> std::optional<DecodingError> {
    if constexpr (std::is_same_v<Tree, const plist::BinaryNode>) {
      if (binaryKeys) return decoding::findRequiredStrings(value, keys, texts, *binaryKeys);
    }
    return decoding::findRequiredStrings(value, keys, texts);
  };
  if (auto error = find()) return error;

  // A tree handed over gives its text to the URL: one parse and no copy.
  std::optional<URL> url = parseURL(texts[2]);
  if (!url) return DecodingError{std::string(urlKey), "not a valid URL"};

  made(texts[0], texts[1], *std::move(url));
  return std::nullopt;
}

template <typename Tree>
Decoded<FinderFavoriteApp> decodeOne(Tree& value) {
  std::optional<FinderFavoriteApp> app;
  if (auto error = decodeFavorite(value, nullptr, [&app](auto& id, auto& name, URL&& url) {
        app.emplace(decoding::takeString(id), decoding::takeString(name), std::move(url));
      })) {
    return *std::move(error);
  }
  return *std::move(app);
}

}  // namespace

Decoded<FinderFavoriteApp> FinderFavoriteApp::decode(const plist::Value& value) {
  return decodeOne(value);
}

Decoded<FinderFavoriteApp> FinderFavoriteApp::decode(plist::Value&& value) {
  return decodeOne(value);
}

Decoded<FinderFavoriteApp> FinderFavoriteApp::decode(const plist::BinaryNode& value) {
  return decodeOne(value);
}

std::optional<DecodingError> FinderFavoriteApp::decodeAppending(
    const plist::BinaryNode& value, BinaryKeys& keys, std::vector<FinderFavoriteApp>& apps) {
  // Made in place, each text built where the favourite keeps it.
  return decodeFavorite(value, &keys,
                        [&apps](const plist::BinaryString& id, const plist::BinaryString& name,
                                URL&& url) { apps.emplace_back(id, name, std::move(url)); });
}

}  // namespace orvane
