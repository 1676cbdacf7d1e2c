// CommandLinePasteboard: the general pasteboard outside a GUI toolkit, through the
// session's clipboard tool: wl-copy when WAYLAND_DISPLAY is set, else xclip or xsel
// when DISPLAY is set. The tool is found on PATH when text is set, started without a
// shell, and given the text on its standard input. Safe across threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/pasteboard.h"
#include "platform/linux/problem_log.h"

namespace orvane::linux_platform {

class CommandLinePasteboard : public Pasteboard {
 public:
  // Problems (no clipboard, a tool that failed) go to problems, which must outlive
  // this pasteboard.
  explicit CommandLinePasteboard(ProblemLog& problems) : problems_(problems) {}

  // The clipboard tools replace what the clipboard held when text is set, so clearing
  // only counts the change.
  std::int64_t clearContents() override;
  // Hands the text to the clipboard tool and waits briefly for it to take the text
  // (the tools leave a process of their own behind to serve the clipboard). False,
  // with a problem, when there is no display, no tool, or the tool failed; false
  // without one for a type other than pasteboardTypeString.
  bool setString(std::string_view string, std::string_view type) override;

  // The argv of the clipboard tool for the current session (its program found on
  // PATH), or none with the reason as a problem sentence in `problem`.
  static std::optional<std::vector<std::string>> toolCommand(std::string& problem);

  // How long a tool may take to read the text and hand it to its server.
  static constexpr std::chrono::milliseconds toolTimeout{5000};

 private:
  ProblemLog& problems_;
  std::atomic<std::int64_t> changeCount_{0};
};

}  // namespace orvane::linux_platform
