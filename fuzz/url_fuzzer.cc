// Parses arbitrary text as a URL and exercises every accessor, the file-URL helpers
// and the components facility. Holds the common-shape scanner against Boost.URL's
// full parse (acceptance and every boundary), the URLs built without a parse
// (file URLs, parents, standardised URLs) against a parse of their text, file URLs
// made from encoded paths against those made from paths Boost decoded, and the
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
#include <boost/url/pct_string_view.hpp>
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

// The file URL of a text taken as an encoded path must be the file URL of the path
// Boost decodes from it, segment by segment; a text Boost cannot decode, or one with
// an escape of a NUL or a "/", gives none.
void checkEncodedPath(std::string_view text, bool isDirectory) {
  const auto direct = orvane::URL::fileURLWithEncodedPath(text, isDirectory);
  std::optional<std::string> decoded;
  if (!text.empty() && text.front() == '/') {
    decoded.emplace();
    std::size_t begin = 0;
    while (decoded && begin <= text.size()) {
      std::size_t end = text.find('/', begin);
      if (end == std::string_view::npos) end = text.size();
      const auto segment = urls::make_pct_string_view(text.substr(begin, end - begin));
      if (!segment) {
        decoded.reset();
        break;
      }
      // A "/" inside a decoded segment, and "%00", come only from escapes; a raw NUL
      // is a byte like any other.
      const std::string piece = segment->decode();
      if (piece.find('/') != std::string::npos ||
          text.substr(begin, end - begin).find("%00") != std::string_view::npos) {
        decoded.reset();
        break;
      }
      if (begin != 0) *decoded += '/';
      *decoded += piece;
      begin = end + 1;
    }
  }
  if (direct.has_value() != decoded.has_value()) std::abort();
  if (!direct) return;
  const auto expected = orvane::URL::fileURL(*decoded, isDirectory);
  if (!expected || *direct != *expected) std::abort();
  if (orvane::internal::partsOf(*direct) != orvane::internal::partsOf(*expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkEncodedPath(text, size % 2 == 1);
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
