/*
 * Matches an extension against the package list; only the argument is lowercased, so the list's
 * entries must be lower-case.
 */
#include "platform/foundation/file_manager.h"

#include "platform/foundation/text.h"

namespace orvane {

bool isBundleExtension(std::string_view extension) {
  const std::string lowered = text::asciiLowercase(extension);
  for (std::string_view candidate : bundleExtensions) {
    if (lowered == candidate) return true;
  }
  return false;
}

}  // namespace orvane
