/*
 * Tests how URLs are parsed, built from file paths, taken apart and put together again. Parsing
 * has two readers: a scanner for common shapes, which may decline a text, and a full parser, which
 * serves as the reference for it. Many tests go through a table, make a URL from each row and
 * compare its exact text, its decoded components or its component boundaries. The URLComponents
 * tests run in the other direction as well: they fill in decoded components, build the URL, and
 * split it again to see that nothing changed. Percent escapes matter throughout, since building,
 * decoding and standardizing each treat them differently.
 */
#include "platform/foundation/url.h"

#include <cctype>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace internal {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of URLParts and not in the unnamed one below. With it, a failed comparison shows the boundaries
// as numbers. The cast makes the flags print as a number too, whatever small type holds them.
void PrintTo(const URLParts& parts, std::ostream* out) {
  *out << "{scheme " << parts.schemeEnd << ", user " << parts.userEnd << ", host "
       << parts.hostBegin << "-" << parts.hostEnd << ", path " << parts.pathBegin << "-"
       << parts.pathEnd << ", query " << parts.queryEnd << ", flags "
       << static_cast<int>(parts.flags) << "}";
}

}  // namespace internal

namespace {

using namespace std::string_literals;

// Records a failure and carries on with the URL "x:" when the text is refused, so that a caller
// never dereferences an empty optional. EXPECT_TRUE is used because the fatal ASSERT macros cannot
// appear in a function that returns a value.
URL mustParse(std::string_view text) {
  std::optional<URL> url = URL::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : *URL::parse("x:");
}

TEST(URLTest, ParseRefusesTextsOutsideTheGrammar) {
  const char* const refused[] = {
      "file:///a b",          // raw space
      "file:///caf\xC3\xA9",  // raw non-ASCII byte
      "file:///a%2",          // truncated escape
      "file:///a%zz",         // escape without hexadecimal digits
      "http://[::1/",         // unclosed IP literal
      "http://h:80x/",        // port with a letter
      "http://[::1]x/",       // text glued to a host
      "file://:x/a",          // path after an authority without "/"
      "1abc:/x",              // scheme beginning with a digit
      "file:///a#b#c",        // second number sign
  };
  for (const char* text : refused) EXPECT_FALSE(URL::parse(text)) << text;
  EXPECT_FALSE(URL::parse("file:///a\0b"s)) << "raw NUL";
}

TEST(URLTest, CommonShapeScanAgreesWithTheFullParser) {
  // The scanner may decline any text, but what it reads it must read exactly as the
  // full parser does. The rows it should read make sure the common shapes do not all
  // fall through to the full parser.
  struct Row {
    std::string text;
    bool scanned;
  };
  // The rows marked false are of two kinds. Some are refused by both readers, such as a raw space
  // or a cut escape. Others are valid but left to the full parser: ports, user information, hosts
  // that look like IP addresses, and references without a scheme, such as "a/b".
  const Row rows[] = {
      {"file:///home/ann/.local/share/orvane/Applications/org.gnome.TextEditor.app/", true},
      {"orvane-finder://action/terminal?token=AB-CD&directory=%2Fa%20b%2Fc", true},
      {"FILE:///A/%7e/", true},
      {"file:///a%2F..%2Fb/%00/%C3%A9", true},
      {"file://localhost/a/./../b//c", true},
      {"file:////double", true},
      {"file://", true},
      {"file:", true},
      {"file:/x", true},
      {"file:x", true},
      {"file:x:y/@!$&'()*+,;=", true},
      {"x://h?q/?#f/?", true},
      {"x://h#", true},
      {"x:?", true},
      {"x://h%2D1/", true},
      {"s+.-1:/", true},
      {"file:///a b", false},
      {"file:///caf\xC3\xA9", false},
      {"file:///a%2", false},
      {"file:///a%", false},
      {"file:///a%zz", false},
      {"file://h%zz/", false},
      {"file:///a\0b"s, false},
      {"file:///a?b c", false},
      {"file:///a#b#c", false},
      {"file:///a?b#c%", false},
      {"http://[::1]:8080/", false},
      {"http://[::1/", false},
      {"http://h:80/", false},
      {"http://h:80x/", false},
      {"http://h:/", false},
      {"http://u:p@h/", false},
      {"file://@/a", false},
      {"http://127.0.0.1/", false},
      {"http://1.2.3.4.5/", false},
      {"http://1.2.3.4x/", false},
      {"http://h x/", false},
      {"http://h\\/", false},
      {"//h/p", false},
      {"/a/b", false},
      {"a/b", false},
      {"./a:b", false},
      {"", false},
      {":", false},
      {"1abc:/x", false},
      {"a\xC3\xA9:/x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text));
    const std::optional<internal::URLParts> scanned = internal::scanCommonShape(row.text);
    const std::optional<internal::URLParts> full = internal::parseWithBoost(row.text);
    EXPECT_EQ(scanned.has_value(), row.scanned);
    // A declined text leaves nothing to compare. When the scanner does accept, the comparison also
    // fails if the full parser refused, because an optional with a value never equals an empty
    // one.
    if (scanned) {
      EXPECT_EQ(scanned, full);
    }
    const std::optional<URL> parsed = URL::parse(row.text);
    EXPECT_EQ(parsed.has_value(), full.has_value());
    // The form that takes the text over reads it the same way.
    const std::optional<URL> taken = URL::parseTaking(std::string(row.text));
    // This has to be fatal: the block below dereferences both results after testing only one of
    // them.
    ASSERT_EQ(taken.has_value(), parsed.has_value());
    if (taken) {
      EXPECT_EQ(taken->absoluteString(), parsed->absoluteString());
      EXPECT_EQ(internal::partsOf(*taken), internal::partsOf(*parsed));
    }
  }
}

TEST(URLTest, FileURLFastLoopAgreesWithTheFullParserAtEveryPosition) {
  // The scanner reads "file:///" and a path eight characters at a time: every odd
  // character, at every place in and across those blocks, must stop it exactly where
  // the full parser would have it stop (or refuse).
  const std::string odd[] = {"?",    "#",     "?q#f", " ", "%", "%4",  "%41", "%zz",
                             "%%41", "\x80"s, "\0"s,  "[", "]", "^",   "|",   "\"",
                             "<",    "\x7F"s, "//",   ":", "@", "%2F", "%00"};
  const std::string stem = "file:///";
  const std::string path = "Applications/org.example.Editor.app";
  for (const std::string& inserted : odd) {
    // The path always supplies 20 characters around the inserted text, so the insertion point
    // passes through two blocks of eight and a rest of four. With "?" at 8 the path reads
    // "Applicat?ions/org.exa", and the odd character opens the second block.
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = stem + path.substr(0, at) + inserted + path.substr(at, 20 - at);
      SCOPED_TRACE(::testing::PrintToString(text));
      const std::optional<internal::URLParts> scanned = internal::scanCommonShape(text);
      const std::optional<internal::URLParts> full = internal::parseWithBoost(text);
      if (scanned) {
        EXPECT_EQ(scanned, full);
      }
      EXPECT_EQ(URL::parse(text).has_value(), full.has_value());
    }
  }
  // Near misses of the shape, which the general scan or the full parser reads.
  for (const std::string text :
       {"file:///", "file://", "file:/x", "file:", "FILE:///a", "File:///a/b/c/d/e/f/g/h/",
        "file://host/a/b", "file://localhost:80/a", "file://u@h/a", "file:///a?", "file:///a#",
        "file:///a?b#c", "file:///aaaaaaaaaaaaaaaa?q", "file:///aaaaaaa%41aaaaaaaa",
        "file:///%e2%82%AC", "file:////a", "files:///a", "fil:///a"}) {
    SCOPED_TRACE(text);
    const std::optional<internal::URLParts> scanned = internal::scanCommonShape(text);
    const std::optional<internal::URLParts> full = internal::parseWithBoost(text);
    if (scanned) {
      EXPECT_EQ(scanned, full);
    }
    // Checked even when the scanner declined, since declining must lead to the full parser's
    // answer and not to a refusal.
    EXPECT_EQ(URL::parse(text).has_value(), full.has_value());
  }
}

TEST(URLTest, PathScansFindEveryByteAtEveryPlaceOfTheirBlocks) {
  // The path is scanned sixteen bytes at a time, the last sixteen overlapping the blocks
  // before them, and byte by byte when shorter; a scan also restarts after an escape.
  // Every byte value, at every place in and across those blocks, must be found where
  // the full parser and the byte-by-byte encoding find it.
  const std::string path = "Applications/org.example.Editor.app/Contents/Res";  // 48 bytes
  // The same beginning in both spellings. The two non-empty ones make the scan restart after an
  // escape and shift the bytes that follow to other places within the blocks.
  struct Prefix {
    std::string_view encoded, decoded;
  };
  for (const Prefix prefix :
       {Prefix{"", ""}, Prefix{"%41", "A"}, Prefix{"Ap%C3%A9/", "Ap\xC3\xA9/"}}) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int value = 0; value < 256; ++value) {
      // The inserted byte makes the tail one longer than the length: 6 bytes are fewer than a
      // block, 21 are one block and an overlapping end, and 48 are three times sixteen.
      for (const std::size_t length : {5, 20, 47}) {
        for (std::size_t at = 0; at <= length; ++at) {
          const std::string tail =
              path.substr(0, at) + static_cast<char>(value) + path.substr(at, length - at);
          const std::string text = "file:///" + std::string(prefix.encoded) + tail;
          SCOPED_TRACE(::testing::PrintToString(text));
          const std::optional<internal::URLParts> scanned = internal::scanCommonShape(text);
          const std::optional<internal::URLParts> full = internal::parseWithBoost(text);
          if (scanned) {
            EXPECT_EQ(scanned, full);
          }
          ASSERT_EQ(URL::parse(text).has_value(), full.has_value());
          if (value == '%') continue;  // a raw "%" begins no escape
          // Raw bytes are accepted here and escaped on the way out. Even a raw NUL is taken and
          // becomes "%00", although the escape "%00" in an encoded path is refused.
          const auto direct =
              URL::fileURLWithEncodedPath("/" + std::string(prefix.encoded) + tail, false);
          ASSERT_TRUE(direct);
          // Both routes must give the same text. The prefix "%41" comes out as "A", because
          // escapes are decoded and written again only where the byte needs one.
          EXPECT_EQ(
              direct->absoluteString(),
              URL::fileURL("/" + std::string(prefix.decoded) + tail, false)->absoluteString());
        }
      }
    }
  }
}

