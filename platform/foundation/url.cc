#include "platform/foundation/url.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include <boost/url/encode.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/grammar/ci_string.hpp>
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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Decodes a component that parsing has already validated, so that every "%" begins
// an escape of two hexadecimal digits. Faster than Boost's decoding, which checks
// the text again first.
std::string decodeValidated(std::string_view encoded) {
  std::size_t percent = encoded.find('%');
  if (percent == std::string_view::npos) return std::string(encoded);
  std::string decoded(encoded.size(), '\0');
  char* out = decoded.data();
  std::size_t copied = 0;
  while (percent != std::string_view::npos) {
    out = std::copy(encoded.begin() + copied, encoded.begin() + percent, out);
    *out++ =
        static_cast<char>(hexValue(encoded[percent + 1]) << 4 | hexValue(encoded[percent + 2]));
    copied = percent + 3;
    percent = encoded.find('%', copied);
  }
  out = std::copy(encoded.begin() + copied, encoded.end(), out);
  decoded.resize(static_cast<std::size_t>(out - decoded.data()));
  return decoded;
}

// Texts from 4 GiB on do not fit the offsets that a URL keeps.
constexpr std::size_t maximumTextSize = std::numeric_limits<std::uint32_t>::max();

}  // namespace

URL::URL(std::string text, Parts parts) : text_(std::move(text)), parts_(parts) {}

std::optional<URL> URL::parse(std::string_view text) {
  if (text.size() > maximumTextSize) return std::nullopt;
  const auto parsed = urls::parse_uri_reference(text);
  if (!parsed) return std::nullopt;
  const urls::url_view& v = *parsed;
  // Boost.URL 1.81 takes "http://h:80x/" as port "80" and path "x/"; RFC 3986 allows
  // only an empty path or one beginning with "/" after an authority.
  const std::string_view path = v.encoded_path();
  if (v.has_authority() && !path.empty() && path.front() != '/') return std::nullopt;

  // The views point into `text`, which the URL keeps unchanged, so their offsets
  // hold for the copy.
  const auto offset = [&](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - text.data());
  };
  const auto end = [&](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - text.data() + part.size());
  };
  Parts parts;
  parts.pathBegin = offset(path);
  parts.pathEnd = end(path);
  if (v.has_scheme()) {
    parts.flags |= hasSchemeFlag;
    parts.schemeEnd = static_cast<std::uint32_t>(v.scheme().size());
  }
  if (v.has_authority()) {
    parts.flags |= hasAuthorityFlag;
    parts.hostBegin = offset(v.encoded_host());
    parts.hostEnd = end(v.encoded_host());
  } else {
    parts.hostBegin = parts.hostEnd = parts.pathBegin;
  }
  parts.userEnd = parts.hostBegin;
  if (v.has_userinfo()) {
    parts.flags |= hasUserinfoFlag;
    parts.userEnd = end(v.encoded_user());
  }
  if (v.has_password()) parts.flags |= hasPasswordFlag;
  if (v.has_port()) parts.flags |= hasPortFlag;
  parts.queryEnd = parts.pathEnd;
  if (v.has_query()) {
    parts.flags |= hasQueryFlag;
    parts.queryEnd = end(v.encoded_query());
  }
  if (v.has_fragment()) parts.flags |= hasFragmentFlag;
  return URL(std::string(text), parts);
}

