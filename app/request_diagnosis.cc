/*
 * Puts into words why a request URL was refused. whyRefused checks from the outside in (scheme and
 * host, unwanted parts, token, action) and the first fault found is the answer, so each step may
 * rely on those before it; itemProblem then judges what follows the token. It presumes that the
 * parser has refused the URL, and gives a reason for a good one too.
 */
#include "app/request_diagnosis.h"

#include <array>
#include <optional>
#include <string_view>

#include "app/printable.h"
#include "platform/foundation/text.h"
#include "shared/requests/finder_context_menu_request.h"

namespace orvane::app {

namespace {

struct Action {
  std::string_view path;
  std::string_view item;  // the one item after the token, "" for none
  // Changes only the wording for too many items: "at most one" or "exactly one".
  bool itemOptional;
  std::string_view itemRule;  // what a good value of that item is
};

// These rules are only text for messages. The parser decides, so a change of its limits has to be
// repeated here.
constexpr std::string_view identifierRule = "an application ID of 1 to 255 bytes";
constexpr std::string_view folderRule = "an absolute folder path of at most 16384 bytes";

// The closing message of whyRefused lists the same paths by hand, so an action added here belongs
// there too.
constexpr std::array<Action, 5> actions = {{
    {"/favorite", "id", false, identifierRule},
    {"/terminal", "directory", false, folderRule},
    {"/go", "directory", true, folderRule},
    {"/show-hidden", "", false, ""},
    {"/hide-hidden", "", false, ""},
}};

// The limit counts bytes before escaping, so the result can be longer: 80 line feeds show as 160
// characters.
std::string shown(std::string_view text) {
  constexpr std::size_t longest = 80;
  std::string result = withoutTokens(printable(text.substr(0, longest)));
  if (text.size() > longest) result += "…";
  return result;
}

// Whether the request parser takes item as the payload of action: the parser itself
// judges the value, so that this explanation never disagrees with it.
bool acceptedItem(const Action& action, const URLQueryItem& item, const UUID& token) {
  // Everything in this rebuilt request but the item is known to be good, so a refusal points at
  // the item.
  URLComponents components;
  components.scheme = std::string(FinderContextMenuRequest::scheme);
  components.host = "action";
  components.path = std::string(action.path);
  components.queryItems = std::vector<URLQueryItem>{{"token", token.uuidString()}, item};
  const auto url = components.url();
  return url && FinderContextMenuRequest::fromURL(*url, token);
}

std::string itemProblem(const Action& action, const std::vector<URLQueryItem>& items,
                        const UUID& token) {
  const std::string request = "a " + std::string(action.path) + " request";
  // The first item is the token, which whyRefused has checked, so the list is not empty and the
  // subtraction cannot wrap. Three items give an extra of 2.
  const std::size_t extra = items.size() - 1;
  if (action.item.empty()) {
    return request + " carries nothing but the token, and this one has " + std::to_string(extra) +
           " more item" + (extra == 1 ? "" : "s");
  }
  // Reads, for example, "id=<an application ID of 1 to 255 bytes>".
  const std::string wanted = std::string(action.item) + "=<" + std::string(action.itemRule) + ">";
  if (extra == 0) return request + " needs the item " + wanted + ", which is missing";
  if (extra > 1) {
    return request + " carries " + (action.itemOptional ? "at most " : "exactly ") +
           "one item after the token, " + wanted + ", and this one has " + std::to_string(extra);
  }
  const URLQueryItem& item = items[1];
  if (item.name != action.item) {
    return request + " carries the item " + wanted + ", not \"" + shown(item.name) + "\"";
  }
  if (!acceptedItem(action, item, token)) {
    return "its " + std::string(action.item) + " item is malformed: it must be " +
           std::string(action.itemRule) + (action.item == "id" ? "" : " (beginning with \"/\")") +
           ", without NUL characters";
  }
  // Reached when the parser takes the item in a rebuilt URL though it refused the original, so the
  // cause lies elsewhere in the URL.
  return "it breaks a rule of request URLs";
}

}  // namespace

std::string whyRefused(const URL& url, const UUID& token) {
  const URLComponents components(url);
  // Schemes ignore letter case, so the scheme is lowered first; the host must match exactly, and a
  // missing one counts as different.
  if (!components.scheme ||
      text::asciiLowercase(*components.scheme) != FinderContextMenuRequest::scheme ||
      components.host != "action") {
    return "it is not an Orvane request URL; those begin with orvane-finder://action/";
  }
  if (components.user || components.password || components.port || components.fragment)
    return "it has a user name, password, port or fragment, which request URLs never carry";
  if (!components.queryItems || components.queryItems->empty())
    return "it carries no token (a request URL reads orvane-finder://action/…?token=…)";
  const auto& items = *components.queryItems;
  if (items.front().name != "token")
    return "its first item is not the token (a request URL reads orvane-finder://action/…?token=…)";
  // A token item without a value is reported as malformed, like one that does not parse.
  const auto given = items.front().value ? UUID::parse(*items.front().value) : std::nullopt;
  if (!given) return "its token is malformed (it is not a UUID)";
  if (*given != token) {
    return "its token is not this user's: it was made for another user, or for a "
           "configuration that has since been replaced";
  }
  // Paths must match in full: "/go/" is an unknown action.
  for (const Action& action : actions)
    if (components.path == action.path) return itemProblem(action, items, token);
  return "unknown action \"" + shown(components.path) +
         "\"; the actions are /favorite, /terminal, /go, /show-hidden and /hide-hidden";
}

}  // namespace orvane::app