TEST(URLTest, ParseKeepsTheTextExactly) {
  // Nothing is normalized: the upper-case scheme and the lower-case digits of "%7e" stay as
  // written. A relative reference and the empty text are valid too.
  for (const char* text : {"orvane-finder://action/go?token=X", "FILE:///A/%7e/", "a/b", ""}) {
    EXPECT_EQ(mustParse(text).absoluteString(), text);
  }
}

TEST(URLTest, ComponentPresenceCountsEmptyComponentsAsPresent) {
  using Opt = std::optional<std::string>;
  struct Row {
    const char* text;
    Opt scheme, user, password, host, port, query, fragment;
  };
  const Row rows[] = {
      {"file:///a", "file", {}, {}, "", {}, {}, {}},
      {"file:/a", "file", {}, {}, {}, {}, {}, {}},
      {"file://@/a", "file", "", {}, "", {}, {}, {}},
      {"file://:@/a", "file", "", "", "", {}, {}, {}},
      {"file://u:p@h:1/a?q#f", "file", "u", "p", "h", "1", "q", "f"},
      {"http://h:/", "http", {}, {}, "h", "", {}, {}},
      {"x:/a?", "x", {}, {}, {}, {}, "", {}},
      {"x:/a#", "x", {}, {}, {}, {}, {}, ""},
      {"http://www%2Droot.example/", "http", {}, {}, "www-root.example", {}, {}, {}},
      {"a/b", {}, {}, {}, {}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const URL url = mustParse(row.text);
    EXPECT_EQ(url.scheme(), row.scheme);
    EXPECT_EQ(url.user(), row.user);
    EXPECT_EQ(url.password(), row.password);
    EXPECT_EQ(url.host(), row.host);
    EXPECT_EQ(url.port(), row.port);
    EXPECT_EQ(url.query(), row.query);
    EXPECT_EQ(url.fragment(), row.fragment);
  }
}

// The scheme alone decides, so "FILE:a" counts although it has neither an authority nor an
// absolute path. "files" differs from "file" in length, "fil3" and "f.le" in a single character
// that is not a letter.
TEST(URLTest, IsFileURLIgnoresSchemeCase) {
  EXPECT_TRUE(mustParse("file:///a").isFileURL());
  EXPECT_TRUE(mustParse("FiLe:///a").isFileURL());
  EXPECT_TRUE(mustParse("FILE:a").isFileURL());
  EXPECT_FALSE(mustParse("files:///a").isFileURL());
  EXPECT_FALSE(mustParse("fil3:///a").isFileURL());
  EXPECT_FALSE(mustParse("f.le:///a").isFileURL());
  EXPECT_FALSE(mustParse("/a").isFileURL());
}

TEST(URLTest, FileURLEncodesThePathAndMarksDirectories) {
  struct Row {
    std::string path;
    bool isDirectory;
    const char* text;
  };
  // A slash is added for a directory only where the path does not end in one already, so "/tmp/a"
  // and "/tmp/a/" give the same text. Repeated slashes are kept. "?" and "#" must be escaped, or
  // they would end the path when the text is read back.
  const Row rows[] = {
      {"/", true, "file:///"},
      {"/", false, "file:///"},
      {"/tmp/a", false, "file:///tmp/a"},
      {"/tmp/a", true, "file:///tmp/a/"},
      {"/tmp/a/", true, "file:///tmp/a/"},
      {"/a b/caf\xC3\xA9", false, "file:///a%20b/caf%C3%A9"},
      {"/%/?/#/[]", false, "file:///%25/%3F/%23/%5B%5D"},
      {"/a+b=c;d&e@f:g", false, "file:///a+b=c;d&e@f:g"},
      {"//double", false, "file:////double"},
      {"/nul\0x"s, false, "file:///nul%00x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::optional<URL> url = URL::fileURL(row.path, row.isDirectory);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), row.text);
    EXPECT_TRUE(url->isFileURL());
    // A trailing slash makes a directory whatever the argument says, as with "/" and false.
    EXPECT_EQ(url->hasDirectoryPath(), row.isDirectory || row.path.ends_with('/'));
    // path() drops one trailing slash but leaves the root whole: "/tmp/a/" reads as "/tmp/a",
    // while "/" stays "/". Hence the size check.
    const std::string expectedPath = row.path.size() > 1 && row.path.ends_with('/')
                                         ? row.path.substr(0, row.path.size() - 1)
                                         : row.path;
    EXPECT_EQ(url->path(), expectedPath);
  }
}

// Only a path that begins with "/" is taken. The empty path is refused even as a directory and is
// not read as the root.
TEST(URLTest, FileURLRefusesRelativePaths) {
  EXPECT_FALSE(URL::fileURL("", true));
  EXPECT_FALSE(URL::fileURL("tmp/a", false));
  EXPECT_FALSE(URL::fileURL("./a", true));
}

// Every byte of a path is written raw when RFC 3986 allows it in a path (pchar or
// "/"), and otherwise as an escape with upper-case digits.
TEST(URLTest, FileURLEncodesEveryByteOutsideThePathSet) {
  // "%", "?", "#", "[" and "]" are absent from this set and must therefore come out escaped.
  constexpr std::string_view raw =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/";
  constexpr std::string_view upperHex = "0123456789ABCDEF";
  for (int value = 1; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    // The digits come from the int and not from the char, which may be signed and would give a
    // negative index from 0x80 up. For 233, 233 >> 4 is 14 and 233 & 0xF is 9, which gives "%E9".
    const std::string written = raw.find(byte) != std::string_view::npos
                                    ? std::string(1, byte)
                                    : std::string{'%', upperHex[value >> 4], upperHex[value & 0xF]};
    SCOPED_TRACE(value);
    const auto url = URL::fileURL("/a"s + byte + "b", false);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "file:///a" + written + "b");
    // Here the byte ends the path. When it is itself a slash the path is "//", which already marks
    // a directory, so no further slash may follow.
    EXPECT_EQ(URL::fileURL("/"s + byte, true)->absoluteString(),
              "file:///" + written + (byte == '/' ? "" : "/"));
  }
}

// The encoded path re-encoded in one pass gives what encoding its decoded form gives,
// for every byte written raw or as an escape in either case of hexadecimal digits.
TEST(URLTest, FileURLWithEncodedPathMatchesFileURLOfTheDecodedPath) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  for (int value = 1; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    // Left out because its escaped spellings, "%2f" and "%2F", are refused.
    if (byte == '/') continue;
    const std::string escape{'%', hexDigits[value >> 4], hexDigits[value & 0xF]};
    std::string upperEscape = escape;
    for (char& c : upperEscape) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string decoded = "/a"s + byte + "b";
    // Each byte is tried raw and as an escape in both cases. For 0x7E these are "~", "%7e" and
    // "%7E", and all of them must end up as "/a~b".
    for (const std::string& written : {std::string(1, byte), escape, upperEscape}) {
      if (byte == '%' && written.size() == 1) continue;  // a raw "%" begins no escape
      for (const bool isDirectory : {false, true}) {
        SCOPED_TRACE(testing::Message() << value << " as " << written << " " << isDirectory);
        const auto direct = URL::fileURLWithEncodedPath("/a" + written + "b", isDirectory);
        const auto expected = URL::fileURL(decoded, isDirectory);
        ASSERT_TRUE(direct);
        EXPECT_EQ(direct->absoluteString(), expected->absoluteString());
        // Equal text is not enough: the boundaries are recorded while the text is written, and
        // wrong ones would only show later in the component accessors.
        EXPECT_EQ(internal::partsOf(*direct), internal::partsOf(*expected));
        // Rewriting can shorten the path, as from "/a%7eb" to "/a~b". Equal capacity shows that
        // the result holds no more spare storage than the one fileURL builds.
        EXPECT_EQ(direct->absoluteString().capacity(), expected->absoluteString().capacity());
      }
    }
  }
  struct Row {
    std::string_view encoded;
    bool isDirectory;
    std::string_view text;
  };
  // Dot segments stay in place, even when they were escaped. Decoding happens once: "%25" in
  // "/a%252F" becomes "%" and is escaped again, and the "2F" after it is never taken for a
  // separator.
  const Row rows[] = {
      {"/", true, "file:///"},
      {"/", false, "file:///"},
      {"/a/", true, "file:///a/"},
      {"/a/", false, "file:///a/"},
      {"//a", false, "file:////a"},
      {"/a/../b/./c", false, "file:///a/../b/./c"},
      {"/%2E%2e/x", true, "file:///../x/"},
      {"/caf%c3%a9%FF%20", false, "file:///caf%C3%A9%FF%20"},
      {"/a%252F", false, "file:///a%252F"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoded);
    const auto url = URL::fileURLWithEncodedPath(row.encoded, row.isDirectory);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), row.text);
  }
}

