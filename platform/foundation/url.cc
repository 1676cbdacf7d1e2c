#include "platform/foundation/url.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <boost/url/encode.hpp>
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
  const std::size_t percent = encoded.find('%');
  if (percent == std::string_view::npos) return std::string(encoded);
  std::string decoded(encoded.size(), '\0');
  char* out = std::copy(encoded.begin(), encoded.begin() + percent, decoded.data());
  // One pass from the first escape on: texts with escapes often have many of them.
  for (std::size_t i = percent; i < encoded.size();) {
    if (encoded[i] == '%') {
      *out++ = static_cast<char>(hexValue(encoded[i + 1]) << 4 | hexValue(encoded[i + 2]));
      i += 3;
    } else {
      *out++ = encoded[i++];
    }
  }
  decoded.resize(static_cast<std::size_t>(out - decoded.data()));
  return decoded;
}

// Character classes of the common-shape scanner, one bit each (RFC 3986 section 2 and
// Appendix A; a "%" escape is checked apart).
enum : std::uint8_t {
  alphaClass = 1 << 0,   // ALPHA: the first character of a scheme
  schemeClass = 1 << 1,  // ALPHA / DIGIT / "+" / "-" / "."
  digitClass = 1 << 2,   // DIGIT
  hexClass = 1 << 3,     // HEXDIG, either case
  hostClass = 1 << 4,    // reg-name: unreserved / sub-delims
  pathClass = 1 << 5,    // pchar / "/"
  queryClass = 1 << 6,   // pchar / "/" / "?": query and fragment alike
};

constexpr std::array<std::uint8_t, 256> characterClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  const auto add = [&classes](std::string_view characters, std::uint8_t bits) {
    for (const char c : characters) classes[static_cast<unsigned char>(c)] |= bits;
  };
  constexpr std::string_view alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view digits = "0123456789";
  constexpr std::string_view unreservedMarks = "-._~";
  constexpr std::string_view subDelims = "!$&'()*+,;=";
  constexpr std::uint8_t pcharBits = hostClass | pathClass | queryClass;
  add(alpha, alphaClass | schemeClass | pcharBits);
  add(digits, digitClass | schemeClass | pcharBits);
  add("abcdefABCDEF", hexClass);
  add(digits, hexClass);
  add("+-.", schemeClass);
  add(unreservedMarks, pcharBits);
  add(subDelims, pcharBits);
  add(":@", pathClass | queryClass);
  add("/", pathClass | queryClass);
  add("?", queryClass);
  return classes;
}();

constexpr bool isIn(char c, std::uint8_t bits) {
  return (characterClasses[static_cast<unsigned char>(c)] & bits) != 0;
}

// Skips characters of a class and valid "%XX" escapes from `at`. Gives where the run
// stops, or null at a "%" that begins no valid escape.
const char* skipRun(const char* at, const char* end, std::uint8_t bits) {
  while (at != end) {
    if (isIn(*at, bits)) {
      ++at;
    } else if (*at == '%') {
      if (end - at < 3 || !isIn(at[1], hexClass) || !isIn(at[2], hexClass)) return nullptr;
      at += 3;
    } else {
      break;
    }
  }
  return at;
}

// The scanner's path set is the one paths are encoded with.
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    if (pathChars(static_cast<char>(c)) != isIn(static_cast<char>(c), pathClass)) return false;
  }
  return true;
}());

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// True when an absolute encoded path is already what standardizing gives: no empty,
// "." or ".." segment before its end, no final "." or "..", and every escape is one
// that encoding the decoded path writes again (upper-case digits, of a byte outside
// the path set, so never of "/" or ".").
bool isStandardEncodedPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // A segment from `from` to `to` that is "." or "..".
  const auto isDotSegment = [](const char* from, const char* to) {
    const auto length = to - from;
    return (length == 1 && from[0] == '.') || (length == 2 && from[0] == '.' && from[1] == '.');
  };
  const char* const end = path.data() + path.size();
  const char* segment = path.data() + 1;
  for (const char* at = segment; at != end; ++at) {
    const char c = *at;
    if (c == '/') {
      if (at == segment || isDotSegment(segment, at)) return false;
      segment = at + 1;
    } else if (c == '%') {
      // The URL's parse checked that two hexadecimal digits follow.
      if (!isUpperHex(at[1]) || !isUpperHex(at[2])) return false;
      if (isIn(static_cast<char>(hexValue(at[1]) << 4 | hexValue(at[2])), pathClass)) return false;
      at += 2;
    }
  }
  return !isDotSegment(segment, end);
}

