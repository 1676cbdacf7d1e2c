#include "platform/foundation/url.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/url/encode.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

namespace orvane {
namespace {

namespace urls = boost::urls;

// Characters written raw in a path: pchar and the separator.
constexpr urls::grammar::lut_chars pathChars = urls::pchars + urls::grammar::lut_chars('/');
// Characters written raw in a fragment (RFC 3986 section 3.5).
constexpr urls::grammar::lut_chars fragmentChars = urls::pchars + urls::grammar::lut_chars("/?");

// Query names and values are encoded with the unreserved set only, so that "&", "=",
// "+" and "#" inside a value can never be read as structure by any reader.
std::string encodeQueryText(std::string_view text) {
  return urls::encode(text, urls::unreserved_chars);
}

std::string encodePath(std::string_view path) { return urls::encode(path, pathChars); }

// A URL's text was validated when the URL was made, so parsing it again cannot fail.
urls::url_view viewOf(const std::string& text) { return urls::parse_uri_reference(text).value(); }

// "." and ".." segments resolved and empty segments dropped from an absolute decoded
// path; a trailing "/" (also one implied by a final "." or "..") is kept.
std::string standardizedPath(std::string_view path) {
  std::vector<std::string_view> kept;
  bool trailingSeparator = false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment.empty() || segment == ".") {
      trailingSeparator = last;
    } else if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      trailingSeparator = last;
    } else {
      kept.push_back(segment);
      trailingSeparator = false;
    }
    start = end + 1;
  }
  std::string result;
  result.reserve(path.size());
  for (const std::string_view segment : kept) {
    result += '/';
    result += segment;
  }
  if (result.empty() || trailingSeparator) result += '/';
  return result;
}

}  // namespace

URL::URL(std::string text) : text_(std::move(text)) {}

std::optional<URL> URL::parse(std::string_view text) {
  const auto parsed = urls::parse_uri_reference(text);
  if (!parsed) return std::nullopt;
  // Boost.URL 1.81 takes "http://h:80x/" as port "80" and path "x/"; RFC 3986 allows
  // only an empty path or one beginning with "/" after an authority.
  const std::string_view path = parsed->encoded_path();
  if (parsed->has_authority() && !path.empty() && path.front() != '/') return std::nullopt;
  return URL(std::string(text));
}

std::optional<URL> URL::fileURL(std::string_view path, bool isDirectory) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Written by hand rather than through the setters, which would turn a path that
  // begins with "//" into "/.//".
  std::string text = "file://" + encodePath(path);
  if (isDirectory && text.back() != '/') text += '/';
  return URL(std::move(text));
}

std::optional<std::string> URL::scheme() const {
  const auto v = viewOf(text_);
  if (!v.has_scheme()) return std::nullopt;
  return std::string(v.scheme());
}

std::optional<std::string> URL::user() const {
  const auto v = viewOf(text_);
  if (!v.has_userinfo()) return std::nullopt;
  return std::string(v.encoded_user());
}

std::optional<std::string> URL::password() const {
  const auto v = viewOf(text_);
  if (!v.has_password()) return std::nullopt;
  return std::string(v.encoded_password());
}

std::optional<std::string> URL::host() const {
  const auto v = viewOf(text_);
  if (!v.has_authority()) return std::nullopt;
  return v.host();
}

std::optional<std::string> URL::port() const {
  const auto v = viewOf(text_);
  if (!v.has_port()) return std::nullopt;
  return std::string(v.port());
}

std::optional<std::string> URL::query() const {
  const auto v = viewOf(text_);
  if (!v.has_query()) return std::nullopt;
  return std::string(v.encoded_query());
}

std::optional<std::string> URL::fragment() const {
  const auto v = viewOf(text_);
  if (!v.has_fragment()) return std::nullopt;
  return std::string(v.encoded_fragment());
}

bool URL::isFileURL() const {
  const auto v = viewOf(text_);
  return v.has_scheme() && v.scheme_id() == urls::scheme::file;
}