// URL::parse accepts "%2F" and "%00" in a path. This function is stricter, because once decoded a
// separator would split one name into two and a NUL cannot be part of a file name.
TEST(URLTest, FileURLWithEncodedPathRefusesWhatNamesNoFile) {
  const std::string_view refused[] = {
      "",        // no path
      "a/b",     // relative
      "/a%",     // an escape cut short
      "/a%4",    // an escape cut short
      "/a%G1",   // not hexadecimal
      "/a%2F",   // a separator inside a name
      "/a%2fb",  // the same, in lower case
      "/a%00b",  // a NUL
  };
  for (const std::string_view encoded : refused) {
    SCOPED_TRACE(encoded);
    EXPECT_FALSE(URL::fileURLWithEncodedPath(encoded, false));
  }
}

TEST(URLTest, PathIsDecodedWithoutTrailingSeparator) {
  struct Row {
    const char* text;
    std::string path;
  };
  // Just one trailing slash is dropped, so "/a/b//" becomes "/a/b/". A "+" is not a space in a
  // path. An escaped separator decodes to a plain "/", after which "a%2Fb" can no longer be told
  // from "a/b".
  const Row rows[] = {
      {"file:///", "/"},           {"file:///a/b/", "/a/b"},
      {"file:///a/b//", "/a/b/"},  {"file:///a%20b/%C3%A9", "/a b/\xC3\xA9"},
      {"file:///a+b", "/a+b"},     {"file:///a%2Fb", "/a/b"},
      {"file:///a%00b", "/a\0b"s}, {"http://h", ""},
      {"mailto:x@y", "x@y"},
  };
  // One scratch for all rows: a path with escapes must not linger into the next one.
  std::string scratch;
  for (const Row& row : rows) {
    const URL url = mustParse(row.text);
    EXPECT_EQ(url.path(), row.path) << row.text;
    EXPECT_EQ(url.path(scratch), row.path) << row.text;
  }
}