// Writes one byte of a decoded path as encoding writes it: raw when it is in the path
// set, else as an escape with upper-case digits. Gives the end of what it wrote.
char* encodedPathByte(char c, char* out) {
  if (isIn(c, pathClass)) {
    *out++ = c;
    return out;
  }
  constexpr std::string_view upperHex = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  *out++ = '%';
  *out++ = upperHex[byte >> 4];
  *out++ = upperHex[byte & 0xF];
  return out;
}

// Texts from 4 GiB on do not fit the offsets that a URL keeps.
constexpr std::size_t maximumTextSize = std::numeric_limits<std::uint32_t>::max();

// The boundaries of "file://" and an encoded path that runs to the end of the text;
// pathHasEscape says whether that path holds a "%".
internal::URLParts fileURLParts(std::size_t size, bool pathHasEscape) {
  using internal::URLParts;
  constexpr std::uint32_t pathBegin = 7;  // after "file://"
  URLParts parts;
  parts.flags = URLParts::hasSchemeFlag | URLParts::hasAuthorityFlag;
  if (pathHasEscape) parts.flags |= URLParts::hasPathEscapeFlag;
  parts.schemeEnd = 4;
  parts.userEnd = parts.hostBegin = parts.hostEnd = parts.pathBegin = pathBegin;
  parts.pathEnd = parts.queryEnd = static_cast<std::uint32_t>(size);
  return parts;
}

// The path set as the byte ranges in which sixteen bytes are tested at once (see
// firstNonPathByte).
constexpr bool isPathByteByRanges(unsigned char c) {
  const auto within = [c](unsigned char low, unsigned char high) { return c >= low && c <= high; };
  const auto folded = static_cast<unsigned char>(c | 0x20);
  return within('-', '9') || (folded >= 'a' && folded <= 'z') || c == '_' || within('&', ',') ||
         within(':', ';') || c == '!' || c == '$' || c == '=' || c == '@' || c == '~';
}

static_assert([] {
  for (int c = 0; c < 256; ++c) {
    if (isPathByteByRanges(static_cast<unsigned char>(c)) !=
        isIn(static_cast<char>(c), pathClass)) {
      return false;
    }
  }
  return true;
}());

// Sixteen bytes, and the result of comparing them lane by lane (all ones where true),
// in GCC's portable vector extension: each target builds it from its own vector
// instructions, or from plain ones where it has none.
using ByteBlock = unsigned char __attribute__((vector_size(16)));
using LaneMask = signed char __attribute__((vector_size(16)));
constexpr std::size_t blockSize = sizeof(ByteBlock);

// Whether every lane of mask is set.
inline bool allLanes(LaneMask mask) {
#if defined(__SSE2__)
  // One instruction gathers the lanes' top bits.
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) == 0xFFFF;
#else
  std::uint64_t words[2];
  std::memcpy(words, &mask, blockSize);
  return (words[0] & words[1]) == ~std::uint64_t{0};
#endif
}

// A byte lies in [low, high] when subtracting low leaves at most high - low.
[[gnu::always_inline]] inline LaneMask within(ByteBlock bytes, unsigned char low,
                                              unsigned char high) {
  return static_cast<ByteBlock>(bytes - low) <= static_cast<unsigned char>(high - low);
}

[[gnu::always_inline]] inline ByteBlock loadBlock(const char* p) {
  ByteBlock v;
  std::memcpy(&v, p, blockSize);
  return v;
}

// The lanes of v that hold the bytes of most paths: "-", ".", "/", the digits, the
// letters (either case once bit 5 is set, which only letters turn into lower-case ones)
// and "_".
[[gnu::always_inline]] inline LaneMask commonPathLanes(ByteBlock v) {
  return within(v, '-', '9') | within(v | 0x20, 'a', 'z') | (v == '_');
}

// Where the first byte outside the path set lies in the sixteen from p: 0 to 15, or 16
// when there is none.
[[gnu::always_inline]] inline std::size_t firstNonPathByte(const char* p) {
  const ByteBlock v = loadBlock(p);
  LaneMask path = commonPathLanes(v);
  if (allLanes(path)) return blockSize;
  // The rest of the set: "&" to ",", ":" and ";", and "!", "$", "=", "@" and "~".
  path |= within(v, '&', ',') | within(v, ':', ';') | (v == '!') | (v == '$') | (v == '=') |
          (v == '@') | (v == '~');
  // The lanes outside the set as two words, the first byte of the block first in
  // memory order.
  std::uint64_t words[2];
  std::memcpy(words, &path, blockSize);
  for (std::size_t half = 0; half < 2; ++half) {
    const std::uint64_t outside = ~words[half];
    if (outside == 0) continue;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(outside)
                                                               : std::countl_zero(outside);
    return 8 * half + static_cast<std::size_t>(bit) / 8;
  }
  return blockSize;
}

