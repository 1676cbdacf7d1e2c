// GTK 3's clipboard functions, as far as the modules of Nemo, Caja and Thunar use them,
// standing in for the real ones (the loader preloads it ahead of GTK). The default
// display exists when $ORVANE_FAKE_GTK3_CLIPBOARD names a file; text set on its
// clipboard replaces that file's contents.
#include <cstdio>
#include <cstdlib>

namespace {
int display;
int clipboard;

void store(const char* text, int length) {
  const char* path = std::getenv("ORVANE_FAKE_GTK3_CLIPBOARD");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    if (text && length < 0) std::fputs(text, file);
    if (text && length >= 0) std::fwrite(text, 1, static_cast<std::size_t>(length), file);
    std::fclose(file);
  }
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* gdk_display_get_default() {
  return std::getenv("ORVANE_FAKE_GTK3_CLIPBOARD") ? &display : nullptr;
}

__attribute__((visibility("default"))) void* gtk_clipboard_get_default(void* of) {
  return of == &display ? &clipboard : nullptr;
}

__attribute__((visibility("default"))) void gtk_clipboard_set_text(void* board, const char* text,
                                                                   int length) {
  if (board == &clipboard) store(text, length);
}

__attribute__((visibility("default"))) void gtk_clipboard_clear(void* board) {
  if (board == &clipboard) store("", -1);
}
}