TEST(URLTest, LastPathComponentAndExtension) {
  struct Row {
    const char* text;
    const char* last;
    const char* extension;
  };
  // The root is its own last component, and a trailing slash is ignored. The extension follows the
  // last dot of that component: a dot that begins the name (".profile") or ends it ("name.") gives
  // none, and dots in parent directories do not count.
  const Row rows[] = {
      {"file:///", "/", ""},
      {"file:///Applications/Safari.app/", "Safari.app", "app"},
      {"file:///a/archive.tar.gz", "archive.tar.gz", "gz"},
      {"file:///home/.profile", ".profile", ""},
      {"file:///a/name.", "name.", ""},
      {"file:///a/no-extension", "no-extension", ""},
      {"file:///a.d/b", "b", ""},
      {"file:///a/caf%C3%A9.txt", "caf\xC3\xA9.txt", "txt"},
      {"relative", "relative", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const URL url = mustParse(row.text);
    EXPECT_EQ(url.lastPathComponent(), row.last);
    EXPECT_EQ(url.pathExtension(), row.extension);
  }
}

TEST(URLTest, DeletingLastPathComponentGivesTheParentDirectory) {
  struct Row {
    const char* text;
    const char* parent;
  };
  // A trailing slash does not make a component of its own, so "/a/b/c" and "/a/b/c/" have the same
  // parent. The root is its own parent, and the query and fragment survive. For "a" the result is
  // "./", since an empty path would not be a directory path.
  const Row rows[] = {
      {"file:///a/b/c", "file:///a/b/"},
      {"file:///a/b/c/", "file:///a/b/"},
      {"file:///a", "file:///"},
      {"file:///", "file:///"},
      {"file://localhost/a/b", "file://localhost/a/"},
      {"file:////a/b", "file:////a/"},
      {"http://h/a/b?q#f", "http://h/a/?q#f"},
      {"a", "./"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const URL parent = mustParse(row.text).deletingLastPathComponent();
    EXPECT_EQ(parent.absoluteString(), row.parent);
    EXPECT_TRUE(parent.hasDirectoryPath());
  }
}

TEST(URLTest, PathHasEscapeFollowsTheEncodedPathHoweverTheURLIsMade) {
  // Readers take a path without escapes as its own decoded form, so the flag must be
  // right for every way a URL comes about.
  std::vector<std::pair<std::string, URL>> made;
  // Collects each URL under a label that tells how it was made. A failed ASSERT_TRUE returns from
  // the lambda only, so the remaining URLs are still gathered and checked.
  const auto add = [&made](std::string how, const std::optional<URL>& url) {
    ASSERT_TRUE(url) << how;
    made.emplace_back(std::move(how), *url);
  };
  for (const char* text :
       {"file:///a/b.app/", "file:///a%20b/c.app", "file:///a/%41pp", "file://localhost/a%2Fb",
        "file:///a/b?x=%20#%41", "http://h%41/p", "http://h/p%7E/?q", "x:a%20b", "%41/b", "a", "",
        "file://u@h:1/%25", "file://u@h:1/p?%25"}) {
    add(std::string("parse ") + text, URL::parse(text));
    add(std::string("parseTaking ") + text, URL::parseTaking(std::string(text)));
  }
  for (const char* path : {"/a/b", "/a b/c", "/100%", "/caf\xC3\xA9", "/a/b/"}) {
    add(std::string("fileURL ") + path, URL::fileURL(path, false));
    add(std::string("fileURL dir ") + path, URL::fileURL(path, true));
  }
  // The flag must describe the path as written out and not the input. "/a b" has no escape but
  // gains "%20", while "/%41%42" loses both of its own and becomes "/AB".
  for (const char* encoded : {"/a/b", "/a%20b", "/%41%42", "/%7e", "/a b", "/%25", "/%c3%a9"}) {
    add(std::string("fileURLWithEncodedPath ") + encoded,
        URL::fileURLWithEncodedPath(encoded, false));
  }
  // Derived URLs can lose the escape they came from: the parent of "/a/b%20c" is "/a/", and
  // "/a/%2E%2E/b" standardizes to "/b". A flag copied from the source URL would be wrong for both.
  for (const char* text : {"file:///a%20b/c", "file:///a/b%20c", "file:///a/./b%2E%2E/c",
                           "file:///a/%2E%2E/b", "file:///a//b/../c", "http://h/a%20/b?q#f"}) {
    const URL url = mustParse(text);
    add(std::string("parent of ") + text, url.deletingLastPathComponent());
    add(std::string("standardized ") + text, url.standardizedFileURL());
  }
  URLComponents components;
  components.scheme = "file";
  components.host = "";
  components.path = "/a b/%";
  add("components", components.url());
  // Reuses the same components with a plain path, so that both outcomes are covered for a URL
  // built from parts.
  components.path = "/ab";
  add("components plain", components.url());

  for (const auto& [how, url] : made) {
    SCOPED_TRACE(how + " -> " + url.absoluteString());
    // The expected value is found by searching the encoded path itself, independently of how the
    // flag was set.
    EXPECT_EQ(url.pathHasEscape(), url.percentEncodedPath().find('%') != std::string_view::npos);
  }
}

TEST(URLTest, StandardizedFileURLResolvesDotsAndRedundantSeparators) {
  struct Row {
    const char* text;
    const char* standardized;
  };
  // Segments are resolved from left to right, and ".." at the root is dropped: in "/a/../../b" the
  // first ".." removes "a", the second has nothing to remove, and "/b" remains. A final "." or
  // ".." leaves a directory, so the result ends in a slash. Names such as ".b" and "..c" only
  // begin with dots and are kept.
  const Row rows[] = {
      {"file:///a/./b/../c", "file:///a/c"},
      {"file:///a//b///c/", "file:///a/b/c/"},
      {"file:////a", "file:///a"},
      {"file:///..", "file:///"},
      {"file:///a/../../b", "file:///b"},
      {"file:///a/b/..", "file:///a/"},
      {"file:///a/.", "file:///a/"},
      {"file:///a/%2E%2E/b", "file:///b"},  // what the file system would resolve
      {"file:///a%2F..%2Fb", "file:///b"},  // an encoded separator is a separator
      {"file:///a%20b/.//c", "file:///a%20b/c"},
      {"file://localhost/a/../b", "file://localhost/b"},
      {"file:///", "file:///"},
      {"file:///a%20b/c%23/", "file:///a%20b/c%23/"},
      {"file:///%41/caf%c3%a9", "file:///A/caf%C3%A9"},  // escapes written afresh
      {"file:///a/.b/..c/", "file:///a/.b/..c/"},
      {"http://h/a/../b", "http://h/a/../b"},  // not a file URL: unchanged
      {"file:a/../b", "file:a/../b"},          // relative path: unchanged
  };
  for (const Row& row : rows) {
    EXPECT_EQ(mustParse(row.text).standardizedFileURL().absoluteString(), row.standardized)
        << row.text;
  }
}

TEST(URLTest, EqualityAndHashFollowTheText) {
  const URL a = mustParse("file:///a/b/");
  EXPECT_EQ(a, *URL::fileURL("/a/b", true));
  EXPECT_NE(a, mustParse("file:///a/b"));
  EXPECT_NE(a, mustParse("FILE:///a/b/"));
  EXPECT_NE(mustParse("file:///%41"), mustParse("file:///A"));
  // The second element repeats the text of the first, so two remain. The lookup below succeeds
  // only if a URL made by fileURL hashes like one that was parsed.
  const std::unordered_set<URL> set{a, mustParse("file:///a/b/"), mustParse("file:///c")};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(*URL::fileURL("/a/b/", false)));
}

TEST(URLTest, AMovedFromURLIsTheEmptyReference) {
  // The component boundaries move with the text; the source is left consistent.
  URL source = mustParse("https://user@example.com:8080/a/b.txt?q=1#f");
  const URL moved = std::move(source);
  EXPECT_EQ(moved.port(), "8080");
  EXPECT_EQ(moved.lastPathComponent(), "b.txt");
  // NOLINTBEGIN(bugprone-use-after-move): reading the source is what this test is for.
  EXPECT_EQ(source.absoluteString(), "");
  EXPECT_FALSE(source.scheme());
  EXPECT_FALSE(source.host());
  EXPECT_FALSE(source.query());
  EXPECT_EQ(source.path(), "");
  // Boundaries left over from the old text would reach past the end of the empty string here.
  EXPECT_EQ(source.pathExtension(), "");
  // Starts as a directory URL with a path, so that anything the assignment failed to replace shows
  // up in the checks that follow.
  URL target = mustParse("file:///x/y/");
  target = std::move(source);
  EXPECT_EQ(target, mustParse(""));
  EXPECT_FALSE(target.hasDirectoryPath());
  // NOLINTEND(bugprone-use-after-move)
}

// Texts that every component must carry unchanged through build then split.
const std::vector<std::string>& hostileTexts() {
  // Built on the first call and shared by reference afterwards. The "s" suffix keeps the texts
  // with a NUL whole; without it "nul\0inside" would end after "nul".
  static const std::vector<std::string> texts{
      "",
      "plain",
      "a&b=c",
      "==",
      "#frag",
      "100%",
      "%41",
      "%",
      "a+b",
      "+",
      "with space",
      " ",
      "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87",
      "e\xCC\x81",
      "nul\0inside"s,
      "\0"s,
      "?x=y&z",
      "/slashes/",
      "line\nfeed",
      "tab\tquote\"<>",
  };
  return texts;
}

TEST(URLComponentsTest, QueryItemsRoundTripEveryText) {
  for (const std::string& text : hostileTexts()) {
    SCOPED_TRACE(::testing::PrintToString(text));
    URLComponents components;
    components.scheme = "orvane-finder";
    components.host = "action";
    components.path = "/favorite";
    // The text serves as both name and value, so any "&", "=" or "#" in it must be escaped to stay
    // inside its item. When it is empty, the item needs its "=" to stay distinct from one without
    // a value, which is how "last" is written.
    components.queryItems = {{"token", "T"}, {text, text}, {"last", std::nullopt}};
    const std::optional<URL> url = components.url();
    ASSERT_TRUE(url);
    // Compares all components at once, so those left unset, such as the port, must also come back
    // unset and not empty.
    EXPECT_EQ(URLComponents(*url), components) << url->absoluteString();
  }
}

TEST(URLComponentsTest, OtherComponentsRoundTripEveryText) {
  for (const std::string& text : hostileTexts()) {
    SCOPED_TRACE(::testing::PrintToString(text));
    URLComponents components;
    components.scheme = "s";
    components.user = text;
    components.password = text;
    components.host = text;
    // The slash is needed because a path after a host must begin with one. The text "/slashes/"
    // therefore gives "//slashes/", which is allowed here since a host is present.
    components.path = "/" + text;
    components.fragment = text;
    const std::optional<URL> url = components.url();
    ASSERT_TRUE(url);
    EXPECT_EQ(URLComponents(*url), components) << url->absoluteString();
  }
}

TEST(URLComponentsTest, BuildsTheUsualQueryForm) {
  URLComponents components;
  components.scheme = "orvane-finder";
  components.host = "action";
  components.path = "/terminal";
  // The directory holds every character that could upset a query. A raw "&" would start a new
  // item, and many form decoders read a raw "+" as a space, so both are escaped, as are "/" and
  // "=".
  components.queryItems = {{"token", "AB-CD"}, {"directory", "/a b/c+d=e&f"}};
  const std::optional<URL> url = components.url();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(),
            "orvane-finder://action/terminal?token=AB-CD&directory=%2Fa%20b%2Fc%2Bd%3De%26f");
}