// Skips the characters of the path set from `at`: sixteen are tested at a time while
// they last, and the last sixteen of a run that long overlap the blocks before them.
const char* skipPathCharacters(const char* at, const char* end) {
  const char* const begin = at;
  // Two blocks of the common bytes at a time while they pass, with one test for both;
  // the blocks below find where a run of them stops.
  while (static_cast<std::size_t>(end - at) >= 2 * blockSize &&
         allLanes(commonPathLanes(loadBlock(at)) & commonPathLanes(loadBlock(at + blockSize)))) {
    at += 2 * blockSize;
  }
  while (static_cast<std::size_t>(end - at) >= blockSize) {
    const std::size_t stop = firstNonPathByte(at);
    if (stop != blockSize) return at + stop;
    at += blockSize;
  }
  if (at == end) return at;
  if (static_cast<std::size_t>(end - begin) >= blockSize) {
    // Every byte of the last block before `at` has been found in the set.
    const char* const last = end - blockSize;
    return last + firstNonPathByte(last);
  }
  while (at != end && isIn(*at, pathClass)) ++at;
  return at;
}

// Where the fast loop of "file:///path" stops: the end of the text when the text is
// "file://" with the empty host and an absolute path of pchar, "/" and valid escapes;
// elsewhere before the end when it is not. Eight characters of the path are looked up
// at a time while they last. escaped is set when the loop passes an escape.
const char* fileURLPath(const char* begin, const char* end, bool& escaped) {
  constexpr std::string_view prefix = "file:///";
  if (static_cast<std::size_t>(end - begin) < prefix.size() ||
      std::memcmp(begin, prefix.data(), prefix.size()) != 0) {
    return begin;
  }
  const char* at = begin + prefix.size();
  for (;;) {
    at = skipPathCharacters(at, end);
    if (at == end || *at != '%') return at;
    if (end - at < 3 || !isIn(at[1], hexClass) || !isIn(at[2], hexClass)) return begin;
    escaped = true;
    at += 3;
  }
}

// The flag for a path that may hold a "%".
std::uint8_t pathEscapeFlag(std::string_view encodedPath) {
  return encodedPath.find('%') == std::string_view::npos ? 0
                                                         : internal::URLParts::hasPathEscapeFlag;
}

}  // namespace

URL::URL(std::string text, Parts parts) : text_(std::move(text)), parts_(parts) {}

namespace internal {

std::optional<URLParts> parseWithBoost(std::string_view text) {
  if (text.size() > maximumTextSize) return std::nullopt;
  const auto parsed = urls::parse_uri_reference(text);
  if (!parsed) return std::nullopt;
  const urls::url_view& v = *parsed;
  // Boost.URL 1.81 takes "http://h:80x/" as port "80" and path "x/"; RFC 3986 allows
  // only an empty path or one beginning with "/" after an authority.
  const std::string_view path = v.encoded_path();
  if (v.has_authority() && !path.empty() && path.front() != '/') return std::nullopt;

  // The views point into `text`.
  const auto offset = [&](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - text.data());
  };
  const auto end = [&](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - text.data() + part.size());
  };
  URLParts parts;
  parts.pathBegin = offset(path);
  parts.pathEnd = end(path);
  parts.flags |= pathEscapeFlag(path);
  if (v.has_scheme()) {
    parts.flags |= URLParts::hasSchemeFlag;
    parts.schemeEnd = static_cast<std::uint32_t>(v.scheme().size());
  }
  if (v.has_authority()) {
    parts.flags |= URLParts::hasAuthorityFlag;
    parts.hostBegin = offset(v.encoded_host());
    parts.hostEnd = end(v.encoded_host());
  } else {
    parts.hostBegin = parts.hostEnd = parts.pathBegin;
  }
  parts.userEnd = parts.hostBegin;
  if (v.has_userinfo()) {
    parts.flags |= URLParts::hasUserinfoFlag;
    parts.userEnd = end(v.encoded_user());
  }
  if (v.has_password()) parts.flags |= URLParts::hasPasswordFlag;
  if (v.has_port()) parts.flags |= URLParts::hasPortFlag;
  parts.queryEnd = parts.pathEnd;
  if (v.has_query()) {
    parts.flags |= URLParts::hasQueryFlag;
    parts.queryEnd = end(v.encoded_query());
  }
  if (v.has_fragment()) parts.flags |= URLParts::hasFragmentFlag;
  return parts;
}

