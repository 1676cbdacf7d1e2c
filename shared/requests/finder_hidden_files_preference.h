// FinderHiddenFilesPreference: Finder's "AppleShowAllFiles" preference in
// "com.apple.finder", for the current user and any host.
#pragma once

#include <optional>
#include <string_view>

#include "platform/preferences/preferences.h"

namespace orvane::FinderHiddenFilesPreference {

inline constexpr std::string_view preferenceDomain = "com.apple.finder";

// True when hidden files are shown, false when hidden; none when the domain holds no
// number or text under the key.
std::optional<bool> visibility(std::string_view domain = preferenceDomain,
                               Preferences& preferences = Preferences::standard());

// Writes the Boolean and synchronises; the synchronisation's success.
bool setVisible(bool visible, std::string_view domain = preferenceDomain,
                Preferences& preferences = Preferences::standard());

}  // namespace orvane::FinderHiddenFilesPreference