TEST(URLComponentsTest, ReadsQueryItemsDecodedWithPlusAsItself) {
  // The query is cut at "&" and then at "=" before anything is decoded. Repeated names keep their
  // order. "b" has no "=" and so no value, "c=" has an empty one, and the gap in "&&" counts as an
  // item with an empty name and no value.
  const URLComponents components(mustParse("x://h/p?a=1+2&b&c=&a=%2B%20&=v&&%E4%B8%AD=%00"));
  ASSERT_TRUE(components.queryItems);
  const std::vector<URLQueryItem> expected{
      {"a", "1+2"},       {"b", std::nullopt},     {"c", ""}, {"a", "+ "}, {"", "v"},
      {"", std::nullopt}, {"\xE4\xB8\xAD", "\0"s},
  };
  EXPECT_EQ(*components.queryItems, expected);
}

TEST(URLComponentsTest, QueryPresenceIsKept) {
  EXPECT_FALSE(URLComponents(mustParse("x://h/p")).queryItems);
  // A lone "?" gives an empty list and not a list with one empty item, so that it differs both
  // from no query and from "?=".
  const URLComponents empty(mustParse("x://h/p?"));
  ASSERT_TRUE(empty.queryItems);
  EXPECT_TRUE(empty.queryItems->empty());

  URLComponents built;
  built.scheme = "x";
  built.host = "h";
  built.path = "/p";
  built.queryItems.emplace();
  EXPECT_EQ(built.url()->absoluteString(), "x://h/p?");
}