std::string URL::path() const {
  std::string decoded = viewOf(text_).path();
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

bool URL::hasDirectoryPath() const {
  const auto encoded = viewOf(text_).encoded_path();
  return !encoded.empty() && encoded.back() == '/';
}

std::string URL::pathExtension() const {
  const std::string name = lastPathComponent();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string URL::lastPathComponent() const {
  std::string decoded = path();
  if (decoded == "/") return decoded;
  const std::size_t slash = decoded.rfind('/');
  return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

URL URL::withEncodedPath(std::string_view encodedPath) const {
  const std::string_view current = viewOf(text_).encoded_path();
  const std::size_t offset = static_cast<std::size_t>(current.data() - text_.data());
  std::string text = text_.substr(0, offset);
  text += encodedPath;
  text += std::string_view(text_).substr(offset + current.size());
  // Spliced rather than set through the setters, which would turn a path that begins
  // with "//" into "/.//".
  std::optional<URL> result = parse(text);
  if (result) return std::move(*result);
  return *this;
}

URL URL::deletingLastPathComponent() const {
  std::string_view encoded = viewOf(text_).encoded_path();
  if (encoded.empty() || encoded == "/") return *this;
  if (encoded.back() == '/') encoded.remove_suffix(1);
  const std::size_t slash = encoded.rfind('/');
  // A relative single-segment path leaves the current directory, as Foundation does.
  if (slash == std::string_view::npos) return withEncodedPath("./");
  return withEncodedPath(encoded.substr(0, slash + 1));
}

URL URL::standardizedFileURL() const {
  if (!isFileURL()) return *this;
  const std::string decoded = viewOf(text_).path();
  if (decoded.empty() || decoded.front() != '/') return *this;
  // The decoded path is what the file system sees, so an encoded "%2E%2E" or "%2F" is
  // resolved as the dot segment or separator that it names.
  return withEncodedPath(encodePath(standardizedPath(decoded)));
}

URLComponents::URLComponents(const URL& url) {
  const auto v = viewOf(url.absoluteString());
  if (v.has_scheme()) scheme = std::string(v.scheme());
  if (v.has_userinfo()) user = v.user();
  if (v.has_password()) password = v.password();
  if (v.has_authority()) host = v.host();
  if (v.has_port()) port = std::string(v.port());
  path = v.path();
  if (v.has_query()) {
    std::vector<URLQueryItem> items;
    // "?" alone is an empty list, not one nameless item.
    if (!v.encoded_query().empty()) {
      // A "+" in a query is a plus sign here, not a space.
      for (const auto& param : v.params(urls::encoding_opts(false, false, false))) {
        URLQueryItem item{param.key, std::nullopt};
        if (param.has_value) item.value = param.value;
        items.push_back(std::move(item));
      }
    }
    queryItems = std::move(items);
  }
  if (v.has_fragment()) fragment = v.fragment();
}

std::optional<URL> URLComponents::url() const {
  const bool hasAuthority = host || user || password || port;
  // The two forms that no URL can carry unchanged.
  if (hasAuthority && !path.empty() && path.front() != '/') return std::nullopt;
  if (!hasAuthority && path.starts_with("//")) return std::nullopt;
  if (port &&
      !std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }

  std::string text;
  try {
    // Scheme and authority go through the setters, which validate the scheme and
    // encode user, password and host; the rest is appended already encoded.
    urls::url u;
    if (scheme) u.set_scheme(*scheme);
    if (hasAuthority) {
      u.set_host(host.value_or(std::string()));
      if (user) u.set_user(*user);
      if (password) u.set_password(*password);
      if (port) u.set_port(*port);
    }
    text = u.buffer();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  text += encodePath(path);
  if (queryItems) {
    text += '?';
    bool first = true;
    for (const URLQueryItem& item : *queryItems) {
      if (!first) text += '&';
      first = false;
      text += encodeQueryText(item.name);
      if (item.value) {
        text += '=';
        text += encodeQueryText(*item.value);
      }
    }
  }
  if (fragment) {
    text += '#';
    text += urls::encode(*fragment, fragmentChars);
  }

  std::optional<URL> result = URL::parse(text);
  if (!result) return std::nullopt;
  // Refuse what would read back as other components (for example a scheme-less path
  // whose first segment holds a ":").
  URLComponents expected = *this;
  if (hasAuthority && !expected.host) expected.host = std::string();
  if (URLComponents(*result) != expected) return std::nullopt;
  return result;
}

}  // namespace orvane
