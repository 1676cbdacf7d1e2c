// HostPasteboard: the general pasteboard as a file manager's own process holds it (its
// toolkit's clipboard), so that copied text outlives the menu for as long as the file
// manager runs. Besides the pasteboard's work it keeps why the last text could not be
// set, for the host to show with the pick that failed.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/pasteboard.h"

namespace orvane::hosts {

class HostPasteboard : public Pasteboard {
 public:
  // Why text could not be set since the previous call, as a sentence that says how to
  // fix it; none when nothing failed.
  virtual std::optional<std::string> takeFailure() = 0;
};

}  // namespace orvane::hosts
