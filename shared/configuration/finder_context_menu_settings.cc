#include "shared/configuration/finder_context_menu_settings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/text.h"
#include "shared/paths/finder_context_menu_paths.h"

namespace orvane {
namespace {

constexpr std::string_view isEnabledKey = "isEnabled";
constexpr std::string_view favoriteAppsKey = "favoriteApps";

bool isAppExtension(std::string_view extension) {
  // Of all bytes, setting bit 5 turns exactly "A" and "a" into "a", "P" and "p" into "p".
  return extension.size() == 3 && (extension[0] | 0x20) == 'a' && (extension[1] | 0x20) == 'p' &&
         (extension[2] | 0x20) == 'p';
}

// The four bytes at p, as they lie in memory.
std::uint32_t bytesAt(const char* p) {
  std::uint32_t value = 0;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Whether url.pathExtension() is "app" in any letter case. A path without escapes is
// read where it lies: its last component (after one trailing "/" is dropped) ends in
// ".app" with something before the dot, the one case in which that is its extension.
bool hasAppExtension(const URL& url) {
  if (url.pathHasEscape()) return isAppExtension(url.pathExtension());
  std::string_view path = url.percentEncodedPath();
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  constexpr std::size_t suffix = 4;  // ".app"
  if (path.size() <= suffix || path[path.size() - suffix - 1] == '/') return false;
  // The last four bytes at once, bit 5 set in the last three (as in isAppExtension),
  // in the byte order of memory whatever the machine's.
  constexpr auto lower = std::bit_cast<std::uint32_t>(std::array<char, 4>{0, 0x20, 0x20, 0x20});
  constexpr auto dotApp = std::bit_cast<std::uint32_t>(std::array<char, 4>{'.', 'a', 'p', 'p'});
  return (bytesAt(path.data() + path.size() - suffix) | lower) == dotApp;
}

// Checks 2 to 5 of normalisation: everything about one entry but its uniqueness.
bool isUsable(const FinderFavoriteApp& app) {
  if (app.bundleIdentifier().empty() || app.name().empty()) return false;
  // Both tests below read the encoded path in place when it holds no escape.
  return FinderContextMenuPaths::isLocalFile(app.url()) && hasAppExtension(app.url());
}

// A key's hash, from its length and its first and last eight bytes, and, from the same
// reading of its bytes eight at a time, whether it is ASCII.
struct KeyReading {
  std::uint64_t hash;
  bool ascii;
};

inline KeyReading readKey(std::string_view key) {
  constexpr std::uint64_t highs = 0x8080808080808080;
  const auto word = [&key](std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, key.data() + at, 8);
    return value;
  };
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t seen = 0;
  if (key.size() < 8) {
    // The bytes past the key read as zeros, which are ASCII.
    std::memcpy(&first, key.data(), key.size());
    seen = first;
  } else {
    // The last eight of a key of eight or more overlap the words before them.
    first = word(0);
    last = word(key.size() - 8);
    seen = first | last;
    for (std::size_t i = 8; i + 8 <= key.size(); i += 8) seen |= word(i);
  }
  // One multiplication mixes the bytes into the high bits, which AcceptedKeys takes.
  const std::uint64_t hash = (first ^ std::rotl(last, 29) ^ key.size()) * 0x9E3779B97F4A7C15;
  return {hash, (seen & highs) == 0};
}

// The canonical keys of the identifiers accepted so far: an open-addressed hash set
// with room for twice the most keys a list keeps, so it never fills and never
// allocates. A slot is found within as many probes as the set holds keys whatever the
// hash, and those are at most maximumFavorites, so a cheap hash is enough. It holds
// views; the texts they view must outlive it.
class AcceptedKeys {
 public:
  // Adds key, of the given hash (readKey's); false when it is already there.
  bool insert(std::string_view key, std::uint64_t hash) {
    std::size_t slot = static_cast<std::size_t>(hash >> (64 - slotBits));
    while (used_[slot]) {
      if (std::string_view(texts_[slot], sizes_[slot]) == key) return false;
      slot = (slot + 1) & (slots - 1);
    }
    used_[slot] = true;
    texts_[slot] = key.data();
    sizes_[slot] = key.size();
    return true;
  }

