/*
 * Reaches the clipboard through a table of function pointers. forCurrentProcess fills the table by
 * symbol lookup before it constructs anything, so an instance exists only with a full set for one
 * GTK generation. Each write then fetches the clipboard afresh from the display, and a text that
 * could not be written leaves its reason in failure_ until it is taken.
 */
#include "hosts/core/gtk_pasteboard.h"

#include <dlfcn.h>

#include <string>

namespace orvane::hosts {

namespace {

template <typename Function>
bool lookUp(const char* name, Function& into) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  into = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace

std::unique_ptr<GtkPasteboard> GtkPasteboard::forCurrentProcess(const FileManager& fileManager) {
  Functions gdk{};
  if (!lookUp("gdk_display_get_default", gdk.displayGetDefault)) return nullptr;
  const bool gtk4 = lookUp("gdk_display_get_clipboard", gdk.displayGetClipboard) &&
                    lookUp("gdk_clipboard_set_text", gdk.clipboardSetText) &&
                    lookUp("gdk_clipboard_set_content", gdk.clipboardSetContent);
  if (!gtk4) {
    gdk.gtk3 = true;
    // This overwrites displayGetClipboard, so clipboard() works unchanged for both generations.
    // Pointers left by a partial GTK 4 match stay unused, because gtk3 selects the calls.
    if (!lookUp("gtk_clipboard_get_default", gdk.displayGetClipboard) ||
        !lookUp("gtk_clipboard_set_text", gdk.gtk3SetText) ||
        !lookUp("gtk_clipboard_clear", gdk.gtk3Clear)) {
      return nullptr;
    }
  }
  if (gdk.displayGetDefault() == nullptr) return nullptr;
  return std::unique_ptr<GtkPasteboard>(
      new GtkPasteboard(gdk, "Copy File Path could not reach " + fileManager.name +
                                 "'s clipboard: the display has gone. Restart " + fileManager.name +
                                 " (" + fileManager.restart + ")."));
}

void* GtkPasteboard::clipboard() const {
  void* display = gdk_.displayGetDefault();
  return display ? gdk_.displayGetClipboard(display) : nullptr;
}

std::int64_t GtkPasteboard::clearContents() {
  if (void* board = clipboard()) {
    if (gdk_.gtk3) {
      gdk_.gtk3Clear(board);
    } else {
      // A null content provider empties the clipboard.
      gdk_.clipboardSetContent(board, nullptr);
    }
  }
  // Rises even when no clipboard was reached, whereas setString counts only text it handed over.
  return ++changeCount_;
}

bool GtkPasteboard::setString(std::string_view string, std::string_view type) {
  if (type != pasteboardTypeString) return false;
  void* board = clipboard();
  if (board == nullptr) {
    failure_ = unreachable_;
    return false;
  }
  // GDK takes a C string: the text up to its first NUL is what can be offered.
  const std::string text(string);
  if (gdk_.gtk3) {
    gdk_.gtk3SetText(board, text.c_str(), -1);
  } else {
    gdk_.clipboardSetText(board, text.c_str());
  }
  ++changeCount_;
  return true;
}

}  // namespace orvane::hosts
