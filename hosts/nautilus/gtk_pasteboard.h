// GtkPasteboard: the general pasteboard inside GNOME Files, the GTK 4 clipboard of the
// Nautilus process, so that copied text stays available (on Wayland too) after the
// menu has closed, for as long as Nautilus runs.
//
// The module does not link GTK: it takes GDK's clipboard functions from the process it
// was loaded into, which already holds GTK when it is Nautilus.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/appkit/pasteboard.h"

namespace orvane::nautilus {

class GtkPasteboard : public Pasteboard {
 public:
  // The clipboard of the process's default GDK display; nullptr when GTK is not loaded
  // into the process or there is no display.
  static std::unique_ptr<GtkPasteboard> forCurrentProcess();

  std::int64_t clearContents() override;
  // False, with a failure to take, when the display and its clipboard have gone.
  bool setString(std::string_view string, std::string_view type) override;

  // Why the last text could not be set since the previous call, as a sentence that
  // says how to fix it; none when nothing failed.
  std::optional<std::string> takeFailure() { return std::exchange(failure_, std::nullopt); }

 private:
  struct Functions {
    void* (*displayGetDefault)();
    void* (*displayGetClipboard)(void* display);
    void (*clipboardSetText)(void* clipboard, const char* text);
    void (*clipboardSetContent)(void* clipboard, void* provider);
  };
  explicit GtkPasteboard(Functions functions) : gdk_(functions) {}
  // The default display's clipboard, or nullptr when the display has gone.
  void* clipboard() const;

  Functions gdk_;
  std::int64_t changeCount_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace orvane::nautilus