TEST(URLComponentsTest, SplitsEveryComponentDecoded) {
  // Splitting comes before decoding: the "%40" in the password becomes "@" only after the real "@"
  // has ended the user information. The scheme keeps its case, and this path keeps its trailing
  // slash, unlike the one from URL::path().
  const URLComponents components(mustParse("S://us%20er:p%40ss@ho%2Dst:8080/a%20b/?q=1#fr%20ag"));
  EXPECT_EQ(components.scheme, "S");
  EXPECT_EQ(components.user, "us er");
  EXPECT_EQ(components.password, "p@ss");
  EXPECT_EQ(components.host, "ho-st");
  EXPECT_EQ(components.port, "8080");
  EXPECT_EQ(components.path, "/a b/");
  EXPECT_EQ(components.fragment, "fr ag");
}

// url() gives no URL when the text it would write could not be read back as the same components.
// Each case sets little more than the parts that clash.
TEST(URLComponentsTest, RefusesComponentsThatFormNoURL) {
  URLComponents relativeAfterHost;
  relativeAfterHost.scheme = "orvane-finder";
  relativeAfterHost.host = "action";
  relativeAfterHost.path = "terminal";  // would glue onto the host
  EXPECT_FALSE(relativeAfterHost.url());

  URLComponents doubleSlashWithoutHost;
  doubleSlashWithoutHost.scheme = "x";
  doubleSlashWithoutHost.path = "//h/p";  // would read back as a host
  EXPECT_FALSE(doubleSlashWithoutHost.url());

  // A scheme or a port has no escaped form, so a character that does not fit cannot be encoded as
  // it would be in a path, and the whole URL is refused.
  URLComponents badScheme;
  badScheme.scheme = "1x";
  EXPECT_FALSE(badScheme.url());

  URLComponents badPort;
  badPort.scheme = "x";
  badPort.host = "h";
  badPort.port = "80a";
  EXPECT_FALSE(badPort.url());

  URLComponents colonFirst;
  colonFirst.path = "a:b";  // would read back as the scheme "a"
  EXPECT_FALSE(colonFirst.url());
}

}  // namespace
}  // namespace orvane