// scheme ":" [ "//" reg-name ] path [ "?" query ] [ "#" fragment ], where the path is
// any run of pchar and "/" (which, after an authority, begins with "/" or is empty).
// Anything else is left to Boost: a relative reference, userinfo, a port, an IP
// literal, a host beginning with a digit (which Boost reads as an IPv4 address when
// it can, and then may stop inside a longer name), a bad escape, a character outside
// its component's set.
std::optional<URLParts> scanCommonShape(std::string_view text) {
  if (text.empty() || text.size() > maximumTextSize || !isIn(text.front(), alphaClass)) {
    return std::nullopt;
  }
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // The shape of nearly every stored URL first: "file://", the empty host and an
  // absolute path that runs to the end. Anything else in the text (a host, a query, a
  // fragment, a bad escape, another character) stops the fast loop, and the general
  // scan below reads the text from its beginning.
  bool escaped = false;
  if (const char* path = fileURLPath(begin, end, escaped); path == end) {
    return fileURLParts(text.size(), escaped);
  }
  const auto offset = [begin](const char* at) { return static_cast<std::uint32_t>(at - begin); };

  const char* at = begin + 1;
  while (at != end && isIn(*at, schemeClass)) ++at;
  if (at == end || *at != ':') return std::nullopt;
  URLParts parts;
  parts.flags = URLParts::hasSchemeFlag;
  parts.schemeEnd = offset(at);
  ++at;

  if (end - at >= 2 && at[0] == '/' && at[1] == '/') {
    at += 2;
    parts.flags |= URLParts::hasAuthorityFlag;
    parts.hostBegin = offset(at);
    if (at != end && isIn(*at, digitClass)) return std::nullopt;
    at = skipRun(at, end, hostClass);
    if (at == nullptr) return std::nullopt;
    if (at != end && *at != '/' && *at != '?' && *at != '#') return std::nullopt;
    parts.hostEnd = offset(at);
  } else {
    parts.hostBegin = parts.hostEnd = offset(at);
  }
  parts.userEnd = parts.hostBegin;
  parts.pathBegin = parts.hostEnd;

  at = skipRun(at, end, pathClass);
  if (at == nullptr) return std::nullopt;
  parts.pathEnd = parts.queryEnd = offset(at);
  parts.flags |= pathEscapeFlag(text.substr(parts.pathBegin, parts.pathEnd - parts.pathBegin));
  if (at != end && *at == '?') {
    at = skipRun(at + 1, end, queryClass);
    if (at == nullptr) return std::nullopt;
    parts.flags |= URLParts::hasQueryFlag;
    parts.queryEnd = offset(at);
  }
  if (at != end && *at == '#') {
    at = skipRun(at + 1, end, queryClass);
    if (at == nullptr) return std::nullopt;
    parts.flags |= URLParts::hasFragmentFlag;
  }
  if (at != end) return std::nullopt;
  return parts;
}

const URLParts& partsOf(const URL& url) { return url.parts_; }

}  // namespace internal

std::optional<URL> URL::parse(std::string_view text) {
  // Most URLs here are file URLs and request URLs, which the scanner reads in a
  // fraction of Boost's time; it leaves everything it is not sure of to Boost.
  std::optional<Parts> parts = internal::scanCommonShape(text);
  if (!parts) parts = internal::parseWithBoost(text);
  if (!parts) return std::nullopt;
  return URL(std::string(text), *parts);
}

std::optional<URL> URL::parseTaking(std::string&& text) {
  std::optional<Parts> parts = internal::scanCommonShape(text);
  if (!parts) parts = internal::parseWithBoost(text);
  if (!parts) return std::nullopt;
  return URL(std::move(text), *parts);
}

