// URL: plays Foundation's NSURL (and, below, NSURLComponents with NSURLQueryItem).
//
// A URL is an immutable, parsed RFC 3986 reference. Operations that can fail give
// std::nullopt; accessors never fail. Text components are UTF-8; the component
// accessors give the encoded text as written, `path()` the percent-decoded path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

class URL;

namespace internal {

// Where a URL's components lie in its text, as offsets. In order: the scheme is
// [0, schemeEnd) and a ":" follows it; the authority begins after "//"; the user is
// [authority, userEnd), the password (after ":") runs up to the "@" before
// hostBegin; the host is [hostBegin, hostEnd); the port (after ":") runs up to
// pathBegin; the path is [pathBegin, pathEnd); the query (after "?") runs up to
// queryEnd; the fragment (after "#") runs to the end. An absent component is
// empty and sits where it would begin.
struct URLParts {
  static constexpr std::uint8_t hasSchemeFlag = 1 << 0;
  static constexpr std::uint8_t hasAuthorityFlag = 1 << 1;
  static constexpr std::uint8_t hasUserinfoFlag = 1 << 2;
  static constexpr std::uint8_t hasPasswordFlag = 1 << 3;
  static constexpr std::uint8_t hasPortFlag = 1 << 4;
  static constexpr std::uint8_t hasQueryFlag = 1 << 5;
  static constexpr std::uint8_t hasFragmentFlag = 1 << 6;
  // The encoded path holds a "%", so that it differs from its decoded form.
  static constexpr std::uint8_t hasPathEscapeFlag = 1 << 7;

  std::uint32_t schemeEnd = 0;
  std::uint32_t userEnd = 0;
  std::uint32_t hostBegin = 0;
  std::uint32_t hostEnd = 0;
  std::uint32_t pathBegin = 0;
  std::uint32_t pathEnd = 0;
  std::uint32_t queryEnd = 0;
  std::uint8_t flags = 0;

  friend bool operator==(const URLParts&, const URLParts&) = default;
};

// The two parsers behind URL::parse, exposed so that tests and the fuzzer can hold
// one against the other. parseWithBoost is the full RFC 3986 parser (Boost.URL): the
// boundaries of the text, or none when it is not a URL reference. scanCommonShape
// reads only the shapes that most URLs here have, an absolute URL with no userinfo
// or port and a registered-name host if any ("file:///a/b/", "scheme://host/p?q"),
// in one pass; it gives none whenever it is not certain, and whenever it gives
// boundaries, parseWithBoost gives the same.
std::optional<URLParts> parseWithBoost(std::string_view text);
std::optional<URLParts> scanCommonShape(std::string_view text);

// The boundaries a URL keeps.
const URLParts& partsOf(const URL& url);

}  // namespace internal

class URL {
 public:
  // Parses an absolute or relative reference (the empty text is one). A text that is
  // not RFC 3986 (a raw space, a raw non-ASCII byte, a bad percent escape, a path
  // after an authority that does not begin with "/"), or one of 4 GiB or more, gives
  // no URL. Linear in the text's length; the text is parsed only here, so every
  // accessor below costs no more than reading (and, where it says so, decoding) the
  // component.
  static std::optional<URL> parse(std::string_view text);
  // As parse, but the URL keeps text's own storage instead of a copy of it; text is
  // left valid but unspecified either way.
  static std::optional<URL> parseTaking(std::string&& text);

  // The file URL for an absolute path ("file:///a/b"). A directory URL ends in "/".
  // Characters outside the path character set are percent-encoded. A path that does
  // not begin with "/" (or one of 4 GiB or more) gives no URL.
  static std::optional<URL> fileURL(std::string_view path, bool isDirectory);

  // The file URL that fileURL(decoded, isDirectory) gives, where decoded is the
  // percent-encoded absolute path `encodedPath` with its escapes decoded, made in one
  // pass without the decoded copy. None when the path does not begin with "/", when a
  // "%" begins no escape of two hexadecimal digits, or when an escape names a NUL or a
  // "/", which no file name holds.
  static std::optional<URL> fileURLWithEncodedPath(std::string_view encodedPath, bool isDirectory);

  URL(const URL&) = default;
  URL& operator=(const URL&) = default;
  // A moved-from URL is the empty reference, as URL::parse("") gives.
  URL(URL&& other)
  noexcept : text_(std::move(other.text_)), parts_(std::exchange(other.parts_, Parts{})) {
    other.text_.clear();
  }
  URL& operator=(URL&& other) noexcept {
    if (this != &other) {
      text_ = std::move(other.text_);
      parts_ = std::exchange(other.parts_, Parts{});
      other.text_.clear();
    }
    return *this;
  }
  ~URL() = default;

  // The URL as text, exactly as parsed or built.
  const std::string& absoluteString() const { return text_; }

  // Components as encoded text; absent when the URL has none. A component that is
  // present but empty ("file://@/x", "http://h:/", "x?", "x#") is present. The host is
  // present exactly when there is an authority ("file:///x" has the empty host).
  std::optional<std::string> scheme() const;
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  std::optional<std::string> host() const;  // percent-decoded
  std::optional<std::string> port() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;

  // Presence of the components above, without copying them.
  bool hasUser() const { return (parts_.flags & hasUserinfoFlag) != 0; }
  bool hasPassword() const { return (parts_.flags & hasPasswordFlag) != 0; }
  bool hasHost() const { return (parts_.flags & hasAuthorityFlag) != 0; }
  bool hasPort() const { return (parts_.flags & hasPortFlag) != 0; }
  bool hasQuery() const { return (parts_.flags & hasQueryFlag) != 0; }
  bool hasFragment() const { return (parts_.flags & hasFragmentFlag) != 0; }