std::optional<URL> URL::fileURL(std::string_view path, bool isDirectory) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Written by hand rather than through the setters, which would turn a path that
  // begins with "//" into "/.//"; encoded in place into a text of exactly its final
  // size, which the URL keeps.
  constexpr std::string_view prefix = "file://";
  const std::size_t encodedSize = urls::encoded_size(path, pathChars);
  const bool addSeparator = isDirectory && path.back() != '/';
  const std::size_t size = prefix.size() + encodedSize + (addSeparator ? 1 : 0);
  if (size > maximumTextSize) return std::nullopt;
  std::string text(size, '\0');
  std::copy(prefix.begin(), prefix.end(), text.begin());
  urls::encode(text.data() + prefix.size(), encodedSize, path, pathChars);
  if (addSeparator) text.back() = '/';
  // "file", an empty authority, and the encoded path (which holds no "?" or "#") to
  // the end.
  constexpr auto pathBegin = static_cast<std::uint32_t>(prefix.size());
  Parts parts;
  parts.flags = hasSchemeFlag | hasAuthorityFlag;
  parts.schemeEnd = 4;
  parts.userEnd = parts.hostBegin = parts.hostEnd = parts.pathBegin = pathBegin;
  parts.pathEnd = parts.queryEnd = static_cast<std::uint32_t>(size);
  return URL(std::move(text), parts);
}

std::optional<std::string> URL::scheme() const {
  if ((parts_.flags & hasSchemeFlag) == 0) return std::nullopt;
  return std::string(slice(0, parts_.schemeEnd));
}

std::optional<std::string> URL::user() const {
  if (!hasUser()) return std::nullopt;
  // After "scheme://" or, without a scheme, after "//".
  const bool hasScheme = (parts_.flags & hasSchemeFlag) != 0;
  const std::uint32_t authorityBegin = hasScheme ? parts_.schemeEnd + 3 : 2;
  return std::string(slice(authorityBegin, parts_.userEnd));
}

std::optional<std::string> URL::password() const {
  if (!hasPassword()) return std::nullopt;
  // Between the ":" after the user and the "@" before the host.
  return std::string(slice(parts_.userEnd + 1, parts_.hostBegin - 1));
}

std::optional<std::string> URL::host() const {
  if (!hasHost()) return std::nullopt;
  return decodeValidated(percentEncodedHost());
}

std::optional<std::string> URL::port() const {
  if (!hasPort()) return std::nullopt;
  return std::string(slice(parts_.hostEnd + 1, parts_.pathBegin));
}

std::optional<std::string> URL::query() const {
  if (!hasQuery()) return std::nullopt;
  return std::string(slice(parts_.pathEnd + 1, parts_.queryEnd));
}

std::optional<std::string> URL::fragment() const {
  if (!hasFragment()) return std::nullopt;
  return std::string(std::string_view(text_).substr(parts_.queryEnd + 1));
}

bool URL::isFileURL() const {
  if ((parts_.flags & hasSchemeFlag) == 0 || parts_.schemeEnd != 4) return false;
  return urls::grammar::ci_is_equal(slice(0, 4), "file");
}

std::string URL::path() const {
  std::string decoded = decodeValidated(percentEncodedPath());
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

bool URL::hasDirectoryPath() const {
  const std::string_view encoded = percentEncodedPath();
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
  if (slash != std::string::npos) decoded.erase(0, slash + 1);
  return decoded;
}

URL URL::withEncodedPath(std::string_view encodedPath) const {
  std::string text = text_.substr(0, parts_.pathBegin);
  text += encodedPath;
  text += std::string_view(text_).substr(parts_.pathEnd);
  // Spliced rather than set through the setters, which would turn a path that begins
  // with "//" into "/.//".
  std::optional<URL> result = parse(text);
  if (result) return std::move(*result);
  return *this;
}

URL URL::deletingLastPathComponent() const {
  std::string_view encoded = percentEncodedPath();
  if (encoded.empty() || encoded == "/") return *this;
  if (encoded.back() == '/') encoded.remove_suffix(1);
  const std::size_t slash = encoded.rfind('/');
  // A relative single-segment path leaves the current directory, as Foundation does.
  if (slash == std::string_view::npos) return withEncodedPath("./");
  return withEncodedPath(encoded.substr(0, slash + 1));
}

URL URL::standardizedFileURL() const {
  if (!isFileURL()) return *this;
  const std::string decoded = decodeValidated(percentEncodedPath());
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