 private:
  static constexpr std::size_t slots = 2 * FinderContextMenuSettings::maximumFavorites;
  static constexpr int slotBits = std::countr_zero(slots);
  static_assert(std::size_t{1} << slotBits == slots, "the slot count is a power of two");
  // A slot's key is set when it is marked used, and read only then, so the keys are
  // left uninitialised until then.
  std::array<const char*, slots> texts_;
  std::array<std::size_t, slots> sizes_;
  std::array<bool, slots> used_{};
};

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
  // In place: the entries kept are moved to the front, in order, and the rest cut off.
  AcceptedKeys accepted;
  // Canonical keys of accepted identifiers that are not ASCII (ASCII text is its own
  // canonical key, so those are viewed where they stand). Room for all is made at the
  // first, so that the keys never move; a duplicate's is dropped at once, so there are
  // never more than that.
  std::vector<std::string> composedKeys;
  std::size_t kept = 0;
  // The list keeps its size and place until the end.
  FinderFavoriteApp* const items = apps.data();
  const std::size_t count = apps.size();
  for (std::size_t i = 0; i < count && kept < maximumFavorites; ++i) {
    // An unusable entry records nothing, so it never shuts out a later valid duplicate.
    if (!isUsable(items[i])) continue;
    // Moved before the test, so that the key views the text where it stays; a
    // duplicate left at `kept` is overwritten by the next entry kept, or cut off.
    if (kept != i) items[kept] = std::move(items[i]);
    std::string_view key = items[kept].bundleIdentifier();
    KeyReading reading = readKey(key);
    const bool composed = !reading.ascii;
    if (composed) {
      if (composedKeys.empty()) composedKeys.reserve(maximumFavorites);
      key = composedKeys.emplace_back(text::canonicalKey(key));
      reading = readKey(key);
    }
    if (!accepted.insert(key, reading.hash)) {
      if (composed) composedKeys.pop_back();
      continue;
    }
    ++kept;
  }
  if (kept != count) apps.erase(apps.begin() + static_cast<std::ptrdiff_t>(kept), apps.end());
  // A long input list does not leave its room behind in the record.
  if (apps.capacity() > 2 * maximumFavorites) apps.shrink_to_fit();
  return apps;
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

namespace {

// Every form of decode: Tree is plist::Value (texts moved out), const plist::Value or
// const plist::BinaryNode.
template <typename Tree>
Decoded<FinderContextMenuSettings> decodeSettings(Tree& value) {
  if (auto error = decoding::expectDictionary(value)) return *std::move(error);

  bool isEnabled = false;
  if (const auto stored = value.find(isEnabledKey)) {
    const auto flag = stored->boolean();
    if (!flag) return DecodingError::wrongKind("a Boolean", *stored).underKey(isEnabledKey);
    isEnabled = *flag;
  }

  std::vector<FinderFavoriteApp> apps;
  if (auto stored = value.find(favoriteAppsKey)) {
    auto elements = stored->array();
    if (!elements) return DecodingError::wrongKind("an array", *stored).underKey(favoriteAppsKey);
    // Every element is decoded, also past the ones that normalisation keeps: a broken
    // element fails the whole record rather than being skipped.
    apps.reserve(elements->size());
    // In a binary file, the favourites' keys are found by their objects after the first.
    [[maybe_unused]] FinderFavoriteApp::BinaryKeys binaryKeys;
    for (std::size_t i = 0; i < elements->size(); ++i) {
      if constexpr (std::is_same_v<Tree, const plist::BinaryNode>) {
        // Made in place at the end of the list.
        if (auto error = FinderFavoriteApp::decodeAppending((*elements)[i], binaryKeys, apps)) {
          return error->atIndex(i).underKey(favoriteAppsKey);
        }
        continue;
      }
      auto app = decoding::takesTexts<Tree> ? FinderFavoriteApp::decode(std::move((*elements)[i]))
                                            : FinderFavoriteApp::decode((*elements)[i]);
      if (auto* error = std::get_if<DecodingError>(&app)) {
        return error->atIndex(i).underKey(favoriteAppsKey);
      }
      apps.push_back(std::get<FinderFavoriteApp>(std::move(app)));
    }
  }

  return FinderContextMenuSettings(isEnabled, std::move(apps));
}

}  // namespace

Decoded<FinderContextMenuSettings> FinderContextMenuSettings::decode(const plist::Value& value) {
  return decodeSettings(value);
}

Decoded<FinderContextMenuSettings> FinderContextMenuSettings::decode(plist::Value&& value) {
  return decodeSettings(value);
}

Decoded<FinderContextMenuSettings> FinderContextMenuSettings::decode(
    const plist::BinaryNode& value) {
  return decodeSettings(value);
}

}  // namespace orvane
