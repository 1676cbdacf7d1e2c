// Feeds arbitrary text to the request URL parser, the containing app's gate. Inputs
// that parse are built again and must parse back to the same request.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"
#include "shared/requests/finder_context_menu_request.h"

namespace {

const orvane::UUID& token() {
  static const orvane::UUID value = *orvane::UUID::parse("6A1F3C52-9B0D-4E7A-8C21-5D4F0B9E3A17");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = orvane::URL::parse(text);
  if (!url) return 0;
  const auto request = orvane::FinderContextMenuRequest::fromURL(*url, token());
  if (!request) return 0;
  const auto rebuilt = request->url(token());
  if (!rebuilt) std::abort();
  const auto again = orvane::FinderContextMenuRequest::fromURL(*rebuilt, token());
  if (!again || !(*again == *request)) std::abort();
  return 0;
}
