#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/requests/finder_context_menu_request.h"

namespace orvane {
namespace {

using namespace std::string_literals;
using Request = FinderContextMenuRequest;

const UUID token = UUID::fromBytes({0x3f, 0x2a, 0x9c, 0x41, 0x07, 0xd8, 0x4b, 0x6e, 0xa5, 0x13,
                                    0x88, 0xc0, 0x5e, 0x7b, 0x21, 0xd4});
const UUID otherToken = UUID::fromBytes({0x3f, 0x2a, 0x9c, 0x41, 0x07, 0xd8, 0x4b, 0x6e, 0xa5, 0x13,
                                         0x88, 0xc0, 0x5e, 0x7b, 0x21, 0xd5});
const std::string T = token.uuidString();  // 3F2A9C41-07D8-4B6E-A513-88C05E7B21D4

// What the parser gives for a directory written as path.
URL parsedDirectory(const std::string& path) {
  return URL::fileURL(path, true)->standardizedFileURL();
}

std::optional<Request> parse(const std::string& text) {
  const std::optional<URL> url = URL::parse(text);
  EXPECT_TRUE(url) << text;
  if (!url) return std::nullopt;
  return Request::fromURL(*url, token);
}

Request terminal(const std::string& path) {
  return Request::openTerminal(*URL::fileURL(path, true));
}

TEST(RequestURLTest, SchemeConstant) { EXPECT_EQ(Request::scheme, "orvane-finder"); }

TEST(RequestURLTest, BuildsTheDocumentedForm) {
  struct Row {
    Request request;
    std::string text;
  };
  const Row rows[] = {
      {Request::showHiddenFiles(true), "orvane-finder://action/show-hidden?token=" + T},
      {Request::showHiddenFiles(false), "orvane-finder://action/hide-hidden?token=" + T},
      {Request::goToFolder(), "orvane-finder://action/go?token=" + T},
      {Request::launchFavorite("com.example.App"),
       "orvane-finder://action/favorite?token=" + T + "&id=com.example.App"},
      {Request::launchFavorite("a b+c=d&e#f%"),
       "orvane-finder://action/favorite?token=" + T + "&id=a%20b%2Bc%3Dd%26e%23f%25"},
      {terminal("/Users/me/My Folder"),
       "orvane-finder://action/terminal?token=" + T + "&directory=%2FUsers%2Fme%2FMy%20Folder"},
      {Request::openTerminal(*URL::parse("file://localhost/")),
       "orvane-finder://action/terminal?token=" + T + "&directory=%2F"},
  };
  for (const Row& row : rows) {
    const std::optional<URL> url = row.request.url(token);
    ASSERT_TRUE(url) << row.text;
    EXPECT_EQ(url->absoluteString(), row.text);
  }
}

TEST(RequestURLTest, EveryCaseRoundTrips) {
  const std::string longestId(255, 'a');
  std::vector<std::pair<Request, Request>> rows = {
      {Request::showHiddenFiles(true), Request::showHiddenFiles(true)},
      {Request::showHiddenFiles(false), Request::showHiddenFiles(false)},
      {Request::goToFolder(), Request::goToFolder()},
  };
  for (const std::string& id : {
           "com.example.App"s,
           "a&b=c"s,
           "&token="s + T,
           "#fragment"s,
           "100% %41 %"s,
           "a+b +"s,
           "with space"s,
           " leading and trailing "s,
           "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87"s,
           "cafe\xCC\x81"s,
           "?q=1&r"s,
           "line\nfeed\ttab"s,
           "/looks/like/a/path"s,
           "\xFF\xFE"s,  // not UTF-8: bytes are bytes
           longestId,
       }) {
    rows.emplace_back(Request::launchFavorite(id), Request::launchFavorite(id));
  }
  for (const std::string& path : {
           "/"s,
           "/tmp"s,
           "/Users/me/My Folder"s,
           "/a&b=c/#x/%25/%/+/ /?/"s,
           "/caf\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87"s,
           "/line\nfeed"s,
           "/missing/folder/never/made"s,
           "/a/./b/../c"s,  // comes back standardised
           "//double//slashes"s,
       }) {
    rows.emplace_back(terminal(path), Request::openTerminal(parsedDirectory(path)));
  }
  for (const auto& [request, expected] : rows) {
    const std::optional<URL> url = request.url(token);
    ASSERT_TRUE(url);
    SCOPED_TRACE(url->absoluteString());
    EXPECT_EQ(Request::fromURL(*url, token), expected);
    EXPECT_EQ(Request::fromURL(*url, otherToken), std::nullopt) << "another token";
  }
}

TEST(RequestURLTest, ParsedDirectoryIsAStandardizedDirectoryURL) {
  const std::optional<Request> request =
      parse("orvane-finder://action/terminal?token=" + T + "&directory=%2Fa%2F.%2Fb%2F..%2F%2Fc");
  ASSERT_TRUE(request);
  const URL& directory = std::get<Request::OpenTerminal>(request->value()).directory;
  EXPECT_EQ(directory.absoluteString(), "file:///a/c/");
  EXPECT_TRUE(directory.hasDirectoryPath());
}

TEST(RequestURLTest, BuilderRefusesANonLocalDirectory) {
  for (const char* text : {"https://example.com/x/", "file://server/x/", "file:///x/?q",
                           "file:///x%00/", "file:relative/"}) {
    EXPECT_EQ(Request::openTerminal(*URL::parse(text)).url(token), std::nullopt) << text;
  }
}

TEST(RequestURLTest, BuilderWritesIdentifiersThatTheParserRefuses) {
  for (const std::string& id : {""s, std::string(256, 'a'), "a\0b"s}) {
    const std::optional<URL> url = Request::launchFavorite(id).url(token);
    ASSERT_TRUE(url) << ::testing::PrintToString(id);
    EXPECT_EQ(Request::fromURL(*url, token), std::nullopt) << url->absoluteString();
  }
}

std::string go(const std::string& query) { return "orvane-finder://action/go?" + query; }
std::string favorite(const std::string& query) {
  return "orvane-finder://action/favorite?token=" + T + query;
}
std::string terminalURL(const std::string& query) {
  return "orvane-finder://action/terminal?token=" + T + query;
}

TEST(RequestURLTest, AcceptedForms) {
  std::string lower = T;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Row {
    std::string text;
    Request request;
    const char* why;
  };
  const Row rows[] = {
      {"ORVANE-Finder://action/go?token=" + T, Request::goToFolder(), "scheme in any case"},
      {go("token=" + lower), Request::goToFolder(), "token in lower case"},
      {go("token=" + T + "&directory=%2Ftmp"), Request::goToFolder(), "go with a directory"},
      {"orvane-finder://%61ction/%67o?%74oken=" + T, Request::goToFolder(),
       "host, path and names compared decoded"},
      {favorite("&id=" + std::string(255, 'a')), Request::launchFavorite(std::string(255, 'a')),
       "id of 255 bytes"},
      {favorite("&id=%C3%A9" + std::string(253, 'a')),
       Request::launchFavorite("\xC3\xA9" + std::string(253, 'a')), "id of 255 UTF-8 bytes"},
      {favorite("&id=a+b"), Request::launchFavorite("a+b"), "a plus sign is itself"},
      {favorite("&id=%20"), Request::launchFavorite(" "), "no trimming"},
      {terminalURL("&directory=%2F" + std::string(16383, 'd')),
       terminal("/" + std::string(16383, 'd')), "directory of 16384 bytes"},
      {terminalURL("&directory=/tmp/x"), terminal("/tmp/x"), "raw slashes in the value"},
      {"orvane-finder://action/show-hidden?token=" + T, Request::showHiddenFiles(true), "show"},
      {"orvane-finder://action/hide-hidden?token=" + T, Request::showHiddenFiles(false), "hide"},
  };
  for (const Row& row : rows) EXPECT_EQ(parse(row.text), row.request) << row.why;
}

TEST(RequestURLTest, RefusedForms) {
  std::string twoByteLetters;
  for (int i = 0; i < 128; ++i) twoByteLetters += "%C3%A9";
  struct Row {
    std::string text;
    const char* rule;
  };
  const Row rows[] = {
      {"orvane-findr://action/go?token=" + T, "another scheme"},
      {"//action/go?token=" + T, "no scheme"},
      {"orvane-finder://ACTION/go?token=" + T, "host compared exactly"},
      {"orvane-finder://actions/go?token=" + T, "another host"},
      {"orvane-finder:/go?token=" + T, "no host"},
      {"orvane-finder:///go?token=" + T, "empty host"},
      {"orvane-finder://action:8080/go?token=" + T, "port"},
      {"orvane-finder://action:/go?token=" + T, "empty port"},
      {"orvane-finder://me@action/go?token=" + T, "user"},
      {"orvane-finder://@action/go?token=" + T, "empty user"},
      {"orvane-finder://me:secret@action/go?token=" + T, "password"},
      {"orvane-finder://:@action/go?token=" + T, "empty password"},
      {go("token=" + T + "#top"), "fragment"},
      {go("token=" + T + "#"), "empty fragment"},
      {"orvane-finder://action/go", "no query"},
      {go(""), "empty query"},
      {go("&token=" + T), "empty item before the token"},
      {"orvane-finder://action/favorite?id=a&token=" + T, "token not first"},
      {go("Token=" + T), "token name in other case"},
      {go("token"), "token without a value"},
      {go("token="), "empty token"},
      {go("token=not-a-uuid"), "token not a UUID"},
      {go("token=" + T.substr(1)), "token too short"},
      {go("token=%7B" + T + "%7D"), "token in braces"},
      {go("token=" + T + "%20"), "token with a trailing blank"},
      {go("token=" + otherToken.uuidString()), "another token, differing in the last byte"},
      {go("token=" + ("4" + T.substr(1))), "another token, differing in the first byte"},
      {go("token=" + T.substr(0, 19) + "9" + T.substr(20)), "another token, differing mid-way"},
      {go("token=" + T + "&token=" + T), "repeated token"},
      {go("token=" + T + "&id=a"), "go with an id"},
      {go("token=" + T + "&directory=tmp"), "go with a relative directory"},
      {go("token=" + T + "&directory="), "go with an empty directory"},
      {go("token=" + T + "&directory=%2Ftmp%00"), "go with an encoded NUL"},
      {go("token=" + T + "&directory=%2F" + std::string(16384, 'd')), "go with 16385 bytes"},
      {go("token=" + T + "&folder=%2Ftmp"), "go with another item"},
      {go("token=" + T + "&directory=%2Fa&directory=%2Fb"), "go with two directories"},
      {"orvane-finder://action/show-hidden?token=" + T + "&x", "show-hidden with an item"},
      {"orvane-finder://action/hide-hidden?token=" + T + "&directory=%2F", "hide with an item"},
      {"orvane-finder://action/go/?token=" + T, "trailing slash"},
      {"orvane-finder://action/Go?token=" + T, "path in other case"},
      {"orvane-finder://action/favorite/?token=" + T + "&id=a", "favorite with trailing slash"},
      {"orvane-finder://action?token=" + T, "empty path"},
      {"orvane-finder://action/?token=" + T, "root path"},
      {"orvane-finder://action//go?token=" + T, "doubled separator"},
      {"orvane-finder://action/open?token=" + T, "unknown path"},
      {favorite(""), "favorite without id"},
      {favorite("&id=a&id=b"), "repeated id"},
      {favorite("&id=a&x=1"), "extra item"},
      {favorite("&ID=a"), "id name in other case"},
      {favorite("&directory=%2Ftmp"), "favorite with a directory"},
      {favorite("&id"), "id without a value"},
      {favorite("&id="), "empty id"},
      {favorite("&id=" + std::string(256, 'a')), "id of 256 bytes"},
      {favorite("&id=" + twoByteLetters), "id of 128 two-byte letters"},
      {favorite("&id=com.example%00App"), "id with an encoded NUL"},
      {favorite("&id=%00"), "id that is a NUL"},
      {terminalURL(""), "terminal without directory"},
      {terminalURL("&id=%2Ftmp"), "terminal with an id"},
      {terminalURL("&directory"), "directory without a value"},
      {terminalURL("&directory="), "empty directory"},
      {terminalURL("&directory=tmp"), "relative directory"},
      {terminalURL("&directory=.%2Ftmp"), "dot-relative directory"},
      {terminalURL("&directory=%20%2Ftmp"), "directory with a leading blank"},
      {terminalURL("&directory=%2Ftmp%00"), "directory with an encoded NUL"},
      {terminalURL("&directory=%2F" + std::string(16384, 'd')), "directory of 16385 bytes"},
      {terminalURL("&directory=%2Ftmp&directory=%2Fvar"), "repeated directory"},
  };
  for (const Row& row : rows) EXPECT_EQ(parse(row.text), std::nullopt) << row.rule;
}

}  // namespace
}  // namespace orvane
