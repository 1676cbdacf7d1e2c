// Parses arbitrary text as a URL and exercises every accessor, the file-URL helpers
// and the components facility. Holds the common-shape scanner against Boost.URL's
// full parse (acceptance and every boundary), the URLs built without a parse
// (file URLs, parents, standardised URLs) against a parse of their text, and the
// components read from the kept boundaries against Boost's own split.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "platform/foundation/url.h"

namespace {

namespace urls = boost::urls;

// A URL's boundaries must be the ones a full parse of its text gives.
void checkAgainstFullParse(const orvane::URL& url) {
  const auto full = orvane::internal::parseWithBoost(url.absoluteString());
  if (!full || *full != orvane::internal::partsOf(url)) std::abort();
}

// The components as Boost.URL splits the text.
orvane::URLComponents boostComponents(const std::string& text) {
  const urls::url_view v = urls::parse_uri_reference(text).value();
  orvane::URLComponents c;
  if (v.has_scheme()) c.scheme = std::string(v.scheme());
  if (v.has_userinfo()) c.user = v.user();
  if (v.has_password()) c.password = v.password();
  if (v.has_authority()) c.host = v.host();
  if (v.has_port()) c.port = std::string(v.port());
  c.path = v.path();
  if (v.has_query()) {
    std::vector<orvane::URLQueryItem> items;
    if (!v.encoded_query().empty()) {
      for (const auto& param : v.params(urls::encoding_opts(false, false, false))) {
        orvane::URLQueryItem item{param.key, std::nullopt};
        if (param.has_value) item.value = param.value;
        items.push_back(std::move(item));
      }
    }
    c.queryItems = std::move(items);
  }
  if (v.has_fragment()) c.fragment = v.fragment();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scanned = orvane::internal::scanCommonShape(text);
  const auto full = orvane::internal::parseWithBoost(text);
  // What the scanner reads, Boost reads the same way.
  if (scanned && (!full || *scanned != *full)) std::abort();
  const auto url = orvane::URL::parse(text);
  if (url.has_value() != full.has_value()) std::abort();
  if (!url) {
    // Any text may also be taken as a path.
    if (auto file = orvane::URL::fileURL(text, size % 2 == 0)) {
      checkAgainstFullParse(*file);
      (void)file->path();
      checkAgainstFullParse(file->standardizedFileURL());
      checkAgainstFullParse(file->deletingLastPathComponent());
    }
    return 0;
  }
  if (orvane::internal::partsOf(*url) != *full) std::abort();
  (void)url->scheme();
  (void)url->user();
  (void)url->password();
  (void)url->host();
  (void)url->port();
  (void)url->query();
  (void)url->fragment();
  (void)url->path();
  {
    // The last component and its extension, worked out from the decoded path alone.
    const std::string path = url->path();
    const std::size_t slash = path.rfind('/');
    const std::string last =
        path == "/" ? path : (slash == std::string::npos ? path : path.substr(slash + 1));
    const std::size_t dot = last.rfind('.');
    const std::string extension =
        dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
    if (url->lastPathComponent() != last || url->pathExtension() != extension) std::abort();
  }
  (void)url->hasDirectoryPath();
  checkAgainstFullParse(url->deletingLastPathComponent());
  const orvane::URL standardized = url->standardizedFileURL();
  checkAgainstFullParse(standardized);
  // A standard URL is left as it is.
  if (standardized.standardizedFileURL() != standardized) std::abort();
  orvane::URL copy = *url;
  if (std::move(copy).standardizedFileURL() != standardized) std::abort();
  const orvane::URLComponents components(*url);
  if (components != boostComponents(url->absoluteString())) std::abort();
  if (auto rebuilt = components.url()) {
    // What the components facility writes, it must read back the same.
    const orvane::URLComponents again(*rebuilt);
    if (again.queryItems != components.queryItems || again.path != components.path) std::abort();
  }
  return 0;
}