  // The host and the path as encoded in the text ("" when absent); the views are
  // valid while this URL lives unchanged.
  std::string_view percentEncodedHost() const { return slice(parts_.hostBegin, parts_.hostEnd); }
  std::string_view percentEncodedPath() const { return slice(parts_.pathBegin, parts_.pathEnd); }
  // Whether percentEncodedPath() holds a "%", learnt when the URL was made. Without one,
  // the encoded path is its own decoded form.
  bool pathHasEscape() const { return (parts_.flags & Parts::hasPathEscapeFlag) != 0; }

  // True when the scheme is "file" in any letter case.
  bool isFileURL() const {
    if ((parts_.flags & Parts::hasSchemeFlag) == 0 || parts_.schemeEnd != 4) return false;
    // A scheme is letters, digits, "+", "-" and "."; of those, setting bit 5 turns
    // exactly "F", "I", "L" and "E" (and themselves) into "f", "i", "l" and "e".
    const char* scheme = text_.data();
    return (scheme[0] | 0x20) == 'f' && (scheme[1] | 0x20) == 'i' && (scheme[2] | 0x20) == 'l' &&
           (scheme[3] | 0x20) == 'e';
  }

  // The percent-decoded path, with a trailing "/" dropped unless the path is "/".
  // Decoding may yield any byte, NUL included.
  std::string path() const;
  // The same path without a copy when the encoded path holds no escape (a file URL
  // made from a plain path): a view into this URL's text, or else into scratch, which
  // then holds the decoded path. Valid while both stay unchanged.
  std::string_view path(std::string& scratch) const;

  // True when the encoded path ends in "/".
  bool hasDirectoryPath() const;

  // The last path component's extension without the dot ("" when there is none,
  // for names such as ".profile", and for a name ending in ".").
  std::string pathExtension() const;

  // The last decoded path component ("/" for the root path).
  std::string lastPathComponent() const;

  // The URL with its last path component removed, as a directory URL
  // ("file:///a/b/c" -> "file:///a/b/"; the root stays the root; a relative
  // single-segment path gives "./"). Query and fragment are kept.
  URL deletingLastPathComponent() const;

  // For a file URL with an absolute path: "." and ".." segments resolved (".." at the
  // root stays at the root) and redundant "/" collapsed, on the decoded path as the
  // file system reads it, which is then encoded afresh as fileURL() does. A trailing
  // "/" is kept, and a final "." or ".." leaves one. Everything else in the URL is
  // kept. Other URLs come back unchanged. A URL that is standard already (the usual
  // case) is recognised by a scan of its encoded path; called on an rvalue, it is then
  // moved rather than copied.
  URL standardizedFileURL() const&;
  URL standardizedFileURL() &&;

  // Two URLs are equal when their absolute strings are equal byte for byte (as
  // NSURL's isEqual:), so "file:///a" and "file:///a/" differ.
  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }
  std::size_t hash() const { return std::hash<std::string>{}(text_); }

 private:
  friend class URLComponents;
  friend const internal::URLParts& internal::partsOf(const URL& url);
  using Parts = internal::URLParts;
  static constexpr std::uint8_t hasSchemeFlag = Parts::hasSchemeFlag;
  static constexpr std::uint8_t hasAuthorityFlag = Parts::hasAuthorityFlag;
  static constexpr std::uint8_t hasUserinfoFlag = Parts::hasUserinfoFlag;
  static constexpr std::uint8_t hasPasswordFlag = Parts::hasPasswordFlag;
  static constexpr std::uint8_t hasPortFlag = Parts::hasPortFlag;
  static constexpr std::uint8_t hasQueryFlag = Parts::hasQueryFlag;
  static constexpr std::uint8_t hasFragmentFlag = Parts::hasFragmentFlag;

  URL(std::string text, Parts parts);
  // The text in [begin, end), offsets that lie within it.
  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(text_.data() + begin, end - begin);
  }
  // True when standardizedFileURL() gives this URL unchanged.
  bool isStandardFileURL() const;
  // This URL with its path replaced by an already encoded path.
  URL withEncodedPath(std::string_view encodedPath) const;
  std::string text_;
  Parts parts_;
};

// One query item of URLComponents; an item written without "=" has no value.
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;
  friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// URLComponents: plays NSURLComponents. Builds a URL from parts and splits one.
// All values are decoded text; building percent-encodes them so that every text,
// including "&", "=", "#", "%", "+", " " and non-ASCII letters, comes back
// unchanged through `url()` then `URLComponents(url)`. A space is written as %20
// and a plus sign is read as itself.
class URLComponents {
 public:
  URLComponents() = default;
  // Splits a URL. Never fails for a parsed URL.
  explicit URLComponents(const URL& url);

  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string path;                                     // decoded
  std::optional<std::vector<URLQueryItem>> queryItems;  // absent when there is no query
  std::optional<std::string> fragment;

  // The URL the components form, or none when they form no valid URL or one that
  // would split back into other components (a path without a leading "/" after a
  // host, a path beginning with "//" without one, a bad scheme or port). Query names
  // and values are encoded with the unreserved set only ("+" as %2B, "=" as %3D);
  // an empty list gives "?" alone, which splits back into an empty list.
  std::optional<URL> url() const;

  friend bool operator==(const URLComponents&, const URLComponents&) = default;
};

}  // namespace orvane

template <>
struct std::hash<orvane::URL> {
  std::size_t operator()(const orvane::URL& url) const noexcept { return url.hash(); }
};
