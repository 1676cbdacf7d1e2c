// Pasteboard: plays NSPasteboard's general pasteboard.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// NSPasteboardTypeString.
inline constexpr std::string_view pasteboardTypeString = "public.utf8-plain-text";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // "clearContents": empties the pasteboard; gives its new change count.
  virtual std::int64_t clearContents() = 0;
  // "setString:forType:": true when the text was placed on the pasteboard.
  virtual bool setString(std::string_view string, std::string_view type) = 0;
};

}  // namespace orvane
