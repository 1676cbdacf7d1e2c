// GtkPasteboard: the general pasteboard inside a GTK file manager, the clipboard of the
// file manager's process (GTK 4 for GNOME Files, GTK 3 for Nemo, Caja and Thunar), so
// that copied text stays available (on Wayland too) after the menu has closed, for as
// long as the file manager runs.
//
// The modules do not link GTK: they take the clipboard functions from the process they
// were loaded into, which already holds GTK when it is the file manager. GTK 4's are
// looked for first, then GTK 3's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hosts/core/file_manager.h"
#include "hosts/core/host_pasteboard.h"

namespace orvane::hosts {

class GtkPasteboard : public HostPasteboard {
 public:
  // The clipboard of the process's default GDK display; nullptr when GTK is not loaded
  // into the process or there is no display. fileManager names it in failures.
  static std::unique_ptr<GtkPasteboard> forCurrentProcess(const FileManager& fileManager);

  std::int64_t clearContents() override;
  // False, with a failure to take, when the display and its clipboard have gone.
  bool setString(std::string_view string, std::string_view type) override;

  std::optional<std::string> takeFailure() override {
    return std::exchange(failure_, std::nullopt);
  }

 private:
  // GTK 4's functions, or GTK 3's (gtk_clipboard_get_default, gtk_clipboard_set_text
  // with a length, gtk_clipboard_clear) when gtk3 is set.
  struct Functions {
    bool gtk3 = false;
    void* (*displayGetDefault)() = nullptr;
    void* (*displayGetClipboard)(void* display) = nullptr;
    void (*clipboardSetText)(void* clipboard, const char* text) = nullptr;
    void (*clipboardSetContent)(void* clipboard, void* provider) = nullptr;
    void (*gtk3SetText)(void* clipboard, const char* text, int length) = nullptr;
    void (*gtk3Clear)(void* clipboard) = nullptr;
  };
  GtkPasteboard(Functions functions, std::string unreachable)
      : gdk_(functions), unreachable_(std::move(unreachable)) {}
  // The default display's clipboard, or nullptr when the display has gone.
  void* clipboard() const;

  Functions gdk_;
  std::string unreachable_;  // the failure when the display has gone
  std::int64_t changeCount_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace orvane::hosts
