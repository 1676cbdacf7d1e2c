#include "shared/requests/finder_context_menu_request.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Request = FinderContextMenuRequest;

URL mustParse(std::string_view text) { return *URL::parse(text); }

TEST(FinderContextMenuRequestTest, EqualityBetweenCases) {
  const std::vector<Request> one = {
      Request::launchFavorite("com.example.App"),
      Request::openTerminal(mustParse("file:///tmp/")),
      Request::showHiddenFiles(true),
      Request::goToFolder(),
  };
  for (std::size_t i = 0; i < one.size(); ++i) {
    for (std::size_t j = 0; j < one.size(); ++j) {
      EXPECT_EQ(one[i] == one[j], i == j) << i << " against " << j;
    }
  }
}

TEST(FinderContextMenuRequestTest, EqualityWithinACase) {
  struct Row {
    Request a, b;
    bool equal;
    const char* why;
  };
  const Row rows[] = {
      {Request::showHiddenFiles(true), Request::showHiddenFiles(false), false, "Booleans differ"},
      {Request::showHiddenFiles(false), Request::showHiddenFiles(false), true, "same Boolean"},
      {Request::goToFolder(), Request::goToFolder(), true, "no payload"},
      {Request::launchFavorite("com.example.App"), Request::launchFavorite("com.example.app"),
       false, "identifiers differ in letter case"},
      {Request::launchFavorite("caf\xC3\xA9"), Request::launchFavorite("cafe\xCC\x81"), true,
       "canonically equivalent identifiers"},
      {Request::launchFavorite("a"), Request::launchFavorite("a "), false, "no trimming"},
      {Request::openTerminal(mustParse("file:///tmp/")),
       Request::openTerminal(*URL::fileURL("/tmp", true)), true, "equal URLs"},
      {Request::openTerminal(mustParse("file:///tmp/")),
       Request::openTerminal(mustParse("file:///tmp")), false, "URLs differ in the slash"},
      {Request::openTerminal(mustParse("file:///tmp/")),
       Request::openTerminal(mustParse("file://localhost/tmp/")), false, "URLs differ in host"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.a == row.b, row.equal) << row.why;
    EXPECT_EQ(row.b == row.a, row.equal) << row.why;
  }
}

TEST(FinderContextMenuRequestTest, PayloadsAreStoredUnchecked) {
  const Request empty = Request::launchFavorite("");
  EXPECT_EQ(std::get<Request::LaunchFavorite>(empty.value()).bundleIdentifier, "");
  const URL remote = mustParse("https://example.com/x");
  const Request terminal = Request::openTerminal(remote);
  EXPECT_EQ(std::get<Request::OpenTerminal>(terminal.value()).directory, remote);

  Request copy = terminal;
  copy = Request::goToFolder();
  EXPECT_EQ(std::get<Request::OpenTerminal>(terminal.value()).directory, remote);
}

}  // namespace
}  // namespace orvane