std::optional<URL> URL::fileURL(std::string_view path, bool isDirectory) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Written by hand rather than through the setters, which would turn a path that
  // begins with "//" into "/.//"; encoded in place into a text of exactly its final
  // size, which the URL keeps.
  constexpr std::string_view prefix = "file://";
  // Every byte outside the path set is written as an escape, two characters longer.
  std::size_t escapes = 0;
  for (const char c : path) escapes += isIn(c, pathClass) ? 0 : 1;
  const bool addSeparator = isDirectory && path.back() != '/';
  const std::size_t size = prefix.size() + path.size() + 2 * escapes + (addSeparator ? 1 : 0);
  if (size > maximumTextSize) return std::nullopt;
  std::string text(size, '\0');
  char* out = std::copy(prefix.begin(), prefix.end(), text.data());
  if (escapes == 0) {
    out = std::copy(path.begin(), path.end(), out);
  } else {
    for (const char c : path) out = encodedPathByte(c, out);
  }
  if (addSeparator) *out = '/';
  // The encoded path holds no "?" or "#": it runs to the end.
  return URL(std::move(text), fileURLParts(size, escapes != 0));
}

std::optional<URL> URL::fileURLWithEncodedPath(std::string_view encodedPath, bool isDirectory) {
  if (encodedPath.empty() || encodedPath.front() != '/') return std::nullopt;
  constexpr std::string_view prefix = "file://";
  // The last decoded byte is "/" exactly when the encoded path ends in a raw "/".
  const bool addSeparator = isDirectory && encodedPath.back() != '/';
  const char* const end = encodedPath.data() + encodedPath.size();

  // First pass: check the escapes and measure the text, so that the URL keeps a text of
  // exactly its size; note whether the path is written as encoding writes it (the usual
  // case: every byte of the path set raw, every other one as an upper-case escape), when
  // it is copied unchanged.
  // Every byte counts as itself first; a byte written raw but encoded adds two, an
  // escape of a byte written raw takes two off.
  std::size_t size = prefix.size() + encodedPath.size() + (addSeparator ? 1 : 0);
  bool asWritten = true;
  // Whether the path written holds an escape: a byte outside the path set, raw or
  // escaped.
  bool escaped = false;
  for (const char* at = skipPathCharacters(encodedPath.data(), end); at != end;
       at = skipPathCharacters(at, end)) {
    if (*at != '%') {
      size += 2;
      asWritten = false;
      escaped = true;
      ++at;
      continue;
    }
    if (end - at < 3 || !isIn(at[1], hexClass) || !isIn(at[2], hexClass)) return std::nullopt;
    const auto c = static_cast<char>(hexValue(at[1]) << 4 | hexValue(at[2]));
    if (c == '\0' || c == '/') return std::nullopt;
    if (isIn(c, pathClass)) {
      size -= 2;
      asWritten = false;
    } else {
      asWritten = asWritten && isUpperHex(at[1]) && isUpperHex(at[2]);
      escaped = true;
    }
    at += 3;
  }
  if (size > maximumTextSize) return std::nullopt;

  std::string text(size, '\0');
  char* out = std::copy(prefix.begin(), prefix.end(), text.data());
  if (asWritten) {
    out = std::copy(encodedPath.begin(), encodedPath.end(), out);
  } else {
    for (const char* at = encodedPath.data(); at != end;) {
      char c = *at;
      if (c == '%') {
        c = static_cast<char>(hexValue(at[1]) << 4 | hexValue(at[2]));
        at += 3;
      } else {
        ++at;
      }
      out = encodedPathByte(c, out);
    }
  }
  if (addSeparator) *out = '/';
  return URL(std::move(text), fileURLParts(size, escaped));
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

std::string URL::path() const {
  std::string decoded = decodeValidated(percentEncodedPath());
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::string_view URL::path(std::string& scratch) const {
  std::string_view encoded = percentEncodedPath();
  if (pathHasEscape()) {
    scratch = path();
    return scratch;
  }
  if (encoded.size() > 1 && encoded.back() == '/') encoded.remove_suffix(1);
  return encoded;
}

bool URL::hasDirectoryPath() const {
  const std::string_view encoded = percentEncodedPath();
  return !encoded.empty() && encoded.back() == '/';
}

namespace {

// The last component of a path as path() gives it: the trailing "/" dropped unless the
// path is "/", and the root's own component "/".
std::string_view lastComponentOf(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string URL::pathExtension() const {
  // A path without escapes is its own decoded form: no copy of the whole path.
  const std::string_view encoded = percentEncodedPath();
  if (!pathHasEscape()) {
    return std::string(extensionOf(lastComponentOf(encoded)));
  }
  return std::string(extensionOf(lastPathComponent()));
}

std::string URL::lastPathComponent() const {
  const std::string_view encoded = percentEncodedPath();
  if (!pathHasEscape()) return std::string(lastComponentOf(encoded));
  std::string decoded = path();
  if (decoded == "/") return decoded;
  const std::size_t slash = decoded.rfind('/');
  if (slash != std::string::npos) decoded.erase(0, slash + 1);
  return decoded;
}

URL URL::withEncodedPath(std::string_view encodedPath) const {
  // Callers give a path that reads back as a path in this place (it begins with "/",
  // but not with "//" unless there is an authority, or it is relative and its first
  // segment holds no ":" where there is no scheme), so the boundaries are this URL's
  // with the path's end and everything after it moved. Spliced rather than set
  // through the setters, which would turn a path that begins with "//" into "/.//".
  const std::uint32_t oldSize = parts_.pathEnd - parts_.pathBegin;
  const std::size_t size = text_.size() - oldSize + encodedPath.size();
  if (size > maximumTextSize) return *this;
  std::string text;
  text.reserve(size);
  text.append(text_, 0, parts_.pathBegin);
  text += encodedPath;
  text.append(text_, parts_.pathEnd);
  Parts parts = parts_;
  parts.flags = static_cast<std::uint8_t>((parts.flags & ~Parts::hasPathEscapeFlag) |
                                          pathEscapeFlag(encodedPath));
  parts.pathEnd = parts_.pathBegin + static_cast<std::uint32_t>(encodedPath.size());
  parts.queryEnd = parts.pathEnd + (parts_.queryEnd - parts_.pathEnd);
  return URL(std::move(text), parts);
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

bool URL::isStandardFileURL() const {
  // Most file URLs are standard already (every one that fileURL() makes from a clean
  // path), which a scan of the encoded path shows without decoding it.
  return !isFileURL() || isStandardEncodedPath(percentEncodedPath());
}

URL URL::standardizedFileURL() const& {
  if (isStandardFileURL()) return *this;
  const std::string decoded = decodeValidated(percentEncodedPath());
  if (decoded.empty() || decoded.front() != '/') return *this;
  // The decoded path is what the file system sees, so an encoded "%2E%2E" or "%2F" is
  // resolved as the dot segment or separator that it names.
  return withEncodedPath(encodePath(standardizedPath(decoded)));
}

URL URL::standardizedFileURL() && {
  if (isStandardFileURL()) return std::move(*this);
  return std::as_const(*this).standardizedFileURL();
}

URLComponents::URLComponents(const URL& url) {
  // Read from the boundaries the URL keeps, which its parse validated, so every
  // component decodes without a second parse.
  const URL::Parts& parts = url.parts_;
  if ((parts.flags & URL::hasSchemeFlag) != 0) scheme = std::string(url.slice(0, parts.schemeEnd));
  if (url.hasUser()) {
    const bool hasScheme = (parts.flags & URL::hasSchemeFlag) != 0;
    const std::uint32_t authorityBegin = hasScheme ? parts.schemeEnd + 3 : 2;
    user = decodeValidated(url.slice(authorityBegin, parts.userEnd));
  }
  if (url.hasPassword())
    password = decodeValidated(url.slice(parts.userEnd + 1, parts.hostBegin - 1));
  if (url.hasHost()) host = decodeValidated(url.percentEncodedHost());
  if (url.hasPort()) port = std::string(url.slice(parts.hostEnd + 1, parts.pathBegin));
  path = decodeValidated(url.percentEncodedPath());
  if (url.hasQuery()) {
    std::vector<URLQueryItem> items;
    const std::string_view query = url.slice(parts.pathEnd + 1, parts.queryEnd);
    // "?" alone is an empty list, not one nameless item. Items are split on "&" and
    // at their first "="; an item without "=" has no value, and a "+" is a plus sign
    // here, not a space.
    if (!query.empty()) {
      std::size_t begin = 0;
      for (;;) {
        std::size_t end = query.find('&', begin);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view written = query.substr(begin, end - begin);
        const std::size_t equals = written.find('=');
        URLQueryItem item{decodeValidated(written.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos)
          item.value = decodeValidated(written.substr(equals + 1));
        items.push_back(std::move(item));
        if (end == query.size()) break;
        begin = end + 1;
      }
    }
    queryItems = std::move(items);
  }
  if (url.hasFragment()) {
    fragment = decodeValidated(std::string_view(url.text_).substr(parts.queryEnd + 1));
  }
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
