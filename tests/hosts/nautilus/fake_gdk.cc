// GDK's clipboard functions, as far as the GNOME Files module uses them, for a process
// that has no GTK. The default display exists when $ORVANE_FAKE_GDK_CLIPBOARD names a
// file; text set on its clipboard replaces that file's contents.
#include <cstdio>
#include <cstdlib>

namespace {
int display;
int clipboard;

void store(const char* text) {
  const char* path = std::getenv("ORVANE_FAKE_GDK_CLIPBOARD");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    if (text) std::fputs(text, file);
    std::fclose(file);
  }
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* gdk_display_get_default() {
  return std::getenv("ORVANE_FAKE_GDK_CLIPBOARD") ? &display : nullptr;
}

__attribute__((visibility("default"))) void* gdk_display_get_clipboard(void* of) {
  return of == &display ? &clipboard : nullptr;
}

__attribute__((visibility("default"))) void gdk_clipboard_set_text(void* board, const char* text) {
  if (board == &clipboard) store(text);
}

__attribute__((visibility("default"))) void gdk_clipboard_set_content(void* board, void*) {
  if (board == &clipboard) store("");
}
}
