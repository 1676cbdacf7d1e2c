/*
 * Turns a Finder menu request into a URL that carries a token, and such a URL back into a request.
 * url() picks the path and query items from the case held in the variant. fromURL() goes the other
 * way: it checks scheme, host, absent parts and token before it looks at the path, then builds its
 * result through the factory functions. Both directions use the same constants and expect the
 * token as the first query item. A refusal is none, without a reason.
 */
#include "shared/requests/finder_context_menu_request.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/text.h"
#include "shared/paths/finder_context_menu_paths.h"

namespace orvane {
namespace {

constexpr std::string_view host = "action";
constexpr std::string_view favoritePath = "/favorite";
constexpr std::string_view terminalPath = "/terminal";
constexpr std::string_view showHiddenPath = "/show-hidden";
constexpr std::string_view hideHiddenPath = "/hide-hidden";
constexpr std::string_view goPath = "/go";

constexpr std::string_view tokenItem = "token";
constexpr std::string_view idItem = "id";
constexpr std::string_view directoryItem = "directory";

constexpr std::size_t maximumIdentifierBytes = 255;
constexpr std::size_t maximumDirectoryBytes = 16384;

// Searches by length, so a NUL in the middle of the text is found; C interfaces would cut the text
// short there.
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Compares every byte whatever the first difference, so that the time a refusal takes
// says nothing about how much of a guessed token was right. The accumulator is volatile
// so that the compiler cannot turn the loop back into one that stops early.
bool sameToken(const UUID& carried, const UUID& expected) {
  volatile std::uint8_t difference = 0;
  // XOR leaves the bits that differ and OR keeps them: 0x41 against 0x43 gives 0x02, which no
  // later equal byte can clear.
  for (std::size_t i = 0; i < carried.bytes().size(); ++i)
    difference = difference | (carried.bytes()[i] ^ expected.bytes()[i]);
  return difference == 0;
}

// The bundle identifier of an "id" item, or none when the item breaks a rule.
std::optional<std::string> identifier(const URLQueryItem& item) {
  if (item.name != idItem || !item.value) return std::nullopt;
  const std::string& value = *item.value;
  // The limit counts bytes, not characters: 255 pass and 256 are refused, and a letter such as "é"
  // takes two in UTF-8.
  if (value.empty() || value.size() > maximumIdentifierBytes || holdsNul(value)) {
    return std::nullopt;
  }
  return value;
}

// True when a "directory" item keeps every rule: an absolute path of bounded size
// without NUL, which is then always a valid directory URL.
bool isValidDirectory(const URLQueryItem& item) {
  if (item.name != directoryItem || !item.value) return false;
  const std::string& value = *item.value;
  // The empty test must come first, since front() on an empty string is undefined.
  return !value.empty() && value.front() == '/' && !holdsNul(value) &&
         value.size() <= maximumDirectoryBytes;
}

// The standardised directory URL of a "directory" item, or none when the item breaks a
// rule.
std::optional<URL> directory(const URLQueryItem& item) {
  if (!isValidDirectory(item)) return std::nullopt;
  std::optional<URL> url = URL::fileURL(*item.value, true);
  if (!url) return std::nullopt;
  return std::move(*url).standardizedFileURL();
}

}  // namespace

FinderContextMenuRequest FinderContextMenuRequest::launchFavorite(std::string bundleIdentifier) {
  return FinderContextMenuRequest(std::in_place_type<LaunchFavorite>, std::move(bundleIdentifier));
}

FinderContextMenuRequest FinderContextMenuRequest::openTerminal(URL directory) {
  return FinderContextMenuRequest(std::in_place_type<OpenTerminal>, std::move(directory));
}

FinderContextMenuRequest FinderContextMenuRequest::showHiddenFiles(bool visible) {
  return FinderContextMenuRequest(std::in_place_type<ShowHiddenFiles>, visible);
}

FinderContextMenuRequest FinderContextMenuRequest::goToFolder() {
  return FinderContextMenuRequest(std::in_place_type<GoToFolder>);
}

bool operator==(const FinderContextMenuRequest& a, const FinderContextMenuRequest& b) {
  // Equal indexes guarantee that std::get below finds the same case in b; without this test it
  // would throw for differing cases.
  if (a.value_.index() != b.value_.index()) return false;
  return std::visit(
      [&b](const auto& left) {
        using Case = std::decay_t<decltype(left)>;
        const Case& right = std::get<Case>(b.value_);
        if constexpr (std::is_same_v<Case, FinderContextMenuRequest::LaunchFavorite>) {
          return text::equal(left.bundleIdentifier, right.bundleIdentifier);
        } else if constexpr (std::is_same_v<Case, FinderContextMenuRequest::OpenTerminal>) {
          return left.directory == right.directory;
        } else if constexpr (std::is_same_v<Case, FinderContextMenuRequest::ShowHiddenFiles>) {
          return left.visible == right.visible;
        } else {
          // Reached by go-to-folder, which has nothing to compare. A case added to the variant
          // would also land here and compare equal whatever its fields hold, so give it its own
          // branch.
          return true;
        }
      },
      a.value_);
}

std::optional<URL> FinderContextMenuRequest::url(const UUID& token) const {
  URLComponents components;
  components.scheme = std::string(scheme);
  components.host = std::string(host);
  std::vector<URLQueryItem> items{{std::string(tokenItem), token.uuidString()}};

  if (const auto* favorite = std::get_if<LaunchFavorite>(&value_)) {
    components.path = favoritePath;
    items.push_back({std::string(idItem), favorite->bundleIdentifier});
  } else if (const auto* terminal = std::get_if<OpenTerminal>(&value_)) {
    // Only the path text goes into the item, so a host or query in the directory URL would be lost
    // unnoticed without this test.
    if (!FinderContextMenuPaths::isLocalFile(terminal->directory)) return std::nullopt;
    components.path = terminalPath;
    items.push_back({std::string(directoryItem), terminal->directory.path()});
  } else if (const auto* hidden = std::get_if<ShowHiddenFiles>(&value_)) {
    components.path = hidden->visible ? showHiddenPath : hideHiddenPath;
  } else {
    components.path = goPath;
  }

  components.queryItems = std::move(items);
  return components.url();
}

std::optional<FinderContextMenuRequest> FinderContextMenuRequest::fromURL(const URL& url,
                                                                          const UUID& token) {
  const URLComponents components(url);

  // Only the carried scheme is lowercased, so the constant must itself be lowercase for anything
  // to match.
  if (!components.scheme || text::asciiLowercase(*components.scheme) != scheme) {
    return std::nullopt;
  }
  // An absent host also differs from the constant and is refused.
  if (components.host != host) return std::nullopt;
  if (components.user || components.password || components.port || components.fragment) {
    return std::nullopt;
  }
  if (!components.queryItems || components.queryItems->empty()) return std::nullopt;
  const std::vector<URLQueryItem>& items = *components.queryItems;

  const URLQueryItem& first = items.front();
  if (first.name != tokenItem || !first.value) return std::nullopt;
  const std::optional<UUID> carried = UUID::parse(*first.value);
  if (!carried || !sameToken(*carried, token)) return std::nullopt;

  // The number of items after the token; the list is known not to be empty, so this cannot wrap.
  // Token and id give 1, with the id at items[1]. Each branch demands an exact count, so a surplus
  // item refuses the whole URL.
  const std::size_t n = items.size() - 1;
  const std::string& path = components.path;
  if (path == favoritePath && n == 1) {
    std::optional<std::string> bundleIdentifier = identifier(items[1]);
    if (!bundleIdentifier) return std::nullopt;
    return launchFavorite(std::move(*bundleIdentifier));
  }
  if (path == terminalPath && n == 1) {
    std::optional<URL> folder = directory(items[1]);
    if (!folder) return std::nullopt;
    return openTerminal(std::move(*folder));
  }
  if (path == goPath && n == 0) return goToFolder();
  // url() writes this path without a directory, but one is accepted here, and a broken one refuses
  // the request.
  if (path == goPath && n == 1) {
    // The folder must be valid, but a go-to-folder request carries none, so no URL is
    // made of it.
    if (!isValidDirectory(items[1])) return std::nullopt;
    return goToFolder();
  }
  if (path == showHiddenPath && n == 0) return showHiddenFiles(true);
  if (path == hideHiddenPath && n == 0) return showHiddenFiles(false);
  return std::nullopt;
}

}  // namespace orvane
