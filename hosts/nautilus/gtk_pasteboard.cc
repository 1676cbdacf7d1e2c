/*
 * Writes text to the clipboard through four GDK functions found by name at run time.
 * forCurrentProcess hands out an object only when all four and a display are present; later calls
 * ask for the display again, since it may have gone.
 */
#include "hosts/nautilus/gtk_pasteboard.h"

#include <dlfcn.h>

#include <string>

namespace orvane::nautilus {

namespace {

// The pointer type comes from the field passed in, so each field's signature must match the GDK
// function named.
template <typename Function>
bool lookUp(const char* name, Function& into) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  into = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace

std::unique_ptr<GtkPasteboard> GtkPasteboard::forCurrentProcess() {
  Functions gdk{};
  if (!lookUp("gdk_display_get_default", gdk.displayGetDefault) ||
      !lookUp("gdk_display_get_clipboard", gdk.displayGetClipboard) ||
      !lookUp("gdk_clipboard_set_text", gdk.clipboardSetText) ||
      !lookUp("gdk_clipboard_set_content", gdk.clipboardSetContent)) {
    return nullptr;
  }
  if (gdk.displayGetDefault() == nullptr) return nullptr;
  return std::unique_ptr<GtkPasteboard>(new GtkPasteboard(gdk));
}

void* GtkPasteboard::clipboard() const {
  void* display = gdk_.displayGetDefault();
  return display ? gdk_.displayGetClipboard(display) : nullptr;
}

// The count rises even when no clipboard is reached: a clear followed by a successful setString
// gives 1, then 2.
std::int64_t GtkPasteboard::clearContents() {
  if (void* board = clipboard()) gdk_.clipboardSetContent(board, nullptr);
  return ++changeCount_;
}

bool GtkPasteboard::setString(std::string_view string, std::string_view type) {
  // Another type is refused without a failure text, so takeFailure has nothing new to report.
  if (type != pasteboardTypeString) return false;
  void* board = clipboard();
  if (board == nullptr) {
    failure_ =
        "Copy File Path could not reach GNOME Files' clipboard: the display has gone. Restart "
        "GNOME Files (nautilus -q).";
    return false;
  }
  // GDK takes a C string: the text up to its first NUL is what can be offered.
  const std::string text(string);
  gdk_.clipboardSetText(board, text.c_str());
  ++changeCount_;
  return true;
}

}  // namespace orvane::nautilus
