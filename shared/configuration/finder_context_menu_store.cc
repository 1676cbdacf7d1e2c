#include "shared/configuration/finder_context_menu_store.h"

#include <string>
#include <variant>

namespace orvane::FinderContextMenuStore {
namespace {

constexpr std::string_view configurationKey = "configuration";

}  // namespace

std::optional<FinderContextMenuConfiguration> load(std::string_view domain,
                                                   Preferences& preferences) {
  // Takes in what another process wrote since this view last read the domain; a failure
  // leaves the view as it was, which is still worth reading.
  (void)preferences.synchronize(domain);

  std::optional<plist::Value> stored = preferences.copyValue(configurationKey, domain);
  if (!stored) return std::nullopt;
  const plist::Data* data = stored->data();
  if (!data) return std::nullopt;

  // Decoded afresh from the stored bytes, which stored keeps alive meanwhile.
  auto configuration = FinderContextMenuConfiguration::decodeData(*data);
  if (!std::holds_alternative<FinderContextMenuConfiguration>(configuration)) return std::nullopt;
  return std::get<FinderContextMenuConfiguration>(std::move(configuration));
}

bool save(const FinderContextMenuSettings& settings, std::string_view languageCode,
          std::string_view domain, Preferences& preferences) {
  std::optional<FinderContextMenuConfiguration> stored = load(domain, preferences);
  // The token is made once, by the first save that finds no readable record, and
  // carried over by every later one.
  const UUID token = stored ? stored->token() : UUID::random();
  FinderContextMenuConfiguration configuration(settings, std::string(languageCode), token);
  if (stored && *stored == configuration) return true;

  auto encoded = plist::encodeBinary(configuration.encode());
  if (!std::holds_alternative<plist::Data>(encoded)) return false;

  preferences.setValue(configurationKey, plist::Value(std::get<plist::Data>(std::move(encoded))),
                       domain);
  return preferences.synchronize(domain);
}

}  // namespace orvane::FinderContextMenuStore
