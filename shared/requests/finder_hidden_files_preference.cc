#include "shared/requests/finder_hidden_files_preference.h"

#include "platform/foundation/text.h"

namespace orvane::FinderHiddenFilesPreference {

namespace {
constexpr std::string_view key = "AppleShowAllFiles";
}  // namespace

std::optional<bool> visibility(std::string_view domain, Preferences& preferences) {
  // Takes in what Finder or another process wrote since the last read; whether that
  // succeeded does not matter, the view is read either way.
  preferences.synchronize(domain);
  const auto value = preferences.copyValue(key, domain);
  if (!value) return std::nullopt;
  // Numbers first: a stored Boolean is a number, and any non-zero number is true.
  if (const bool* boolean = value->boolean()) return *boolean;
  if (const std::int64_t* integer = value->integer()) return *integer != 0;
  if (const double* real = value->real()) return *real != 0;
  if (const std::string* string = value->string()) return text::boolValue(*string);
  return std::nullopt;
}

bool setVisible(bool visible, std::string_view domain, Preferences& preferences) {
  preferences.setValue(key, plist::Value(visible), domain);
  return preferences.synchronize(domain);
}

}  // namespace orvane::FinderHiddenFilesPreference
