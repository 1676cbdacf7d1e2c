// Parses arbitrary text as a URL and exercises every accessor, the file-URL helpers
// and the components facility.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = orvane::URL::parse(text);
  if (!url) {
    // Any text may also be taken as a path.
    if (auto file = orvane::URL::fileURL(text, size % 2 == 0)) {
      (void)file->path();
      (void)file->standardizedFileURL();
    }
    return 0;
  }
  (void)url->scheme();
  (void)url->user();
  (void)url->password();
  (void)url->host();
  (void)url->port();
  (void)url->query();
  (void)url->fragment();
  (void)url->path();
  (void)url->pathExtension();
  (void)url->lastPathComponent();
  (void)url->hasDirectoryPath();
  (void)url->deletingLastPathComponent();
  (void)url->standardizedFileURL();
  const orvane::URLComponents components(*url);
  if (auto rebuilt = components.url()) {
    // What the components facility writes, it must read back the same.
    const orvane::URLComponents again(*rebuilt);
    if (again.queryItems != components.queryItems || again.path != components.path) std::abort();
  }
  return 0;
}
